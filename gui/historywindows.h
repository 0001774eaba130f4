#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

#include "acquisition/gridevent.h"

class ComparisonWindow;
class HistoryWindow;
class Monitor;
class StationFeed;
class QWidget;

// The history windows a main window opens: the one of the monitor's own history ("Verlauf…"),
// made at the first call and kept, with the rebuild's report and the events as they come; and
// one per recording opened ("Aufzeichnung öffnen…"), closed with it; and the comparison of the
// stations of a feed ("Vergleich…"), made at the first call and kept while the feed is.
class HistoryWindows : public QObject
{
public:
    HistoryWindows(Monitor &monitor, QWidget &owner);

    HistoryWindow &showLive();
    HistoryWindow &open(const QString &path);
    // Asks for a recorded file (or a folder of day files) and opens it.
    void askToOpen(bool folder);

    // The stations to compare; nothing: none, and "Vergleich…" is not offered. Another feed
    // closes the comparison window of the one before, and so does the feed's end. The feed
    // stays the caller's.
    void setStationFeed(StationFeed *feed);
    StationFeed *stationFeed() const { return m_feed; }
    // Nothing without a feed.
    ComparisonWindow *showComparison();
    // A grid event found among the feed's stations: kept (as many as the comparison window
    // lists) for a comparison window opened later, and shown in the one open.
    void showGridEvent(const GridEvent &event);

private:
    Monitor &m_monitor;
    QWidget &m_owner;
    QPointer<HistoryWindow> m_live;
    StationFeed *m_feed = nullptr;
    QMetaObject::Connection m_feedGone;
    QPointer<ComparisonWindow> m_comparison;
    std::deque<GridEvent> m_gridEvents;
};
