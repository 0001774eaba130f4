/*
 * Sends every file dialog of the windows through ask. ask shows the Qt save, open or folder
 * dialog, or, while a test answer is set, returns that function's result and shows nothing. Each
 * dialog starts in the user's documents folder, and a save dialog has the suggested name appended
 * to it. saveWithDialog builds on saveFileName: it asks for a path, runs the caller's save and
 * shows any failure in a warning box.
 */
#include "gui/filedialog.h"

#include "gui/errorbox.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

// A function-local static, so one answer is shared by all dialogs of the process. It is empty
// until set, and an empty std::function tests false.
FileDialog::Answer &testAnswer()
{
    static FileDialog::Answer answer;
    return answer;
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

QString FileDialog::saveFileName(QWidget *over, const QString &caption,
                                 const QString &suggestedName, const QString &filter)
{
    // QDir::filePath joins the documents folder and the name, so "report.csv" becomes
    // "<documents>/report.csv".
    return ask(over, {Kind::Save, caption, QDir(documents()).filePath(suggestedName), filter});
}

QString FileDialog::openFileName(QWidget *over, const QString &caption, const QString &filter)
{
    return ask(over, {Kind::Open, caption, documents(), filter});
}

QString FileDialog::folderName(QWidget *over, const QString &caption)
{
    return ask(over, {Kind::Folder, caption, documents(), {}});
}

void FileDialog::setAnswerForTesting(Answer answer)
{
    testAnswer() = std::move(answer);
}

QString FileDialog::ask(QWidget *over, const Question &question)
{
    // While a test answer is set, no dialog is shown at all.
    if (testAnswer())
        return testAnswer()(question);
    switch (question.kind) {
    case Kind::Save:
        return QFileDialog::getSaveFileName(over, question.caption, question.suggestedPath,
                                            question.filter);
    case Kind::Open:
        return QFileDialog::getOpenFileName(over, question.caption, question.suggestedPath,
                                            question.filter);
    case Kind::Folder:
        // Folder falls out of the switch to the directory chooser, which takes no filter.
        break;
    }
    return QFileDialog::getExistingDirectory(over, question.caption, question.suggestedPath);
}

std::optional<QString>
saveWithDialog(QWidget *over, const QString &caption, const QString &suggestedName,
               const QString &filter,
               const std::function<std::optional<QString>(const QString &)> &save)
{
    const QString path = FileDialog::saveFileName(over, caption, suggestedName, filter);
    // An empty path means cancelled. save is then never called, and the result is the same nothing
    // as for a successful save.
    if (path.isEmpty())
        return std::nullopt;
    auto error = save(path);
    if (error)
        showError(over, caption, *error);
    return error;
}
