#include "telegramtimes.h"

#include "frequency.h"

#include <cmath>

std::vector<std::int64_t> telegramTimes(std::int64_t pollTimeMs,
                                        std::span<const std::uint16_t> counts)
{
    std::vector<std::int64_t> times(counts.size());
    // Summed in ticks, so rounding to milliseconds happens once per telegram, not per step.
    std::int64_t ticksBefore = 0;
    for (std::size_t i = counts.size(); i-- > 0;) {
        times[i] =
            pollTimeMs - std::llround(static_cast<double>(ticksBefore) / kTicksPerMillisecond);
        ticksBefore += counts[i];
    }
    return times;
}
