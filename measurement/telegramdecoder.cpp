#include "measurement/telegramdecoder.h"

#include <algorithm>

namespace {

// Whether the bytes could still grow into a telegram (shorter than one, marks in place so far).
bool couldStartTelegram(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 0 || bytes[0] != kTelegramStart)
        return false;
    return size < 4 || bytes[3] == kTelegramEnd;
}

bool isTelegram(const std::uint8_t *bytes)
{
    return bytes[0] == kTelegramStart && bytes[3] == kTelegramEnd && bytes[4] == kCarriageReturn;
}

std::uint16_t countOf(const std::uint8_t *telegram)
{
    return static_cast<std::uint16_t>(telegram[1] | (telegram[2] << 8));
}

} // namespace

std::optional<std::uint16_t> TelegramDecoder::feed(const std::uint8_t *data, std::size_t size,
                                                   std::vector<std::uint16_t> *all)
{
    std::optional<std::uint16_t> last;
    // A window over the kept bytes followed by the chunk; the scan slides one byte at a time
    // until a whole telegram fits, then jumps past it.
    std::array<std::uint8_t, 2 * kTelegramSize> window{};
    std::size_t windowSize = m_pendingSize;
    std::copy_n(m_pending.begin(), m_pendingSize, window.begin());
    m_pendingSize = 0;

    std::size_t next = 0;
    for (;;) {
        while (windowSize < kTelegramSize && next < size)
            window[windowSize++] = data[next++];
        if (windowSize == 0)
            return last;

        std::size_t drop = 0;
        if (windowSize == kTelegramSize && isTelegram(window.data())) {
            last = countOf(window.data());
            if (all)
                all->push_back(*last);
            drop = kTelegramSize;
            m_afterTelegram = true;
        } else if (windowSize == kTelegramSize || !couldStartTelegram(window.data(), windowSize)) {
            // Resynchronise: skip to the next start mark in the window.
            drop = 1;
            while (drop < windowSize && window[drop] != kTelegramStart)
                ++drop;
            const bool lineFeed = m_afterTelegram && window[0] == kLineFeed;
            m_strayBytes += drop - (lineFeed ? 1 : 0);
            m_afterTelegram = false;
        }

        if (drop == 0) {
            // Unfinished telegram and the chunk is used up: keep it for the next chunk.
            std::copy_n(window.begin(), windowSize, m_pending.begin());
            m_pendingSize = windowSize;
            return last;
        }
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(drop),
                  window.begin() + static_cast<std::ptrdiff_t>(windowSize), window.begin());
        windowSize -= drop;
    }
}
