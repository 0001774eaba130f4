#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "acquisition/clockinfo.h"
#include "acquisition/gridevent.h"
#include "history/alarmdetector.h"
#include "history/stepdetector.h"

struct Reading;

// The kind of a step's grid event; an alarm level's is its name.
inline constexpr char kStepKind[] = "Sprung";

// One station's event as the correlation takes it: an alarm level's or a step's, by its kind's
// name, as it starts and as it ends.
struct StationEvent
{
    enum class Change { Started, Ended };
    // A level's low or high side, a step down or up: events of one kind but another direction
    // are not the same.
    enum class Direction { Down, Up };

    Change change = Change::Started;
    QString kind;
    std::int64_t startUs = 0;
    std::int64_t endUs = 0; // Started: the reading that made it an event
    Direction direction = Direction::Down;

    bool operator==(const StationEvent &) const = default;
};

// The events of one station's readings: the alarm levels (alarmdetector.h, their times in
// milliseconds) and steps of more than a threshold (stepdetector.h).
class StationEvents
{
public:
    StationEvents(std::vector<AlarmLevel> levels, double stepThresholdHz);

    std::vector<StationEvent> feed(std::span<const Reading> readings);
    // What the silence up to nowUs, the station's time, ends.
    std::vector<StationEvent> checkGap(std::int64_t nowUs);
    std::vector<StationEvent> finish();

private:
    void add(const std::vector<AlarmEvent> &alarms, std::vector<StationEvent> &out) const;
    static void add(const std::vector<StepEvent> &steps, std::vector<StationEvent> &out);

    AlarmDetector m_alarms;
    StepDetector m_steps;
};

// How station events become one grid event.
struct GridEventTimes
{
    // Stations' starts of the same kind within this of each other are one event.
    std::int64_t windowUs = 3'000'000;
    // A station's event that starts again within this of its end, or while the grid event
    // runs elsewhere, is the same one: chatter about a limit and a station that drops out and
    // comes back do not split it.
    std::int64_t mergeUs = 10'000'000;
    // How late a station tells an event that has started: the longest minimum duration of its
    // levels, and a step's next reading.
    std::int64_t settleUs = 2'000'000;

    bool operator==(const GridEventTimes &) const = default;
};

// Stations' events set side by side (pure; times are the stations' own). Events of one kind and
// direction whose starts lie within the window are one grid event: "netzweit" with two stations or
// more, "lokal" with one. Its sightings are ordered by start; each one's delay is to the earliest
// station with a usable clock: one whose host clock is known not to be synchronised keeps its
// sighting and start but gets no delay, and is never the one the delays are measured from.
// A grid event is final once no station can add to it any more: none of its sightings runs,
// and the time passed both the window after its first start and the merge time after its last
// end, plus the settle time. Bounded: kMaxOpen grid events at once (the oldest made final
// early beyond that), kMaxSightings stations in one.
class GridEventCorrelator
{
public:
    static constexpr std::size_t kMaxOpen = 64;
    static constexpr std::size_t kMaxSightings = 256;

    explicit GridEventCorrelator(GridEventTimes times = {});

    // The grid event the station's event belongs to, as it stands now; nothing when it was
    // left out (a full event, an end of something never started).
    std::optional<GridEvent> take(const QString &station, const StationEvent &event,
                                  const ClockInfo &clock);
    // The grid events final at nowUs, the time up to which every station has told what it saw,
    // and any made final early since the last call.
    std::vector<GridEvent> advance(std::int64_t nowUs);
    // Every open grid event as final: the stations stop for good.
    std::vector<GridEvent> finish();

    std::size_t openCount() const { return m_open.size(); }
    const GridEventTimes &times() const { return m_times; }

private:
    struct Sighting
    {
        QString station;
        std::int64_t startUs = 0;
        std::int64_t lastUs = 0; // the latest start or end told
        int running = 0;
        bool usableClock = true;
    };
    struct Open
    {
        QString kind;
        StationEvent::Direction direction = StationEvent::Direction::Down;
        std::vector<Sighting> sightings;

        bool isOf(const StationEvent &event) const
        {
            return kind == event.kind && direction == event.direction;
        }
    };

    static bool runs(const Open &open);
    std::int64_t closesAt(const Open &open) const;
    static GridEvent shown(const Open &open);

    GridEventTimes m_times;
    std::vector<Open> m_open; // oldest first
    std::vector<GridEvent> m_early;
};

// Why a sighting has no delay.
QString clockNotSynchronizedText();
