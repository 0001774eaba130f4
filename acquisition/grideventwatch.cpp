/*
 * Runs one StationEvents for each station name and feeds their events to a single correlator,
 * emitting each grid event as it changes and again once it is final. take() records each station's
 * newest telegram time and this host's time of arrival. check() uses those to estimate each
 * station's current time, ends what silence ends, forgets long-silent stations and advances the
 * correlator. Every setter goes through restart(), which makes everything open final before
 * building a new correlator.
 */
#include "acquisition/grideventwatch.h"

#include "acquisition/stationfeed.h"
#include "measurement/reading.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kUsPerMs = 1000;
// A step is sure one reading after it: a period, with room.
constexpr std::int64_t kStepSettleUs = 100'000;

} // namespace

GridEventWatch::GridEventWatch(QObject *parent)
    : QObject(parent), m_levels(defaultAlarmLevels()),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch() * kUsPerMs; })
{
    // Builds the first correlator, with a settle time taken from the default levels.
    restart();
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &GridEventWatch::check);
    m_timer.start();
}

GridEventWatch::~GridEventWatch() = default;

void GridEventWatch::setLevels(std::vector<AlarmLevel> levels)
{
    m_levels = std::move(levels);
    restart();
}

void GridEventWatch::setStepThresholdHz(double hz)
{
    m_stepThresholdHz = hz;
    restart();
}

void GridEventWatch::setTimes(std::int64_t windowUs, std::int64_t mergeUs)
{
    m_timesWanted.windowUs = windowUs;
    m_timesWanted.mergeUs = mergeUs;
    restart();
}

void GridEventWatch::restart()
{
    finish();
    // An alarm level tells its start only after its minimum duration.
    std::int64_t longestMs = 0;
    for (const AlarmLevel &level : m_levels)
        longestMs = std::max(longestMs, level.minDurationMs);
    GridEventTimes times = m_timesWanted;
    // Minimum durations of 500 ms and 2000 ms give 2 s; with no levels the step's 100 ms is used.
    times.settleUs = std::max(longestMs * kUsPerMs, kStepSettleUs);
    m_correlator = GridEventCorrelator(times);
}

void GridEventWatch::addFeed(StationFeed &feed)
{
    connect(&feed, &StationFeed::telegramsReceived, this,
            [this, &feed](const QString &station, const std::vector<Reading> &telegrams) {
                // The clock is asked of the feed at each delivery, so a changed clock reaches the
                // correlator with the next telegrams.
                take(station, telegrams, feed.clockOf(station));
            });
}

void GridEventWatch::take(const QString &station, const std::vector<Reading> &telegrams,
                          const ClockInfo &clock)
{
    if (telegrams.empty())
        return;
    auto at = m_stations.find(station);
    if (at == m_stations.end()) {
        // A new name is dropped beyond kMaxStations; m_leftOutSaid is never reset here, so the
        // warning comes once for the object's life.
        if (m_stations.size() >= kMaxStations) {
            if (!m_leftOutSaid)
                qWarning("Netzereignisse: mehr als %zu Stationen; %s und weitere bleiben außen vor",
                         kMaxStations, qUtf8Printable(station));
            m_leftOutSaid = true;
            return;
        }
        Station fresh;
        fresh.events = std::make_unique<StationEvents>(m_levels, m_stepThresholdHz);
        at = m_stations.emplace(station, std::move(fresh)).first;
    }
    Station &s = at->second;
    s.clock = clock;
    // newestUs never goes back, so an older batch that arrives late does not pull the station's
    // time back.
    s.newestUs = std::max(s.newestUs, telegrams.back().timeUs);
    s.arrivedUs = m_clock();
    hand(station, s.events->feed(telegrams), clock);
}

void GridEventWatch::hand(const QString &station, const std::vector<StationEvent> &events,
                          const ClockInfo &clock)
{
    for (const StationEvent &event : events)
        if (const auto updated = m_correlator.take(station, event, clock))
            Q_EMIT gridEventUpdated(*updated);
}

void GridEventWatch::check()
{
    const std::int64_t nowUs = m_clock();
    std::int64_t progressUs = std::numeric_limits<std::int64_t>::max();
    for (auto it = m_stations.begin(); it != m_stations.end();) {
        Station &s = it->second;
        // Newest 10.0 s at arrival and 1.5 s of silence since then put the station at 11.5 s.
        const std::int64_t silentUs = nowUs - s.arrivedUs;
        // The station's own time now, as far as this host can tell.
        hand(it->first, s.events->checkGap(s.newestUs + silentUs), s.clock);
        // Only stations heard within kLiveUs hold progress back; if none is live, the host's time
        // is used.
        if (silentUs < kLiveUs)
            progressUs = std::min(progressUs, s.newestUs);
        // A station silent beyond kForgetUs ends what it ran before it is erased, so its sightings
        // stop holding grid events open.
        if (silentUs > kForgetUs) {
            hand(it->first, s.events->finish(), s.clock);
            it = m_stations.erase(it);
            continue;
        }
        ++it;
    }
    if (progressUs == std::numeric_limits<std::int64_t>::max())
        progressUs = nowUs;
    found(m_correlator.advance(progressUs));
}

void GridEventWatch::finish()
{
    for (auto &[station, s] : m_stations)
        hand(station, s.events->finish(), s.clock);
    m_stations.clear();
    found(m_correlator.finish());
}

void GridEventWatch::found(const std::vector<GridEvent> &events)
{
    for (const GridEvent &event : events) {
        if (m_found.size() == kMaxKept)
            m_found.pop_front();
        m_found.push_back(event);
        Q_EMIT gridEventFound(event);
    }
}
