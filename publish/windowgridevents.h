#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "acquisition/grideventfile.h"
#include "acquisition/grideventwatch.h"

#include <cstddef>
#include <deque>

class BrokerStationFeed;
class Recorder;
class StationFeed;

// A window's grid events in one object. One rule keeps two windows from telling the same event
// two ways: a window that computes (one that publishes its own device under a station name)
// watches its feeds and publishes each final grid event on the broker's feed under that name;
// one that does not compute watches nothing and takes what the others publish. Either way what
// it has is told by gridEventFound, kept (the last kMaxKept) and written beside the recording
// while one runs.
class WindowGridEvents : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kMaxKept = GridEventWatch::kMaxKept;

    struct Found
    {
        QString publisher; // the window that computed it
        GridEvent event;
    };

    explicit WindowGridEvents(const Recorder &recorder, QObject *parent = nullptr);

    GridEventWatch &watch() { return m_watch; }
    GridEventFile &file() { return m_file; }

    // A feed whose stations are watched while computing.
    void addFeed(StationFeed &feed);
    // The broker's feed, watched as addFeed does, and where grid events are published or
    // received; none: neither.
    void setBroker(BrokerStationFeed *broker);
    void setComputing(bool computing);
    bool computing() const { return m_computing; }
    // The final grid events of this run, computed or received, oldest first.
    const std::deque<Found> &found() const { return m_found; }

Q_SIGNALS:
    // A grid event computed here, while stations still add to it.
    void gridEventUpdated(const GridEvent &event);
    // A final grid event and who computed it: this window's own name or another's.
    void gridEventFound(const QString &publisher, const GridEvent &event);

private:
    void computed(const GridEvent &event);
    void received(const QString &publisher, const GridEvent &event);
    void keep(const QString &publisher, const GridEvent &event);

    GridEventWatch m_watch;
    GridEventFile m_file;
    QPointer<BrokerStationFeed> m_broker;
    bool m_computing = false;
    std::deque<Found> m_found;
};
