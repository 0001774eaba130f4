#pragma once

#include <cstdint>

namespace tavelkorn {

// The device counts one mains period in ticks of 0.5 us, so 40000 ticks are 20 ms, 50 Hz.
inline constexpr double kTicksPerMillisecond = 2000.0;
inline constexpr double kMillisecondsPerSecond = 1000.0;

// Mains frequency in hertz for a period count; 0 for a count of 0 (no division by zero).
// Computed in double and rounded to single precision once.
float frequencyFromCount(std::uint16_t count);

} // namespace tavelkorn
