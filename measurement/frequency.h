#pragma once

#include <cstdint>

// The device counts one mains period in ticks of 0.5 us, so 40000 ticks are 20 ms, 50 Hz.
inline constexpr double kTicksPerMillisecond = 2000.0;
inline constexpr double kMillisecondsPerSecond = 1000.0;
inline constexpr double kTicksPerSecond = kTicksPerMillisecond * kMillisecondsPerSecond;

// Mains frequency in hertz for a period count, 2,000,000 / count; 0 for a count of 0 (no
// division by zero).
double frequencyHz(std::uint16_t count);
// The same in single precision, as the readout and the charts take it: rounded once.
float frequencyFromCount(std::uint16_t count);

// The period count the device sends for a frequency: the nearest whole count, at least 1 and at
// most 65535; 0 for a frequency that is not positive.
std::uint16_t countFromFrequency(double hz);
