#pragma once

#include "history/alarmlevel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct Reading;

enum class AlarmSide { Low, High };

// A level's limit crossed (Started) or the frequency back (Ended). Each side of a level is
// watched on its own, so a level with both limits gives separate low and high events.
struct AlarmEvent
{
    enum class Kind { Started, Ended };

    Kind kind = Kind::Started;
    std::size_t level = 0; // in the detector's levels
    std::string levelName;
    AlarmSide side = AlarmSide::Low;
    std::int64_t startMs = 0; // the first reading outside
    // Started: the reading that made it an event. Ended: the first reading back inside by the
    // hysteresis, or, with endKnown false, the last reading before the data stopped.
    std::int64_t endMs = 0;
    bool endKnown = true;
    // The lowest (low side) or highest frequency since startMs, and the first time of it.
    double extremeHz = 0.0;
    std::int64_t extremeTimeMs = 0;

    std::int64_t durationMs() const { return endMs - startMs; }
    // A start and its end: the same level, side and first reading.
    bool isSameEventAs(const AlarmEvent &other) const
    {
        return level == other.level && side == other.side && startMs == other.startMs;
    }

    bool operator==(const AlarmEvent &) const = default;
};

// Watches the readings against alarm levels. Each side of a level is a switch with hysteresis:
// it goes outside when a reading crosses the limit and back only when one is inside by the
// hysteresis, so chatter around a limit stays one stretch outside; the stretch becomes an event
// once it has lasted the level's minimum duration, dated from its first reading. No reading for
// more than the gap ends what is open, its end unknown.
class AlarmDetector
{
public:
    static constexpr std::int64_t kDefaultGapMs = 2000;

    explicit AlarmDetector(std::vector<AlarmLevel> levels = defaultAlarmLevels(),
                           std::int64_t gapMs = kDefaultGapMs);

    // Readings in time order; a count of 0 measures nothing, and a reading earlier than the
    // last one taken is passed over.
    std::vector<AlarmEvent> feed(std::span<const Reading> readings);
    std::vector<AlarmEvent> feed(const Reading &reading);
    // What the silence up to nowMs ends: while readings stop coming, nothing else would.
    std::vector<AlarmEvent> checkGap(std::int64_t nowMs);
    // Ends what is open now, its end unknown: the readings stop for good (the program ends).
    std::vector<AlarmEvent> finish();
    // What finish() would end now, leaving it open: for one whose own readings stop while the
    // detector goes on.
    std::vector<AlarmEvent> unknownEnds() const;

    const std::vector<AlarmLevel> &levels() const { return m_levels; }

private:
    struct Watch
    {
        std::size_t level = 0;
        AlarmSide side = AlarmSide::Low;
        double limitHz = 0.0;
        double releaseHz = 0.0;
        std::int64_t minDurationMs = 0;
        bool outside = false;
        bool started = false;
        std::int64_t sinceMs = 0;
        double extremeHz = 0.0;
        std::int64_t extremeTimeMs = 0;
    };

    void take(const Reading &reading, std::vector<AlarmEvent> &events);
    void step(Watch &watch, std::int64_t timeMs, double hz, std::vector<AlarmEvent> &events);
    // Ends what is open at the last reading, which, being no end of it, was still outside.
    void endAll(std::vector<AlarmEvent> &events);
    AlarmEvent event(const Watch &watch, AlarmEvent::Kind kind, std::int64_t endMs,
                     bool endKnown) const;

    std::vector<AlarmLevel> m_levels;
    std::vector<Watch> m_watches;
    std::int64_t m_gapMs = kDefaultGapMs;
    std::optional<std::int64_t> m_lastMs;
};
