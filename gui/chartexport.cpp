/*
 * Saves a chart either as a PNG of the picture it shows or as text made of a header and one row
 * per history sample. Both go through saveWholeFile, which runs open, the given write step and
 * commit in that order on a QSaveFile and turns the first failure into the error text. The history
 * text is built whole in memory before the file is opened.
 */
#include "gui/chartexport.h"

#include "core/recordingtexts.h"
#include "gui/simscope.h"
#include "measurement/recordingrows.h"

#include <QImage>
#include <QSaveFile>

#include <cerrno>
#include <string>

// The system's error number is read right after the step that failed, before anything else can
// change it.
std::optional<QString> saveWholeFile(const QString &what, const QString &path,
                                 const std::function<bool(QSaveFile &)> &write)
{
    QSaveFile file(path);
    // Cleared first, so a nonzero value afterwards comes from these steps; when it stays zero the
    // reason falls back to the QSaveFile's own error string.
    errno = 0;
    bool done = file.open(QIODevice::WriteOnly);
    // The && chain stops at the first failure: write is not called if open failed, and commit is
    // not reached if write failed, so the earlier file stays as it was.
    done = done && write(file);
    done = done && file.commit();
    if (done)
        return std::nullopt;
    const int systemError = errno;
    const QString reason = systemError != 0 ? systemErrorReason(systemError) : file.errorString();
    return saveFailedText(what, path) + QLatin1Char(' ') + reason;
}

std::optional<QString> saveChartPicture(const SimScope &chart, const QString &path)
{
    return saveWholeFile(QStringLiteral("Das Bild"), path,
                     [&chart](QSaveFile &file) { return chart.picture().save(&file, "PNG"); });
}

std::optional<QString> saveChartHistory(const SimScope &chart, const QString &path)
{
    std::string text(kHistoryHeader);
    for (const SimScope::Sample &sample : chart.history())
        text += historyRow(sample.timeMs, sample.value);
    return saveWholeFile(QStringLiteral("Der Verlauf"), path, [&text](QSaveFile &file) {
        return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    });
}
