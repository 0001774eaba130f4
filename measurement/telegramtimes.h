#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Wall-clock times, in milliseconds since the Unix epoch, of the telegrams one receive chunk
// completed. The poll that received the chunk gives its last telegram pollTimeMs; each earlier
// telegram is earlier by the mains periods of the telegrams after it, since the device sends one
// telegram per period and its count is that period's length. A count of 0 measures no period
// and moves no time. Exact to one poll: a telegram may have waited up to 50 ms for it.
std::vector<std::int64_t> telegramTimes(std::int64_t pollTimeMs,
                                        std::span<const std::uint16_t> counts);
