/*
 * Checks the text a recording writes. Each polled chunk goes through one TelegramDecoder,
 * telegramTimes stamps each completed count, and recordingRow turns it into a line, which is
 * compared with the expected text. A second table checks the UTC timestamp, date and day-number
 * helpers, including the microsecond forms, against fixed instants. Two last tests cover the
 * microsecond row and a history row whose reading is missing. Each parameter row carries its own
 * label through NamedRow and rowName.
 */
#include "measurement/recordingrows.h"
#include "measurement/telegram.h"
#include "measurement/telegramdecoder.h"
#include "measurement/telegramtimes.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 2026-12-16T14:03:07.412Z
constexpr std::int64_t kPollMs = 1'797'429'787'412;

// Joins byte vectors so that a chunk can be written as telegrams and loose bytes in the order they
// arrive; a is taken by value and returned extended.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every telegram built here ends with a line feed, since the second argument is true.
Bytes telegram(std::uint16_t count)
{
    return encodeTelegram(count, true);
}

// One read from the line: the bytes it brought and the host time, in ms since the epoch, at which
// they were read.
struct Poll
{
    Bytes chunk;
    std::int64_t atMs;
};

// rows is the exact text expected from all polls together, one line per completed telegram.
struct RowsCase : NamedRow
{
    std::vector<Poll> polls;
    std::string rows;
};

class RecordedRows : public ::testing::TestWithParam<RowsCase>
{
};

// What the window records: every telegram of each chunk, stamped back from the poll's time.
TEST_P(RecordedRows, AreEveryTelegramAtItsTime)
{
    TelegramDecoder decoder;
    std::string rows;
    for (const Poll &poll : GetParam().polls) {
        std::vector<std::uint16_t> counts;
        // counts receives every telegram this chunk completes, oldest first. A telegram begun in
        // an earlier chunk is finished from bytes the decoder kept, which is why one decoder
        // serves all polls.
        decoder.feed(poll.chunk.data(), poll.chunk.size(), &counts);
        // One time per count, the last one at the poll's time, so in ThreeInOneChunk the rows fall
        // at .372, .392 and .412.
        const std::vector<std::int64_t> times = telegramTimes(poll.atMs, counts);
        // Keeps the index loop below from reading past the end of times.
        ASSERT_EQ(times.size(), counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i)
            rows += recordingRow(times[i], counts[i]);
    }
    EXPECT_EQ(rows, GetParam().rows);
}

// The frequencies equal 2,000,000 divided by the count, e.g. 2,000,000 / 40013 = 49.983755, and
// 40000 gives 50 Hz, a 20 ms period. In SplitInsideATelegram the first chunk ends with two bytes
// of the second telegram. In CountBytesLfAndCr the low count bytes are a line feed and a carriage
// return (39946 and 39949), and they still decode as counts.
INSTANTIATE_TEST_SUITE_P(
    Recording, RecordedRows,
    ::testing::Values(
        RowsCase{"OneTelegram",
                 {{telegram(40013), kPollMs}},
                 "2026-12-16T14:03:07.412Z,40013,49.983755\n"},
        // Each earlier telegram is one period (its successor's count) earlier.
        RowsCase{"ThreeInOneChunk",
                 {{telegram(40000) + telegram(39990) + telegram(40010), kPollMs}},
                 "2026-12-16T14:03:07.372Z,40000,50.000000\n"
                 "2026-12-16T14:03:07.392Z,39990,50.012503\n"
                 "2026-12-16T14:03:07.412Z,40010,49.987503\n"},
        // The telegram completed by the second poll belongs to that poll.
        RowsCase{"SplitInsideATelegram",
                 {{telegram(40000) + Bytes{0x41, 0x40}, kPollMs},
                  {Bytes{0x9C, 0x45, 0x0D, 0x0A}, kPollMs + 50}},
                 "2026-12-16T14:03:07.412Z,40000,50.000000\n"
                 "2026-12-16T14:03:07.462Z,40000,50.000000\n"},
        RowsCase{"CountBytesLfAndCr",
                 {{telegram(0x9C0A) + telegram(0x9C0D), kPollMs}},
                 "2026-12-16T14:03:07.392Z,39946,50.067591\n"
                 "2026-12-16T14:03:07.412Z,39949,50.063831\n"},
        // A count of 0 is recorded as it came, with frequency 0, and measures no period.
        RowsCase{"CountZero",
                 {{telegram(40000) + telegram(0), kPollMs}},
                 "2026-12-16T14:03:07.412Z,40000,50.000000\n"
                 "2026-12-16T14:03:07.412Z,0,0.000000\n"},
        RowsCase{"GarbageIsNoRow",
                 {{Bytes{0x41, 0x45, 0x0D, 0xFF} + telegram(40000), kPollMs}},
                 "2026-12-16T14:03:07.412Z,40000,50.000000\n"},
        RowsCase{"NoTelegramNoRow", {{Bytes{0x00, 0x41}, kPollMs}}, ""}),
    rowName);

// ms is milliseconds since the epoch and is negative before it; text is the expected UTC timestamp
// with three fractional digits.
struct TimestampCase : NamedRow
{
    std::int64_t ms;
    const char *text;
};

class Timestamp : public ::testing::TestWithParam<TimestampCase>
{
};

TEST_P(Timestamp, IsUtcWithMilliseconds)
{
    EXPECT_EQ(utcTimestamp(GetParam().ms), GetParam().text);
    // The date is the first ten characters of the timestamp.
    EXPECT_EQ(utcDate(GetParam().ms), std::string(GetParam().text).substr(0, 10));
    // The day's number turns exactly where its text does, before the epoch too.
    const std::int64_t before = GetParam().ms - 1;
    // For Epoch, before is -1 ms and lies on the previous day, so both the numbers and the dates
    // differ. For BeforeTheEpoch, -1 and -2 ms share a day, so neither differs.
    EXPECT_EQ(utcDayNumber(GetParam().ms) == utcDayNumber(before),
              utcDate(GetParam().ms) == utcDate(before));
    // The day number never falls as time goes forward, not even across the epoch.
    EXPECT_LE(utcDayNumber(before), utcDayNumber(GetParam().ms));
    // With microseconds: the same text with three more digits, the last microsecond before it
    // the same as the millisecond before with 999.
    const std::string text = GetParam().text;
    // The first 23 characters run up to the milliseconds; a whole number of ms, given in µs, ends
    // in 000.
    EXPECT_EQ(utcTimestampUs(GetParam().ms * 1000), text.substr(0, 23) + "000Z");
    EXPECT_EQ(utcTimestampUs(GetParam().ms * 1000 - 1),
              utcTimestamp(before).substr(0, 23) + "999Z");
}

TEST(RecordingRow, CarriesMicroseconds)
{
    // 1'797'429'787'412'345 µs is kPollMs plus 345 µs, so this row is OneTelegram's row with six
    // fractional digits.
    EXPECT_EQ(recordingRowUs(1'797'429'787'412'345, 40013),
              "2026-12-16T14:03:07.412345Z,40013,49.983755\n");
}

// LastMillisecondOfADay and NextDay are 1 ms apart across midnight, so the day number must change
// between them.
INSTANTIATE_TEST_SUITE_P(
    Recording, Timestamp,
    ::testing::Values(TimestampCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
                      TimestampCase{"LastMillisecondOfADay", 1'797'465'599'999,
                                    "2026-12-16T23:59:59.999Z"},
                      TimestampCase{"NextDay", 1'797'465'600'000, "2026-12-17T00:00:00.000Z"},
                      TimestampCase{"LeapDay", 1'709'164'800'001, "2024-02-29T00:00:00.001Z"},
                      TimestampCase{"BeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"}),
    rowName);

TEST(HistoryRow, LeavesAMissingReadingEmpty)
{
    // The frequency is written with six decimals, so 49.9837552 shows as 49.983755.
    EXPECT_EQ(historyRow(kPollMs, 49.9837552), "2026-12-16T14:03:07.412Z,49.983755\n");
    // A NaN reading leaves the field after the comma empty.
    EXPECT_EQ(historyRow(kPollMs, std::nan("")), "2026-12-16T14:03:07.412Z,\n");
}

} // namespace
