// Feeds arbitrary bytes in arbitrary chunks to TelegramDecoder and compares every chunk's result
// with a slow scan of the whole stream.
//
// Input: records of one control byte and up to 127 data bytes. The control byte's low seven
// bits give the chunk length (cut short by the end of the input); its top bit resets the decoder
// before the chunk, as a reopened link does.

#include "measurement/telegramdecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr std::uint8_t kResetFlag = 0x80;
constexpr std::uint8_t kLengthMask = 0x7F;
// The reference keeps its own idea of a telegram: A, low, high, E, CR.
constexpr std::size_t kTelegramBytes = 5;

struct Chunk
{
    std::size_t begin = 0; // offset in the stream of its session
    std::size_t end = 0;
    bool resetBefore = false;
};

struct Session
{
    std::vector<std::uint8_t> stream;
    std::vector<Chunk> chunks;
};

std::vector<Session> splitInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<Session> sessions(1);
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(control & kLengthMask, size - at);
        const bool reset = (control & kResetFlag) != 0;
        if (reset && !sessions.back().chunks.empty())
            sessions.emplace_back();
        Session &session = sessions.back();
        const std::size_t begin = session.stream.size();
        session.stream.insert(session.stream.end(), data + at, data + at + length);
        session.chunks.push_back({begin, session.stream.size(), reset});
        at += length;
    }
    return sessions;
}

// Obviously correct framing: at each position either a whole telegram starts there (take it,
// jump past it) or not (move one byte on).
std::vector<std::optional<std::uint16_t>> expectedPerChunk(const Session &session)
{
    const std::vector<std::uint8_t> &s = session.stream;
    // Count of the telegram whose last byte is at each stream offset.
    std::vector<std::optional<std::uint16_t>> endingAt(s.size());
    std::size_t pos = 0;
    while (pos + kTelegramBytes <= s.size()) {
        if (s[pos] == 0x41 && s[pos + 3] == 0x45 && s[pos + 4] == 0x0D) {
            endingAt[pos + 4] = static_cast<std::uint16_t>(s[pos + 1] | (s[pos + 2] << 8));
            pos += kTelegramBytes;
        } else {
            ++pos;
        }
    }
    std::vector<std::optional<std::uint16_t>> expected;
    for (const Chunk &chunk : session.chunks) {
        std::optional<std::uint16_t> last;
        for (std::size_t i = chunk.begin; i < chunk.end; ++i)
            if (endingAt[i])
                last = endingAt[i];
        expected.push_back(last);
    }
    return expected;
}

[[noreturn]] void mismatch(std::size_t chunkIndex, std::optional<std::uint16_t> expected,
                           std::optional<std::uint16_t> got)
{
    std::fprintf(stderr, "chunk %zu: expected %d, decoder gave %d (-1 is none)\n", chunkIndex,
                 expected ? int{*expected} : -1, got ? int{*got} : -1);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TelegramDecoder decoder;
    std::size_t chunkIndex = 0;
    for (const Session &session : splitInput(data, size)) {
        const auto expected = expectedPerChunk(session);
        for (std::size_t i = 0; i < session.chunks.size(); ++i, ++chunkIndex) {
            const Chunk &chunk = session.chunks[i];
            if (chunk.resetBefore)
                decoder.reset();
            // An empty chunk gets a null pointer, as an empty buffer may have.
            const std::uint8_t *bytes =
                chunk.end > chunk.begin ? session.stream.data() + chunk.begin : nullptr;
            const auto got = decoder.feed(bytes, chunk.end - chunk.begin);
            if (got != expected[i])
                mismatch(chunkIndex, expected[i], got);
            if (decoder.pendingSize() >= kTelegramBytes)
                std::abort();
        }
    }
    return 0;
}
