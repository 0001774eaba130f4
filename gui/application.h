#pragma once

#include <QApplication>

#include <exception>
#include <functional>

// The application object: a handler that throws does not take the program down. The error is
// shown in the error box (error icon, one OK button, the application title as caption) and the
// program goes on with the next event. Qt does not let exceptions cross its event loop, so
// this catch in notify() is what makes them safe.
class TavelkornApplication : public QApplication
{
    Q_OBJECT

public:
    // Shows an error message to the user; the default one is the modal error box.
    using ErrorReporter = std::function<void(const QString &text, const QString &caption)>;

    // The title comes from the executable, or from `program` where another executable stands in
    // for the program (the demo).
    TavelkornApplication(int &argc, char **argv, const QString &program = {});

    bool notify(QObject *receiver, QEvent *event) override;

    QString title() const { return m_title; }
    void setErrorReporter(ErrorReporter reporter);
    void reportError(const std::exception &error);

    // "TAVELKORN.EXE" gives "Tavelkorn": the file name cut before its first ".", every
    // character after the first in lower case.
    static QString titleFromExecutable(const QString &path);
    // The message with a full stop appended when it ends in a character above ".".
    static QString errorBoxText(const QString &message);

private:
    QString m_title;
    ErrorReporter m_reporter;
};

// Reports an error that escaped a handler the same way; without a TavelkornApplication it is
// logged.
void reportUnhandledError(const std::exception &error);

// A handler for a signal connection: an error escaping it is reported right there, so it never
// unwinds through Qt's own frames (the widget that emitted the signal stays consistent).
template <typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception &error) {
            reportUnhandledError(error);
        }
    };
}
