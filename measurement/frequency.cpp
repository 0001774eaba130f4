/*
 * Converts counts to hertz and back, e.g. 49.99 Hz gives round(40008.0016) = 40008;
 * frequencyFromCount rounds the double result to float once.
 */
#include "measurement/frequency.h"

#include <algorithm>
#include <cmath>
#include <limits>

double frequencyHz(std::uint16_t count)
{
    return count == 0 ? 0.0 : kTicksPerSecond / count;
}

float frequencyFromCount(std::uint16_t count)
{
    return static_cast<float>(frequencyHz(count));
}

std::uint16_t countFromFrequency(double hz)
{
    constexpr double kMaxCount = std::numeric_limits<std::uint16_t>::max();
    // Negated so that NaN also returns 0 rather than reaching the clamp and cast.
    if (!(hz > 0.0))
        return 0;
    return static_cast<std::uint16_t>(std::clamp(std::round(kTicksPerSecond / hz), 1.0, kMaxCount));
}
