#include "reading.h"

#include "telegramtimes.h"

std::vector<Reading> readingsOfChunk(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts)
{
    const std::vector<std::int64_t> times = telegramTimes(pollTimeMs, counts);
    std::vector<Reading> readings(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        readings[i] = {times[i], counts[i]};
    return readings;
}
