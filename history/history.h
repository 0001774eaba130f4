#pragma once

#include "history/aggregatepyramid.h"
#include "history/aggregateseries.h"
#include "history/envelope.h"
#include "history/timeindex.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Reading;

// The frequency of the last 24 hours second by second and of the last 90 days minute by minute,
// each in a ring indexed by the UTC second or minute with the coarser envelope levels above it
// (aggregatepyramid.h): about 5.5 MB once full. A second or minute no telegram fell
// into stays empty, a gap. Readings come in time order; one a little out of order still lands
// in its second, one older than what a ring keeps is left out of that ring, and one far ahead
// moves the rings on, emptying what lies more than their length before it.
class History
{
public:
    static constexpr std::int64_t kSecondsKept = 24 * 60 * 60;
    static constexpr int kDaysKept = 90;
    static constexpr std::int64_t kMinutesKept = kDaysKept * 24 * 60;

    History();

    // A reading with count 0 measures nothing and is skipped.
    void add(const Reading &reading);
    void add(std::span<const Reading> readings);
    void clear();
    // Everything the other history keeps added to this one, second by second and minute by
    // minute, as if its telegrams had come here too.
    void merge(const History &other);

    bool empty() const { return m_seconds.base().empty(); }
    // [from, to) of what the second or minute ring keeps: from its oldest stretch to the end of
    // its newest; both 0 when empty.
    std::int64_t keptFromMs(Resolution resolution) const;
    std::int64_t keptToMs(Resolution resolution) const;
    // The start of the oldest second or minute kept that holds a telegram; keptToMs when none.
    std::int64_t firstDataMs(Resolution resolution) const;

    // The seconds or minutes that [fromMs, toMs) overlaps, each its aggregate, empty ones for
    // what is not kept; at most as many as the ring keeps, the latest of them.
    AggregateSeries aggregates(Resolution resolution, std::int64_t fromMs, std::int64_t toMs) const;
    // `width` pixels across [fromMs, toMs) from the envelope levels (envelope.h).
    std::vector<EnvelopePixel> envelope(Resolution resolution, std::int64_t fromMs,
                                        std::int64_t toMs, int width) const;

    // What it takes once it kept a whole day and 90 days; before, it takes what it has seen (a
    // block of slots at a time, allocatedBytes), so a window shown for a few minutes does not
    // hold the whole.
    std::size_t memoryBytes() const { return m_seconds.memoryBytes() + m_minutes.memoryBytes(); }
    std::size_t allocatedBytes() const
    {
        return m_seconds.allocatedBytes() + m_minutes.allocatedBytes();
    }

private:
    const AggregatePyramid &pyramid(Resolution resolution) const;

    AggregatePyramid m_seconds;
    AggregatePyramid m_minutes;
};
