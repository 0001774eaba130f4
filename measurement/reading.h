#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One telegram as the stream of readings hands it on: when it was sent, in microseconds since the
// Unix epoch (UTC), and the period count it carried.
struct Reading
{
    std::int64_t timeUs = 0;
    std::uint16_t count = 0;

    // A telegram at a time in whole milliseconds.
    static constexpr Reading fromMs(std::int64_t timeMs, std::uint16_t count)
    {
        constexpr std::int64_t kUsPerMs = 1000;
        return {timeMs * kUsPerMs, count};
    }
    // The time in whole milliseconds, rounded down: for what counts seconds and days.
    constexpr std::int64_t timeMs() const
    {
        constexpr std::int64_t kUsPerMs = 1000;
        return timeUs >= 0 ? timeUs / kUsPerMs : -((-timeUs + kUsPerMs - 1) / kUsPerMs);
    }

    bool operator==(const Reading &) const = default;
};

// The telegrams of one receive chunk with their times (telegramtimes.h): the last at pollTimeMs,
// each earlier one earlier by the mains periods after it; the times in whole milliseconds, as a
// single poll dates them.
std::vector<Reading> readingsOfChunk(std::int64_t pollTimeMs,
                                     std::span<const std::uint16_t> counts);
// The same into `readings`, whose storage is kept: for a caller that does this every poll.
void readingsOfChunk(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts,
                     std::vector<Reading> &readings);
