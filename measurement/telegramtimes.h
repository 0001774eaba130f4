#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measurement/frequency.h"

// Wall-clock times, in milliseconds since the Unix epoch, of the telegrams one receive chunk
// completed. The poll that received the chunk gives its last telegram pollTimeMs; each earlier
// telegram is earlier by the mains periods of the telegrams after it, since the device sends one
// telegram per period and its count is that period's length. A count of 0 measures no period
// and moves no time. Exact to one poll: a telegram may have waited up to 50 ms for it.
std::vector<std::int64_t> telegramTimes(std::int64_t pollTimeMs,
                                        std::span<const std::uint16_t> counts);

// The milliseconds that many timer ticks of the device span, rounded.
inline std::int64_t ticksToMilliseconds(std::int64_t ticks)
{
    return std::llround(static_cast<double>(ticks) / kTicksPerMillisecond);
}

// The same times without storage of their own: take(index, timeMs) for each telegram, the last
// first.
template <typename Take>
void forEachTelegramTime(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts,
                         Take take)
{
    // Summed in ticks, so rounding to milliseconds happens once per telegram, not per step.
    std::int64_t ticksAfter = 0;
    for (std::size_t i = counts.size(); i-- > 0;) {
        take(i, pollTimeMs - ticksToMilliseconds(ticksAfter));
        ticksAfter += counts[i];
    }
}
