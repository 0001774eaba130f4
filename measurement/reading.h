#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One telegram as the stream of readings hands it on: when it arrived, in milliseconds since the
// Unix epoch (UTC), and the period count it carried.
struct Reading
{
    std::int64_t timeMs = 0;
    std::uint16_t count = 0;

    bool operator==(const Reading &) const = default;
};

// The telegrams of one receive chunk with their times (telegramtimes.h): the last at pollTimeMs,
// each earlier one earlier by the mains periods after it.
std::vector<Reading> readingsOfChunk(std::int64_t pollTimeMs,
                                     std::span<const std::uint16_t> counts);
// The same into `readings`, whose storage is kept: for a caller that does this every poll.
void readingsOfChunk(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts,
                     std::vector<Reading> &readings);
