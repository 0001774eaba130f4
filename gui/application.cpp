#include "gui/application.h"

#include <QFileInfo>
#include <QMessageBox>

namespace {

void showErrorBox(const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

// Qt's X11 backend waits for the server to finish with a shared-memory image before it paints
// over the same area again: for a window that changes 20 times a second, two more wakeups per
// change than sending the few changed pixels over the socket. The xcb benchmark shows the
// socket cheaper for the program and the X server; a user's own setting wins.
int &withPlatformSettings(int &argc)
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    return argc;
}

} // namespace

TavelkornApplication::TavelkornApplication(int &argc, char **argv, const QString &program)
    : QApplication(withPlatformSettings(argc), argv),
      m_title(titleFromExecutable(program.isEmpty() ? QString::fromLocal8Bit(argv[0]) : program)),
      m_reporter(showErrorBox)
{}

bool TavelkornApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportError(error);
    } catch (...) {
        reportError(std::runtime_error("Unbekannter Fehler"));
    }
    return true;
}

void TavelkornApplication::setErrorReporter(ErrorReporter reporter)
{
    m_reporter = reporter ? std::move(reporter) : ErrorReporter(showErrorBox);
}

void TavelkornApplication::reportError(const std::exception &error)
{
    m_reporter(errorBoxText(QString::fromUtf8(error.what())), m_title);
}

QString TavelkornApplication::titleFromExecutable(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString stem = name.left(name.indexOf(QLatin1Char('.')));
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

QString TavelkornApplication::errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void reportUnhandledError(const std::exception &error)
{
    if (auto *app = qobject_cast<TavelkornApplication *>(QCoreApplication::instance()))
        app->reportError(error);
    else
        qCritical("%s", error.what());
}
