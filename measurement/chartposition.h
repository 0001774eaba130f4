#pragma once

#include <cstdint>

// The charts span 50 Hz +- 1/15 Hz over their full height: one position unit (1 % of the
// height) is 1/750 Hz, and 50 Hz sits at mid-height.
inline constexpr double kCentreFrequency = 50.0;
inline constexpr double kPositionsPerHertz = 750.0;
inline constexpr std::int32_t kCentrePosition = 50;

// Chart position (percent of the chart height, not clamped) of a frequency: the offset from
// 50 Hz in position units, rounded half to even. Saturates at the limits of 32 bits.
std::int32_t chartPosition(float frequency);
