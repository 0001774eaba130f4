#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The device's telegram: 0x41, the period count's low byte, its high byte, 0x45, 0x0D, and an
// optional 0x0A after it.
inline constexpr std::uint8_t kTelegramStart = 0x41;
inline constexpr std::uint8_t kTelegramEnd = 0x45;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
// Without the optional line feed.
inline constexpr std::size_t kTelegramSize = 5;

// The bytes the device sends for a period count.
std::vector<std::uint8_t> encodeTelegram(std::uint16_t count, bool withLineFeed);
