/*
 * Builds the bytes the device sends for one period count.
 */
#include "measurement/telegram.h"

namespace {
constexpr unsigned kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;
} // namespace

std::vector<std::uint8_t> encodeTelegram(std::uint16_t count, bool withLineFeed)
{
    // Low byte first: a count of 0x1234 gives 0x41, 0x34, 0x12, 0x45, 0x0D, followed by 0x0A only
    // when withLineFeed is set.
    std::vector<std::uint8_t> bytes{kTelegramStart, static_cast<std::uint8_t>(count & kByteMask),
                                    static_cast<std::uint8_t>(count >> kByteBits), kTelegramEnd,
                                    kCarriageReturn};
    if (withLineFeed)
        bytes.push_back(kLineFeed);
    return bytes;
}
