/*
 * Tests TelegramDecoder, which takes serial bytes in chunks of any size and keeps an unfinished
 * telegram between calls. As the cases lay it out, a telegram is 0x41, the count low byte first,
 * 0x45 and 0x0D, with an optional 0x0A; for example 0x41 0x40 0x9C gives 0x9C40, 40000. Count
 * bytes equal to a mark or a line end are still read as count. Further tests cover cuts at every
 * place, a head that fails to continue, reset and the tally of stray bytes.
 */
#include "measurement/telegramdecoder.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns only the count of the last telegram the chunk completed, or nullopt when it completed
// none.
std::optional<std::uint16_t> feed(TelegramDecoder &decoder, const Bytes &chunk)
{
    return decoder.feed(chunk.data(), chunk.size());
}

// Without the flag a telegram here ends at its carriage return, with no line feed after it.
Bytes telegram(std::uint16_t count, bool withLineFeed = false)
{
    return encodeTelegram(count, withLineFeed);
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// count is what feed must return when chunk is given to a fresh decoder.
struct ChunkCase : NamedRow
{
    Bytes chunk;
    std::optional<std::uint16_t> count;
};

class SingleChunk : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(SingleChunk, YieldsTheLastCompleteTelegram)
{
    TelegramDecoder decoder;
    EXPECT_EQ(feed(decoder, GetParam().chunk), GetParam().count);
}

// MarksInsideCount and StartMarkAsCount show that the count bytes are taken by position, not
// searched for marks. The OneBytePayload and ThreeBytePayload cases show that 0x45 must follow
// exactly two count bytes, and MissingCr shows that 0x0D must come after it.
INSTANTIATE_TEST_SUITE_P(
    Chunks, SingleChunk,
    ::testing::Values(
        ChunkCase{"FiftyHertzWithLf", {0x41, 0x40, 0x9C, 0x45, 0x0D, 0x0A}, 40000},
        ChunkCase{"Count40040", {0x41, 0x68, 0x9C, 0x45, 0x0D, 0x0A}, 40040},
        ChunkCase{"WithoutLf", {0x41, 0x36, 0x9C, 0x45, 0x0D}, 39990},
        ChunkCase{"LargestCount", {0x41, 0xFF, 0xFF, 0x45, 0x0D}, 65535},
        ChunkCase{"CountOne", {0x41, 0x01, 0x00, 0x45, 0x0D}, 1},
        ChunkCase{"CountZero", {0x41, 0x00, 0x00, 0x45, 0x0D}, 0},
        ChunkCase{"TwoTelegramsGiveTheSecond", telegram(40000) + telegram(40040), 40040},
        ChunkCase{"UnfinishedSecondIgnored", telegram(40000) + Bytes{0x41, 0x68}, 40000},
        ChunkCase{"LowByteLf", telegram(39946), 39946},
        ChunkCase{"LowByteCr", telegram(39949), 39949},
        ChunkCase{"HighByteLf", telegram(0x0A41), 0x0A41},
        ChunkCase{"HighByteCr", telegram(0x0D10), 0x0D10},
        ChunkCase{"BothCountBytesCrLf", telegram(0x0A0D, true), 0x0A0D},
        ChunkCase{"MarksInsideCount", {0x41, 0x45, 0x45, 0x45, 0x0D}, 0x4545},
        ChunkCase{"StartMarkAsCount", {0x41, 0x41, 0x41, 0x45, 0x0D}, 0x4141},
        ChunkCase{"GarbageBefore", Bytes{0x13, 0x41, 0x99, 0x0D, 0x45} + telegram(40001), 40001},
        ChunkCase{"GarbageAfter", telegram(40001) + Bytes{0xFF, 0x45, 0x0D, 0x0D}, 40001},
        ChunkCase{"FalseStartResyncs", Bytes{0x41, 0x40} + telegram(39990), 39990},
        ChunkCase{"OneBytePayloadIsNoTelegram", {0x41, 0x9C, 0x45, 0x0D}, std::nullopt},
        ChunkCase{
            "ThreeBytePayloadIsNoTelegram", {0x41, 0x40, 0x9C, 0x00, 0x45, 0x0D}, std::nullopt},
        ChunkCase{"MissingCr", {0x41, 0x40, 0x9C, 0x45, 0x0A}, std::nullopt},
        ChunkCase{"Empty", {}, std::nullopt},
        ChunkCase{"OnlyLineEnds", {0x0D, 0x0A, 0x0D, 0x0D}, std::nullopt}),
    rowName);

// The head of a telegram at the end of one chunk is completed by the next, wherever it is cut.
class SplitTelegram : public ::testing::TestWithParam<std::size_t>
{
};

// For every cut the head alone completes nothing. The tail completes the telegram only because the
// decoder kept the head. Cuts 1 to 4 are each place that leaves the carriage return in the tail.
TEST_P(SplitTelegram, IsCompletedByTheNextChunk)
{
    const Bytes whole = telegram(0x9C41, true); // 49.99875 Hz; its tail 41 9C 45 0D misleads
    const std::size_t cut = GetParam();
    TelegramDecoder decoder;
    const Bytes head(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes tail(whole.begin() + static_cast<std::ptrdiff_t>(cut), whole.end());
    EXPECT_EQ(feed(decoder, head), std::nullopt);
    EXPECT_EQ(feed(decoder, tail), 0x9C41);
}

INSTANTIATE_TEST_SUITE_P(EveryCut, SplitTelegram, ::testing::Values(1u, 2u, 3u, 4u));

TEST(TelegramDecoder, SplitOverManyChunksByteByByte)
{
    TelegramDecoder decoder;
    // 39946 and 39949 put a line feed and a carriage return in the low count byte, and the middle
    // telegram carries its own line feed. Fed one byte at a time, the decoder must end no telegram
    // early.
    const Bytes stream = telegram(40000) + telegram(39946, true) + telegram(39949);
    std::vector<std::uint16_t> seen;
    for (std::uint8_t byte : stream)
        if (auto count = decoder.feed(&byte, 1))
            seen.push_back(*count);
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{40000, 39946, 39949}));
}

TEST(TelegramDecoder, ChunkCompletingAHeadAndHoldingAnotherGivesTheLastCompleted)
{
    TelegramDecoder decoder;
    const Bytes first = telegram(40000);
    const Bytes second = telegram(40040);
    EXPECT_EQ(feed(decoder, Bytes(first.begin(), first.begin() + 2)), std::nullopt);
    // This chunk finishes the first telegram, holds all of the second and begins another copy of
    // the first. Only the second, the last one completed, is returned, and three bytes stay kept
    // for the next chunk, which then yields 40000.
    EXPECT_EQ(feed(decoder, Bytes(first.begin() + 2, first.end()) + second +
                                Bytes(first.begin(), first.begin() + 3)),
              40040);
    EXPECT_EQ(feed(decoder, Bytes(first.begin() + 3, first.end())), 40000);
}

TEST(TelegramDecoder, BrokenHeadIsDroppedAndTheStreamResyncs)
{
    TelegramDecoder decoder;
    // All three bytes are kept as a possible head. Once the 0x00 arrives where 0x45 must follow
    // the two count bytes, the head is dropped and the telegram after it decodes on its own,
    // leaving nothing kept.
    EXPECT_EQ(feed(decoder, Bytes{0x41, 0x40, 0x9C}), std::nullopt);
    EXPECT_EQ(decoder.pendingSize(), 3u);
    // The head does not continue as a telegram: it must not be glued to the next one.
    EXPECT_EQ(feed(decoder, Bytes{0x00} + telegram(39990)), 39990);
    EXPECT_EQ(decoder.pendingSize(), 0u);
}

TEST(TelegramDecoder, KeepsNothingButAnUnfinishedTelegram)
{
    TelegramDecoder decoder;
    // Bytes that cannot begin a telegram are not kept.
    EXPECT_EQ(feed(decoder, Bytes{0x13, 0x37, 0x45, 0x0D, 0x0A}), std::nullopt);
    EXPECT_EQ(decoder.pendingSize(), 0u);
    // A head whose fourth byte is 0x46 instead of 0x45 is not kept either.
    EXPECT_EQ(feed(decoder, Bytes{0x41, 0x12, 0x34, 0x46}), std::nullopt);
    EXPECT_EQ(decoder.pendingSize(), 0u);
}

TEST(TelegramDecoder, ResetDropsAKeptHead)
{
    TelegramDecoder decoder;
    const Bytes whole = telegram(40000);
    EXPECT_EQ(feed(decoder, Bytes(whole.begin(), whole.begin() + 3)), std::nullopt);
    decoder.reset();
    // With the head gone, the tail alone completes nothing, yet a whole telegram afterwards still
    // decodes.
    EXPECT_EQ(feed(decoder, Bytes(whole.begin() + 3, whole.end())), std::nullopt);
    EXPECT_EQ(feed(decoder, whole), 40000);
}

struct StrayCase : NamedRow
{
    std::vector<Bytes> chunks;
    // stray is the expected total after every chunk is fed to one decoder.
    std::uint64_t stray;
};

class StrayBytes : public ::testing::TestWithParam<StrayCase>
{
};

// What a station reports as bytes that were no telegram: noise on the line, a wrong rate.
TEST_P(StrayBytes, AreCountedOnceAndTheLineFeedOfATelegramIsNot)
{
    TelegramDecoder decoder;
    // feed's result is ignored here; only strayBytes is checked.
    for (const Bytes &chunk : GetParam().chunks)
        feed(decoder, chunk);
    EXPECT_EQ(decoder.strayBytes(), GetParam().stray);
}

// NoiseBeforeAndBetween counts 0x00 0xFF 0x0A before the first telegram plus 0x0A 0x0D after a
// telegram that already had its line feed, 3 + 2 = 5. BrokenHeadIsStray counts all five bytes of
// the head whose mark is 0x46. A lone 0x0A counts one when no telegram precedes it, but not when
// it follows one, even across chunks.
INSTANTIATE_TEST_SUITE_P(
    TelegramDecoder, StrayBytes,
    ::testing::Values(
        StrayCase{"TelegramsWithAndWithoutLineFeed",
                  {telegram(40000, true) + telegram(40013) + telegram(39990, true)},
                  0},
        StrayCase{"LineFeedInTheNextChunk", {telegram(40000), Bytes{0x0A}, telegram(40000)}, 0},
        StrayCase{
            "NoiseBeforeAndBetween",
            {Bytes{0x00, 0xFF, 0x0A} + telegram(40000, true) + Bytes{0x0A, 0x0D} + telegram(40000)},
            5},
        StrayCase{"BrokenHeadIsStray", {Bytes{0x41, 0x36, 0x9C, 0x46, 0x0D} + telegram(40000)}, 5},
        StrayCase{"LineFeedWithoutATelegramBefore", {Bytes{0x0A} + telegram(40000)}, 1}),
    rowName);

} // namespace
