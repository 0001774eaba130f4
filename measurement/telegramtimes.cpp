/*
 * Sizes the vector up front and lets forEachTelegramTime fill it by index, since that visits the
 * telegrams last first.
 */
#include "measurement/telegramtimes.h"

std::vector<std::int64_t> telegramTimes(std::int64_t pollTimeMs,
                                        std::span<const std::uint16_t> counts)
{
    std::vector<std::int64_t> times(counts.size());
    forEachTelegramTime(pollTimeMs, counts,
                        [&times](std::size_t i, std::int64_t timeMs) { times[i] = timeMs; });
    return times;
}
