/*
 * Turns a chunk's counts into Readings, pairing each count with the millisecond time
 * forEachTelegramTime gives it, stored in microseconds.
 */
#include "measurement/reading.h"

#include "measurement/telegramtimes.h"

namespace {

constexpr std::int64_t kUsPerMs = 1000;

} // namespace

std::vector<Reading> readingsOfChunk(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts)
{
    std::vector<Reading> readings;
    readingsOfChunk(pollTimeMs, counts, readings);
    return readings;
}

void readingsOfChunk(std::int64_t pollTimeMs, std::span<const std::uint16_t> counts,
                     std::vector<Reading> &readings)
{
    // Sized up front so the callback can assign by index, which also keeps a reused vector's
    // storage.
    readings.resize(counts.size());
    forEachTelegramTime(pollTimeMs, counts, [&](std::size_t i, std::int64_t timeMs) {
        readings[i] = {timeMs * kUsPerMs, counts[i]};
    });
}
