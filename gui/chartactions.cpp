/*
 * Fills a chart's context menu with two save actions, each opening a file dialog over the window
 * and passing the chosen path to a writer for the chart's picture or samples.
 */
#include "gui/chartactions.h"

#include "core/recordingtexts.h"
#include "gui/chartexport.h"
#include "gui/filedialog.h"
#include "gui/simscope.h"
#include "measurement/recordingrows.h"

#include <QDateTime>
#include <QMenu>

namespace {

QString exportName(const QString &which, const QString &extension)
{
    // Runs inside each action, so the suggested name carries the time the entry was chosen, not
    // the time the menu was built.
    return suggestedFileName(
        QStringLiteral("%1-%2").arg(QString::fromLatin1(kRecordingFileStem), which),
        QDateTime::currentDateTime(), extension);
}

} // namespace

void addChartExports(QMenu &menu, QWidget *window, const SimScope &chart, const QString &which)
{
    // The chart is captured by reference, so it must outlive these actions; with window as the
    // context, the connection goes away with the window.
    menu.addAction(QStringLiteral("Bild speichern…"), window, [window, &chart, which] {
        saveWithDialog(window, QStringLiteral("Bild speichern"),
                       exportName(which, QStringLiteral("png")),
                       QStringLiteral("PNG-Bilder (*.png)"),
                       [&chart](const QString &path) { return saveChartPicture(chart, path); });
    });
    menu.addAction(QStringLiteral("Verlauf speichern…"), window, [window, &chart, which] {
        saveWithDialog(window, QStringLiteral("Verlauf speichern"),
                       exportName(which, QStringLiteral("csv")),
                       QStringLiteral("CSV-Dateien (*.csv)"),
                       [&chart](const QString &path) { return saveChartHistory(chart, path); });
    });
}
