/*
 * Manages the windows a main window opens, all parented to the owner widget. There is one live
 * window on the monitor's history, built at the first call and reused, with its note and events
 * kept up to date by connections made once. Each opened recording gets a window that deletes
 * itself on close. A comparison window follows the current station feed and is dropped when the
 * feed changes or is destroyed. Grid events are buffered in a bounded deque so a comparison window
 * opened later still lists the recent ones.
 */
#include "gui/historywindows.h"

#include "acquisition/eventwatch.h"
#include "acquisition/hostclock.h"
#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "acquisition/stationfeed.h"
#include "gui/comparisonwindow.h"
#include "gui/filedialog.h"
#include "gui/historytexts.h"
#include "gui/historywindow.h"

#include <QLocale>

HistoryWindows::HistoryWindows(Monitor &monitor, QWidget &owner)
    : QObject(&owner), m_monitor(monitor), m_owner(owner)
{}

HistoryWindow &HistoryWindows::showLive()
{
    // m_live is a QPointer, so once the window is destroyed it reads null and a fresh window is
    // built with fresh connections.
    if (!m_live) {
        m_live = new HistoryWindow(&m_owner);
        HistoryWindow *live = m_live;
        live->showLive(m_monitor.history());
        // The device's crystal runs the grid's clock off by its own error; against a
        // synchronised host the rate measured takes it out.
        live->setTimeDeviationCorrection([&monitor = m_monitor] {
            return timeDeviationCorrectionPpm(monitor.stream().meterClockPpm(),
                                              monitor.hostClock().state());
        });
        // The window is the context object, so these connections end when it is destroyed.
        connect(&m_monitor, &Monitor::historyRebuilt, live, [this, live] {
            live->historyChanged();
            if (m_monitor.lastRebuild())
                live->setNote(loadReportText(*m_monitor.lastRebuild(), QLocale()));
        });
        // The run's ended events and those lasting now, marked as they come.
        EventWatch &watch = m_monitor.events();
        // Each start or end resends the whole list: the ended events first, then the running ones
        // appended.
        const auto showEvents = [&watch, live] {
            std::vector<AlarmEvent> events = watch.events();
            events.insert(events.end(), watch.running().begin(), watch.running().end());
            live->setEvents(std::move(events));
        };
        showEvents();
        connect(&watch, &EventWatch::eventStarted, live, showEvents);
        connect(&watch, &EventWatch::eventEnded, live, showEvents);
    }
    // Runs on every call, so a window already built also gets the current state: a reading note
    // during a rebuild, otherwise the last rebuild's report.
    if (m_monitor.rebuildingHistory())
        m_live->setNote(QStringLiteral("Lese die Aufzeichnungen der letzten Tage …"));
    else if (m_monitor.lastRebuild())
        m_live->setNote(loadReportText(*m_monitor.lastRebuild(), QLocale()));
    m_live->show();
    m_live->raise();
    m_live->activateWindow();
    return *m_live;
}

HistoryWindow &HistoryWindows::open(const QString &path)
{
    auto *window = new HistoryWindow(&m_owner);
    // Nothing here keeps the window; closing it deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openRecording(path);
    window->show();
    return *window;
}

void HistoryWindows::askToOpen(bool folder)
{
    const QString caption = folder ? QStringLiteral("Aufzeichnungsordner öffnen")
                                   : QStringLiteral("Aufzeichnung öffnen");
    const QString path =
        folder ? FileDialog::folderName(&m_owner, caption)
               : FileDialog::openFileName(&m_owner, caption,
                                          QStringLiteral("Aufzeichnungen (*.csv *.csv.gz)"));
    if (!path.isEmpty())
        open(path);
}

void HistoryWindows::setStationFeed(StationFeed *feed)
{
    if (feed == m_feed)
        return;
    // The old feed's comparison window goes first, and the old feed's destroyed connection is
    // dropped so its later end cannot touch the new state.
    delete m_comparison;
    disconnect(m_feedGone);
    m_feed = feed;
    // The window holds on to its feed: it goes before the feed does.
    if (feed)
        m_feedGone = connect(feed, &QObject::destroyed, this, [this] {
            // The window is deleted before the feed, and clearing m_feed makes showComparison
            // return null.
            delete m_comparison;
            m_feed = nullptr;
        });
}

ComparisonWindow *HistoryWindows::showComparison()
{
    if (!m_feed)
        return nullptr;
    if (!m_comparison) {
        m_comparison = new ComparisonWindow(*m_feed, &m_owner);
        // A new window receives the kept events, oldest first.
        for (const GridEvent &event : m_gridEvents)
            m_comparison->showGridEvent(event);
    }
    m_comparison->show();
    m_comparison->raise();
    m_comparison->activateWindow();
    return m_comparison;
}

void HistoryWindows::showGridEvent(const GridEvent &event)
{
    // At the limit the oldest is dropped before appending; with a limit of 3 holding A, B, C,
    // adding D leaves B, C, D.
    if (m_gridEvents.size() == ComparisonWindow::kMaxGridEvents)
        m_gridEvents.pop_front();
    m_gridEvents.push_back(event);
    if (m_comparison)
        m_comparison->showGridEvent(event);
}
