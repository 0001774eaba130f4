#include "measurement/chartposition.h"

#include <cmath>
#include <limits>

std::int32_t chartPosition(float frequency)
{
    // Exact in double for every single-precision input that occurs.
    const double offset = (static_cast<double>(frequency) - kCentreFrequency) * kPositionsPerHertz;
    // nearbyint rounds in the default mode, to nearest with halves to even.
    const double position = std::nearbyint(offset) + kCentrePosition;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(position))
        return kCentrePosition;
    if (position <= lowest)
        return std::numeric_limits<std::int32_t>::min();
    if (position >= highest)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(position);
}
