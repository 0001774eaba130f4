/*
 * Keeps two aggregate pyramids, one for each UTC second and one for each UTC minute, and fills
 * both from batches of readings. add gathers readings into a running second and a running minute
 * aggregate and merges each into its ring only when its index changes, so a batch touches a ring
 * once per second or minute rather than once per reading. The queries read each pyramid's base
 * ring; envelope hands the whole pyramid to ::envelope.
 */
#include "history/history.h"

#include "measurement/reading.h"

#include <algorithm>
#include <utility>

// Each pyramid is sized by how many units it keeps and the length of one unit in ms.
History::History() : m_seconds(kSecondsKept, kSecondMs), m_minutes(kMinutesKept, kMinuteMs)
{}

void History::add(const Reading &reading)
{
    // A single reading takes the batch path as a span of one.
    add(std::span<const Reading>(&reading, 1));
}

// The telegrams of one second are gathered first and go into the levels once, not 50 times.
void History::add(std::span<const Reading> readings)
{
    Aggregate second;
    Aggregate minute;
    std::int64_t secondIndex = 0;
    std::int64_t minuteIndex = 0;
    for (const Reading &reading : readings) {
        if (reading.count == 0)
            continue;
        const std::int64_t atSecond = floorDiv(reading.timeMs(), kSecondMs);
        // When the second changes, the finished second goes into the second ring and into the
        // running minute before the minute check below, so every second reaches the minute it lies
        // in before that minute is merged.
        if (!second.empty() && atSecond != secondIndex) {
            m_seconds.merge(secondIndex, second);
            minute.merge(second);
            second = Aggregate();
        }
        const std::int64_t atMinute = floorDiv(reading.timeMs(), kMinuteMs);
        // A new minute merges the running one; its last second was folded into it just above, so
        // nothing of that minute is left behind.
        if (!minute.empty() && atMinute != minuteIndex) {
            m_minutes.merge(minuteIndex, minute);
            minute = Aggregate();
        }
        secondIndex = atSecond;
        minuteIndex = atMinute;
        second.add(reading.count);
    }
    // The last second and minute of the batch are merged here; a later batch in the same second or
    // minute merges into the same slot again.
    if (!second.empty()) {
        m_seconds.merge(secondIndex, second);
        minute.merge(second);
    }
    if (!minute.empty())
        m_minutes.merge(minuteIndex, minute);
}

void History::clear()
{
    m_seconds.clear();
    m_minutes.clear();
}

void History::merge(const History &other)
{
    for (auto [into, from] : {std::pair{&m_seconds, &other.m_seconds},
                              std::pair{&m_minutes, &other.m_minutes}}) {
        const AggregateRing &ring = from->base();
        if (ring.empty())
            continue;
        // Every index from the other ring's oldest to its newest is visited, and its empty slots
        // are passed over.
        for (std::int64_t index = ring.oldest(); index <= ring.newest(); ++index)
            if (const Aggregate &aggregate = ring.at(index); !aggregate.empty())
                into->merge(index, aggregate);
    }
}

std::int64_t History::keptFromMs(Resolution resolution) const
{
    const AggregateRing &ring = pyramid(resolution).base();
    // A ring index times its unit length in ms is the start of that slot.
    return ring.empty() ? 0 : ring.oldest() * unitMs(resolution);
}

std::int64_t History::keptToMs(Resolution resolution) const
{
    const AggregateRing &ring = pyramid(resolution).base();
    // newest + 1 makes the end exclusive: a newest second index 100 gives 101 000 ms.
    return ring.empty() ? 0 : (ring.newest() + 1) * unitMs(resolution);
}

std::int64_t History::firstDataMs(Resolution resolution) const
{
    const AggregateRing &ring = pyramid(resolution).base();
    if (ring.empty())
        return 0;
    // Nothing lies before the first stretch merged: a ring of a few minutes' data is not
    // searched through a day of empty seconds.
    for (std::int64_t index = std::max(ring.oldest(), ring.firstMerged()); index <= ring.newest();
         ++index)
        if (!ring.at(index).empty())
            return index * unitMs(resolution);
    return keptToMs(resolution);
}

AggregateSeries History::aggregates(Resolution resolution, std::int64_t fromMs,
                                    std::int64_t toMs) const
{
    const AggregateRing &ring = pyramid(resolution).base();
    const std::int64_t unit = unitMs(resolution);
    // Dividing the negated toMs and negating the result rounds up, so a partly covered last slot
    // is included: toMs 2500 in 1000 ms units gives end 3.
    const std::int64_t end = -floorDiv(-toMs, unit);
    // first is held to at most capacity slots before end, so the series never holds more than the
    // ring and keeps the latest part of the range.
    const std::int64_t first = std::max(floorDiv(fromMs, unit), end - ring.capacity());
    AggregateSeries series{first * unit, unit, {}};
    // An empty or reversed range gives a series with no slots but with its start still set.
    if (end <= first)
        return series;
    series.slots.reserve(static_cast<std::size_t>(end - first));
    for (std::int64_t index = first; index < end; ++index)
        series.slots.push_back(ring.at(index));
    return series;
}

std::vector<EnvelopePixel> History::envelope(Resolution resolution, std::int64_t fromMs,
                                             std::int64_t toMs, int width) const
{
    return ::envelope(pyramid(resolution), fromMs, toMs, width);
}

const AggregatePyramid &History::pyramid(Resolution resolution) const
{
    // Any resolution other than Second reads the minute pyramid.
    return resolution == Resolution::Second ? m_seconds : m_minutes;
}
