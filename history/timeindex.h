#pragma once

#include <cstdint>

// The stretches of time the history keeps its aggregates in, and the arithmetic that numbers
// them: a second or minute is numbered since the Unix epoch (UTC), rounded down also before it.

inline constexpr std::int64_t kSecondMs = 1000;
inline constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
inline constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;

enum class Resolution { Second, Minute };

constexpr std::int64_t unitMs(Resolution resolution)
{
    return resolution == Resolution::Second ? kSecondMs : kMinuteMs;
}

constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

constexpr std::int64_t floorMod(std::int64_t value, std::int64_t divisor)
{
    return value - floorDiv(value, divisor) * divisor;
}
