#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "acquisition/gridevents.h"

class StationFeed;

// Grid events out of what stations' feeds bring: each station's readings go through its own
// alarm levels and step watch, their events through the correlator (gridevents.h). Stations are
// known by name across all feeds given. Once a second it ends what a station's silence ends and
// makes final what no station can add to any more: the correlator's time is the oldest newest
// telegram of the stations heard from within kLiveUs, so a station whose messages come late
// through the broker still counts, and one that went silent holds nothing up. Bounded: at most
// kMaxStations at once (a station silent for kForgetUs is forgotten), kMaxKept final events.
class GridEventWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 1000;
    static constexpr std::size_t kMaxStations = 256;
    static constexpr std::size_t kMaxKept = 1000;
    static constexpr std::int64_t kLiveUs = 5'000'000;
    static constexpr std::int64_t kForgetUs = 60'000'000;
    // Microseconds since the Unix epoch; the system clock unless a test or a bench sets another.
    using Clock = std::function<std::int64_t()>;

    explicit GridEventWatch(QObject *parent = nullptr);
    ~GridEventWatch() override;

    // Each starts anew: what runs is ended, what is open made final.
    void setLevels(std::vector<AlarmLevel> levels);
    void setStepThresholdHz(double hz);
    // The window and the merge time; the settle time follows from the levels.
    void setTimes(std::int64_t windowUs, std::int64_t mergeUs);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The feed's telegrams from now on, for as long as the feed lives.
    void addFeed(StationFeed &feed);
    // One station's telegrams, its clock as last told.
    void take(const QString &station, const std::vector<Reading> &telegrams,
              const ClockInfo &clock);
    // What the time up to now ends and makes final; the timer calls it.
    void check();
    // Ends everything: the stations stop for good.
    void finish();

    // The final grid events of this run, oldest first.
    const std::deque<GridEvent> &found() const { return m_found; }
    std::size_t stationCount() const { return m_stations.size(); }
    const GridEventTimes &times() const { return m_correlator.times(); }

Q_SIGNALS:
    // A grid event as it stands while stations still add to it.
    void gridEventUpdated(const GridEvent &event);
    // A grid event no station can add to any more.
    void gridEventFound(const GridEvent &event);

private:
    struct Station
    {
        std::unique_ptr<StationEvents> events;
        ClockInfo clock;
        std::int64_t newestUs = 0;  // the station's newest telegram
        std::int64_t arrivedUs = 0; // this host's time of it
    };

    void restart();
    void hand(const QString &station, const std::vector<StationEvent> &events,
              const ClockInfo &clock);
    void found(const std::vector<GridEvent> &events);

    std::vector<AlarmLevel> m_levels;
    double m_stepThresholdHz = StepDetector::kDefaultThresholdHz;
    GridEventTimes m_timesWanted;
    GridEventCorrelator m_correlator;
    std::map<QString, Station> m_stations;
    std::deque<GridEvent> m_found;
    Clock m_clock;
    QTimer m_timer;
    bool m_leftOutSaid = false;
};
