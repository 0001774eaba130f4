/*
 * Turns readings into alarm events by running one hysteresis switch per limit of each level. The
 * constructor expands each level into a Watch for its low side and one for its high side; feed
 * passes each reading to take, which drops empty or out-of-order readings, closes everything after
 * a gap and steps every watch. step moves a watch outside when the limit is crossed, tracks the
 * extreme, reports Started once minDurationMs has passed and Ended when the frequency is back past
 * the release point. checkGap, finish and endAll close open events at the last reading, their end
 * unknown.
 */
#include "history/alarmdetector.h"

#include "measurement/frequency.h"
#include "measurement/reading.h"

AlarmDetector::AlarmDetector(std::vector<AlarmLevel> levels, std::int64_t gapMs)
    : m_levels(std::move(levels)), m_gapMs(gapMs)
{
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        const AlarmLevel &level = m_levels[i];
        Watch watch;
        watch.level = i;
        watch.minDurationMs = level.minDurationMs;
        if (level.lowHz) {
            watch.side = AlarmSide::Low;
            watch.limitHz = *level.lowHz;
            // The release point lies inside the band by the hysteresis: a low limit of 49.2 Hz
            // with 0.01 Hz releases at 49.21 Hz or more.
            watch.releaseHz = *level.lowHz + level.hysteresisHz;
            m_watches.push_back(watch);
        }
        if (level.highHz) {
            // The same watch is reused, so level and duration carry over and only the side and its
            // thresholds change.
            watch.side = AlarmSide::High;
            watch.limitHz = *level.highHz;
            watch.releaseHz = *level.highHz - level.hysteresisHz;
            m_watches.push_back(watch);
        }
    }
}

std::vector<AlarmEvent> AlarmDetector::feed(std::span<const Reading> readings)
{
    std::vector<AlarmEvent> events;
    for (const Reading &reading : readings)
        take(reading, events);
    return events;
}

std::vector<AlarmEvent> AlarmDetector::feed(const Reading &reading)
{
    return feed(std::span<const Reading>(&reading, 1));
}

std::vector<AlarmEvent> AlarmDetector::checkGap(std::int64_t nowMs)
{
    std::vector<AlarmEvent> events;
    if (m_lastMs && nowMs - *m_lastMs > m_gapMs)
        endAll(events);
    return events;
}

std::vector<AlarmEvent> AlarmDetector::finish()
{
    std::vector<AlarmEvent> events;
    if (m_lastMs)
        endAll(events);
    return events;
}

std::vector<AlarmEvent> AlarmDetector::unknownEnds() const
{
    std::vector<AlarmEvent> events;
    if (!m_lastMs)
        return events;
    for (const Watch &watch : m_watches)
        if (watch.started)
            events.push_back(event(watch, AlarmEvent::Kind::Ended, *m_lastMs, false));
    return events;
}

void AlarmDetector::take(const Reading &reading, std::vector<AlarmEvent> &events)
{
    if (reading.count == 0 || (m_lastMs && reading.timeMs() < *m_lastMs))
        return;
    // The gap is checked before m_lastMs moves on, so events the silence ends carry the last
    // reading before it, not this one.
    if (m_lastMs && reading.timeMs() - *m_lastMs > m_gapMs)
        endAll(events);
    m_lastMs = reading.timeMs();
    const double hz = frequencyHz(reading.count);
    for (Watch &watch : m_watches)
        step(watch, reading.timeMs(), hz, events);
}

void AlarmDetector::step(Watch &watch, std::int64_t timeMs, double hz,
                         std::vector<AlarmEvent> &events)
{
    const bool low = watch.side == AlarmSide::Low;
    if (!watch.outside) {
        // Written negated so that a NaN frequency never takes a watch outside.
        if (low ? !(hz < watch.limitHz) : !(hz > watch.limitHz))
            return;
        watch.outside = true;
        watch.started = false;
        watch.sinceMs = timeMs;
        watch.extremeHz = hz;
        watch.extremeTimeMs = timeMs;
    } else if (low ? hz >= watch.releaseHz : hz <= watch.releaseHz) {
        if (watch.started)
            events.push_back(event(watch, AlarmEvent::Kind::Ended, timeMs, true));
        watch.outside = false;
        watch.started = false;
        return;
    } else if (low ? hz < watch.extremeHz : hz > watch.extremeHz) {
        watch.extremeHz = hz;
        watch.extremeTimeMs = timeMs;
    }
    // Also checked on the reading that went outside, so a minimum duration of 0 starts the event
    // at once; with 500 ms, outside at t = 1000 gives Started at the first reading at t ≥ 1500.
    if (!watch.started && timeMs - watch.sinceMs >= watch.minDurationMs) {
        watch.started = true;
        events.push_back(event(watch, AlarmEvent::Kind::Started, timeMs, true));
    }
}

void AlarmDetector::endAll(std::vector<AlarmEvent> &events)
{
    for (Watch &watch : m_watches) {
        if (watch.started)
            events.push_back(event(watch, AlarmEvent::Kind::Ended, *m_lastMs, false));
        // Watches outside but not yet started are reset as well, so a stretch broken by a gap
        // counts its duration afresh.
        watch.outside = false;
        watch.started = false;
    }
}

AlarmEvent AlarmDetector::event(const Watch &watch, AlarmEvent::Kind kind, std::int64_t endMs,
                                bool endKnown) const
{
    AlarmEvent event;
    event.kind = kind;
    event.level = watch.level;
    event.levelName = m_levels[watch.level].name;
    event.side = watch.side;
    event.startMs = watch.sinceMs;
    event.endMs = endMs;
    event.endKnown = endKnown;
    event.extremeHz = watch.extremeHz;
    event.extremeTimeMs = watch.extremeTimeMs;
    return event;
}
