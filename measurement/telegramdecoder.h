#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measurement/telegram.h"

// Picks the device's telegrams (telegram.h) out of the byte stream; the optional 0x0A after one
// is skipped like any other byte between telegrams. The count bytes may take any value, so 0x0A
// and 0x0D inside them are ordinary data.
class TelegramDecoder
{
public:
    // Feeds one receive chunk. Returns the count of the last telegram completed within it, or
    // nothing when the chunk completes none; with `all`, appends the count of every telegram
    // completed within it there, in order. An unfinished telegram at the end of the chunk is
    // kept for the next call.
    std::optional<std::uint16_t> feed(const std::uint8_t *data, std::size_t size,
                                      std::vector<std::uint16_t> *all = nullptr);

    // Forgets a kept unfinished telegram, as when the link is opened anew.
    void reset() { m_pendingSize = 0; }

    std::size_t pendingSize() const { return m_pendingSize; }
    // Bytes skipped so far that belonged to no telegram; the optional line feed right after a
    // telegram is part of it and not counted.
    std::uint64_t strayBytes() const { return m_strayBytes; }

private:
    std::array<std::uint8_t, kTelegramSize - 1> m_pending{};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_strayBytes = 0;
    bool m_afterTelegram = false; // the next byte may be a telegram's line feed
};
