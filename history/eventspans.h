#pragma once

#include "history/alarmdetector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The stretch of time an alarm event covers, as a chart marks it.
struct EventSpan
{
    std::size_t level = 0;
    AlarmSide side = AlarmSide::Low;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool open = false; // still lasting: it reaches to openEndMs

    bool operator==(const EventSpan &) const = default;
};

// One span per event: an ended one from its start to its end, one that only started (no
// Ended event of the same level, side and start follows) up to openEndMs. In start order.
std::vector<EventSpan> eventSpans(const std::vector<AlarmEvent> &events, std::int64_t openEndMs);
