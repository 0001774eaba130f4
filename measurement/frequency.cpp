#include "frequency.h"

namespace tavelkorn {

float frequencyFromCount(std::uint16_t count)
{
    if (count == 0)
        return 0.0f;
    const double periodMs = count / kTicksPerMillisecond;
    return static_cast<float>(kMillisecondsPerSecond / periodMs);
}

} // namespace tavelkorn
