/*
 * Builds the main window's context menu for the widget that was right-clicked. It first walks from
 * that widget up through its parents to the window and returns an empty menu if any of them is
 * listed in ownMouse. Otherwise it adds the recording and history entries, then either a copy
 * entry for the readout or the export entries for a chart.
 */
#include "gui/windowmenu.h"

#include "gui/chartactions.h"
#include "gui/historywindows.h"
#include "gui/readoutlabel.h"
#include "gui/recordingcontrol.h"
#include "gui/simscope.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>

void fillWindowMenu(QMenu &menu, QWidget *target, const WindowMenuParts &parts)
{
    // The walk stops before the window itself. A null target skips the walk and gets the general
    // entries only.
    for (const QWidget *w = target; w && w != &parts.window; w = w->parentWidget())
        if (std::find(parts.ownMouse.begin(), parts.ownMouse.end(), w) != parts.ownMouse.end())
            return;

    QWidget *window = &parts.window;
    RecordingControl &recording = parts.recording;
    HistoryWindows &histories = parts.histories;
    // The entry is chosen from the recording state at the moment the menu is built. Each action
    // has the window as its context, so its lambda is disconnected once the window is destroyed.
    if (recording.isRecording())
        menu.addAction(QStringLiteral("Aufzeichnung beenden"), window,
                       [&recording] { recording.stop(); });
    else
        menu.addAction(QStringLiteral("Aufzeichnung starten…"), window,
                       [&recording] { recording.askToStart(); });
    menu.addAction(QStringLiteral("Verlauf…"), window, [&histories] { histories.showLive(); });
    QAction *comparison = menu.addAction(QStringLiteral("Vergleich…"), window,
                                         [&histories] { histories.showComparison(); });
    if (!histories.stationFeed()) {
        comparison->setEnabled(false);
        comparison->setToolTip(
            QStringLiteral("Kein Broker mit Stationen verbunden: es gibt nichts zu vergleichen"));
        // QMenu does not show its actions' tooltips by default, so the disabled entry's reason
        // would stay hidden without this.
        menu.setToolTipsVisible(true);
    }
    menu.addAction(QStringLiteral("Aufzeichnung öffnen…"), window,
                   [&histories] { histories.askToOpen(false); });
    menu.addAction(QStringLiteral("Aufzeichnungsordner öffnen…"), window,
                   [&histories] { histories.askToOpen(true); });

    if (target == &parts.readout) {
        menu.addSeparator();
        const ReadoutLabel &readout = parts.readout;
        menu.addAction(QStringLiteral("Messwert kopieren"), window,
                       [&readout] { QGuiApplication::clipboard()->setText(readout.text()); });
    } else if (const auto *chart = qobject_cast<const SimScope *>(target)) {
        menu.addSeparator();
        addChartExports(menu, window, *chart,
                        chart == &parts.shortChart ? QStringLiteral("kurz")
                                                   : QStringLiteral("lang"));
    }
}
