#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The file dialogs of the windows, in one place so that tests can answer them.
class FileDialog
{
public:
    enum class Kind { Save, Open, Folder };
    // What a dialog asks: the path it suggests is in the user's documents.
    struct Question
    {
        Kind kind = Kind::Save;
        QString caption;
        QString suggestedPath;
        QString filter;
    };
    // The chosen path, or an empty one for a cancelled dialog.
    using Answer = std::function<QString(const Question &)>;

    static QString saveFileName(QWidget *over, const QString &caption, const QString &suggestedName,
                                const QString &filter);
    static QString openFileName(QWidget *over, const QString &caption, const QString &filter);
    static QString folderName(QWidget *over, const QString &caption);

    // For testing: every dialog is answered by this instead of being shown, until it is reset
    // with an empty one.
    static void setAnswerForTesting(Answer answer);

private:
    static QString ask(QWidget *over, const Question &question);
};

// Asks where to save, saves there and shows the reason over the window when that failed:
// `save` returns nothing when the file is complete, else the reason. Nothing when saved or
// cancelled, else the reason shown.
std::optional<QString>
saveWithDialog(QWidget *over, const QString &caption, const QString &suggestedName,
               const QString &filter,
               const std::function<std::optional<QString>(const QString &)> &save);
