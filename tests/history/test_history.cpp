/*
 * Checks that History keeps per-second and per-minute aggregates of its readings, against
 * oracle::keptStretches and against History itself. Readings go in through add, singly or as a
 * batch, or arrive by merge. They come back out through aggregates as an AggregateSeries, whose
 * slots must hold exactly what the oracle computes for the stretches still kept. Each test builds
 * its own History, so no state passes between rows. Further tests tie keptFromMs and keptToMs to
 * the newest reading and firstDataMs to the oldest non-empty kept slot. They also fix memoryBytes
 * at construction and check that allocatedBytes starts at zero, stays small for little data and
 * returns to zero after clear.
 */
#include "history/history.h"
#include "tests/history/oracle.h"
#include "tests/support/namedrow.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using streams::kDayStartMs;

// Equal to the seconds ring's length, so rows that shift a reading by kDayS land it exactly at the
// edge of what the seconds ring keeps.
constexpr std::int64_t kDayS = History::kSecondsKept;
// The count given to readings whose value is not what a row tests; rows that probe min and max use
// counts just above and below it.
constexpr std::uint16_t kFifty = 40000;
// A few MB at most, whatever came in.
constexpr std::size_t kMemoryBudgetBytes = 6u << 20;
// The sums of a few thousand telegrams, added in another order.
constexpr double kSumTolerance = 1e-6;
// Looser than kSumTolerance because squared values are far larger, so reordering their addition
// leaves larger absolute rounding differences.
constexpr double kSquaresTolerance = 1e-4;

// Places a reading a whole number of seconds plus ms after kDayStartMs; at(1, 0, 500) is 1.5 s in
// with count 0, and negative seconds fall before the day start.
Reading at(std::int64_t seconds, std::uint16_t count, std::int64_t ms = 0)
{
    return Reading::fromMs(kDayStartMs + seconds * kSecondMs + ms, count);
}

// Readings are fed in the order listed, not sorted, so rows can put late telegrams after newer
// ones; the query covers [fromMs, toMs) at the given resolution.
struct KeptCase : NamedRow
{
    std::vector<Reading> readings;
    Resolution resolution;
    std::int64_t fromMs;
    std::int64_t toMs;
};

class KeptAggregates : public ::testing::TestWithParam<KeptCase>
{
};

// Whether fed at once or one telegram at a time, each second (minute) holds what the
// telegrams in it measured, the ones the ring still keeps, and nothing else.
TEST_P(KeptAggregates, AreThoseOfTheTelegramsInEachStretch)
{
    const KeptCase &row = GetParam();
    // The slot width in ms: one second or one minute.
    const std::int64_t unit = unitMs(row.resolution);
    const std::int64_t capacity =
        row.resolution == Resolution::Second ? History::kSecondsKept : History::kMinutesKept;
    // Maps each stretch index the oracle considers still kept to its expected count, min, max, sum
    // and sum of squares; an index missing from the map must come back as an empty slot.
    const auto expected = oracle::keptStretches(row.readings, unit, capacity);
    // end rounds toMs up and first rounds fromMs down, so a range cutting into a stretch takes it
    // whole. The range is then clipped to the ring's length behind end. BeforeTheEpoch gives end =
    // -floorDiv(-1000, 1000) = 1 and first = max(-3, 1 - capacity) = -3, so four slots start at
    // -3000 ms.
    const std::int64_t end = -oracle::floorDiv(-row.toMs, unit);
    const std::int64_t first = std::max(oracle::floorDiv(row.fromMs, unit), end - capacity);

    // Batch add and per-reading add must give identical series; each pass starts from a fresh
    // History.
    for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "one by one" : "at once");
        History history;
        if (oneByOne) {
            for (const Reading &reading : row.readings)
                history.add(reading);
        } else {
            history.add(row.readings);
        }
        const AggregateSeries series = history.aggregates(row.resolution, row.fromMs, row.toMs);
        EXPECT_EQ(series.stepMs, unit);
        EXPECT_EQ(series.startMs, first * unit);
        // Clamped at zero, so a range whose rounded start lies at or past its end yields no slots
        // rather than a negative size.
        ASSERT_EQ(series.slots.size(),
                  static_cast<std::size_t>(std::max<std::int64_t>(end - first, 0)));
        for (std::size_t slot = 0; slot < series.slots.size(); ++slot) {
            const std::int64_t index = first + static_cast<std::int64_t>(slot);
            // Named only when it fails: a day has 86,400 slots.
            const auto where = [&] {
                // Gives the stretch's number counted from kDayStartMs, negative for stretches
                // before it.
                return (index * unit - kDayStartMs) / unit;
            };
            const Aggregate &got = series.slots[slot];
            const auto want = expected.find(index);
            if (want == expected.end()) {
                EXPECT_TRUE(got.empty()) << "stretch " << where();
                continue;
            }
            // Count, min and max must match exactly; only the floating sums get tolerances.
            EXPECT_EQ(got.count(), want->second.count) << "stretch " << where();
            EXPECT_EQ(got.min(), want->second.min) << "stretch " << where();
            EXPECT_EQ(got.max(), want->second.max) << "stretch " << where();
            EXPECT_NEAR(got.sum(), want->second.sum, kSumTolerance) << "stretch " << where();
            EXPECT_NEAR(got.sumSquares(), want->second.sumSquares, kSquaresTolerance)
                << "stretch " << where();
        }
    }
}

// Every expected value comes from the oracle, so a row fixes only its inputs and range. The late,
// older-than-a-day and far-ahead rows feed readings out of order or across the ring's edge.
INSTANTIATE_TEST_SUITE_P(
    History, KeptAggregates,
    ::testing::Values(
        KeptCase{"TelegramsOfOneSecond",
                 streams::telegrams(kDayStartMs, {streams::sine(1.0, 50.0, 0.05, 0.3)}),
                 Resolution::Second, kDayStartMs, kDayStartMs + kSecondMs},
        KeptCase{"GapStaysEmpty",
                 streams::telegrams(kDayStartMs, {streams::constant(3.0, 49.97), streams::gap(3.0),
                                                  streams::constant(2.0, 50.02)}),
                 Resolution::Second, kDayStartMs, kDayStartMs + 10 * kSecondMs},
        KeptCase{"CountZeroMeasuresNothing",
                 {at(0, 0), at(1, kFifty), at(1, 0, 500), at(1, 39990, 900), at(2, 0)},
                 Resolution::Second,
                 kDayStartMs,
                 kDayStartMs + 3 * kSecondMs},
        KeptCase{"RangeInsideSecondsTakesThemWhole",
                 streams::telegrams(kDayStartMs, {streams::sine(6.0, 50.0, 0.1, 2.0)}),
                 Resolution::Second, kDayStartMs + 1500, kDayStartMs + 4500},
        KeptCase{"BeforeTheEpoch",
                 {Reading::fromMs(-2500, 40100), Reading::fromMs(-1000, 39900),
                  Reading::fromMs(-999, kFifty), Reading::fromMs(-1, 40010),
                  Reading::fromMs(0, 39990)},
                 Resolution::Second,
                 -3000,
                 1000},
        KeptCase{"LateTelegramLandsInItsSecond",
                 {at(0, kFifty), at(5, 40020), at(2, 39980), at(5, 40030, 10)},
                 Resolution::Second,
                 kDayStartMs,
                 kDayStartMs + 6 * kSecondMs},
        KeptCase{"OlderThanADayIsLeftOut",
                 {at(0, kFifty), at(10, 40020), at(kDayS + 5, 39980), at(3, 40040),
                  at(kDayS + 6, 40010)},
                 Resolution::Second,
                 kDayStartMs,
                 kDayStartMs + (kDayS + 7) * kSecondMs},
        KeptCase{"ExactlyADayOlderIsLeftOut",
                 {at(0, kFifty), at(kDayS, 40020), at(0, 39980, 500), at(1, 40040)},
                 Resolution::Second,
                 kDayStartMs + (kDayS - 5) * kSecondMs,
                 kDayStartMs + (kDayS + 1) * kSecondMs},
        KeptCase{"FarAheadEmptiesTheRing",
                 {at(0, kFifty), at(10, 40020), at(3 * kDayS, 39980)},
                 Resolution::Second,
                 kDayStartMs + (2 * kDayS + 10) * kSecondMs,
                 kDayStartMs + (3 * kDayS + 1) * kSecondMs},
        KeptCase{"RangeLongerThanTheRingGivesItsLatest",
                 {at(-5, 40100), at(0, kFifty), at(kDayS - 1, 39900), at(kDayS + 2, 40010)},
                 Resolution::Second,
                 kDayStartMs - kDayS *kSecondMs,
                 kDayStartMs + (kDayS + 3) * kSecondMs},
        KeptCase{
            "MinutesOfTheStream",
            streams::telegrams(kDayStartMs, {streams::sine(150.0, 50.0, 0.1, 40.0),
                                             streams::gap(70.0), streams::constant(30.0, 49.95)}),
            Resolution::Minute, kDayStartMs - kMinuteMs, kDayStartMs + 6 * kMinuteMs},
        KeptCase{"MinutesOlderThanNinetyDaysAreLeftOut",
                 {at(0, kFifty), at(kDayS, 40020), at(91 * kDayS, 39980)},
                 Resolution::Minute,
                 kDayStartMs,
                 kDayStartMs + (91 * kDayS + 60) * kSecondMs}),
    rowName);

// Each inner vector is passed whole to add; with clearBeforeLast set, clear runs just before the
// final batch, so only that batch should be visible.
struct FirstDataCase : NamedRow
{
    std::vector<std::vector<Reading>> batches; // added in turn
    bool clearBeforeLast;
};

class FirstData : public ::testing::TestWithParam<FirstDataCase>
{
};

// The first stretch holding a telegram, against a plain look at every stretch the ring keeps.
TEST_P(FirstData, IsTheOldestKeptStretchWithATelegram)
{
    History history;
    const auto &batches = GetParam().batches;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (GetParam().clearBeforeLast && i + 1 == batches.size())
            history.clear();
        history.add(batches[i]);
    }
    for (const Resolution resolution : {Resolution::Second, Resolution::Minute}) {
        const AggregateSeries kept = history.aggregates(
            resolution, history.keptFromMs(resolution), history.keptToMs(resolution));
        // If no kept slot holds data, firstDataMs is expected to equal keptToMs.
        std::int64_t expected = history.keptToMs(resolution);
        // Scans the whole kept window for the first non-empty slot, the plain answer that
        // firstDataMs must match.
        for (std::size_t slot = 0; slot < kept.slots.size(); ++slot)
            if (!kept.slots[slot].empty()) {
                expected = kept.slotStartMs(slot);
                break;
            }
        EXPECT_EQ(history.firstDataMs(resolution), expected)
            << (resolution == Resolution::Second ? "seconds" : "minutes");
    }
}

// In TheRingMovedPastTheFirst the newest reading ends at second kDayS + 1801, so the seconds ring
// keeps from second 1801. It has dropped the reading at 0, leaving 3600 first, while the minutes
// ring still holds both.
INSTANTIATE_TEST_SUITE_P(
    History, FirstData,
    ::testing::Values(
        FirstDataCase{"AFewSeconds", {{at(5, kFifty), at(6, kFifty), at(9, kFifty)}}, false},
        FirstDataCase{"ALateOneBeforeTheFirst", {{at(100, kFifty)}, {at(40, kFifty)}}, false},
        FirstDataCase{"TheRingMovedPastTheFirst",
                      {{at(0, kFifty), at(3600, kFifty)}, {at(kDayS + 1800, kFifty)}},
                      false},
        FirstDataCase{"TheRingMovedPastAllOfIt",
                      {{at(0, kFifty)}, {at(3 * kDayS, kFifty)}},
                      false},
        FirstDataCase{"AfterAClear", {{at(0, kFifty)}, {at(500, kFifty)}}, true}),
    rowName);

// An empty history has a zero-width kept window, yet aggregates still returns one empty slot per
// unit asked for, and none for an empty range.
TEST(History, EmptyKeepsNothing)
{
    const History history;
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.keptFromMs(Resolution::Second), history.keptToMs(Resolution::Second));
    const AggregateSeries series =
        history.aggregates(Resolution::Second, kDayStartMs, kDayStartMs + 5 * kSecondMs);
    ASSERT_EQ(series.slots.size(), 5u);
    for (const Aggregate &slot : series.slots)
        EXPECT_TRUE(slot.empty());
    EXPECT_TRUE(history.aggregates(Resolution::Second, kDayStartMs, kDayStartMs).slots.empty());
}

TEST(History, KeepsADayOfSecondsAndNinetyDaysOfMinutesUpToTheNewest)
{
    History history;
    history.add(at(0, kFifty));
    // The newest reading sits 999 ms into its second, so keptToMs is the end of that second, not
    // the reading's own time.
    history.add(at(2 * kDayS, kFifty, 999));
    const std::int64_t endMs = kDayStartMs + (2 * kDayS + 1) * kSecondMs;
    EXPECT_EQ(history.keptToMs(Resolution::Second), endMs);
    EXPECT_EQ(history.keptToMs(Resolution::Minute) - history.keptFromMs(Resolution::Minute),
              History::kMinutesKept * kMinuteMs);
    EXPECT_EQ(history.keptFromMs(Resolution::Second), endMs - History::kSecondsKept * kSecondMs);
    history.clear();
    EXPECT_TRUE(history.empty());
    // A one-minute range yields exactly one slot, so front() exists even after clear.
    EXPECT_TRUE(history.aggregates(Resolution::Minute, kDayStartMs, kDayStartMs + kMinuteMs)
                    .slots.front()
                    .empty());
}

// The rings are sized once: a day of telegrams adds nothing to them.
TEST(History, StaysWithinAFewMegabytes)
{
    History history;
    const std::size_t before = history.memoryBytes();
    EXPECT_LE(before, kMemoryBudgetBytes);
    // Every seventh second for just over a day, so the seconds ring wraps around while memoryBytes
    // must stay as it was.
    for (std::int64_t second = 0; second < kDayS + 100; second += 7)
        history.add(at(second, kFifty));
    EXPECT_EQ(history.memoryBytes(), before);
    EXPECT_LE(history.allocatedBytes(), before);
}

// Until then it holds the blocks of slots its telegrams fell into: a program that ran for a few
// minutes does not keep a day's memory resident. Emptied, it gives them back.
TEST(History, HoldsOnlyWhatItHasSeen)
{
    History history;
    // A new history allocates nothing; blocks appear only as readings fall into them.
    EXPECT_EQ(history.allocatedBytes(), 0u);
    for (std::int64_t second = 0; second < 10 * 60; ++second)
        history.add(at(second, kFifty));
    EXPECT_GT(history.allocatedBytes(), 0u);
    // Ten minutes of seconds must need at most a tenth of the full footprint.
    EXPECT_LE(history.allocatedBytes(), history.memoryBytes() / 10);
    // Far ahead: what lies more than a ring's length behind goes, and its blocks with it.
    history.add(at(100 * kDayS, kFifty));
    EXPECT_LE(history.allocatedBytes(), history.memoryBytes() / 10);
    // The reading at day start lies far behind the newest one, so its slot must read as a default
    // Aggregate.
    EXPECT_EQ(
        history.aggregates(Resolution::Second, kDayStartMs, kDayStartMs + kSecondMs).slots.front(),
        Aggregate());
    history.clear();
    EXPECT_EQ(history.allocatedBytes(), 0u);
}

// Two histories merged hold what one fed with both streams would.
TEST(History, MergedIsAsIfFedBoth)
{
    const std::int64_t startMs = streams::kDayStartMs;
    const std::vector<Reading> first =
        streams::telegrams(startMs, {streams::constant(90, 49.9), streams::gap(30)});
    // The second stream starts 60 s in, so its first 30 s overlap the tail of the first stream's
    // 90 s of data.
    const std::vector<Reading> second = streams::telegrams(
        startMs + 60 * kSecondMs, {streams::constant(120, 50.1), streams::constant(5, 50.0)});
    History merged;
    // Merged receives the later stream first and the earlier one by merge, so merge must accept
    // data older than what is already held.
    merged.add(second);
    History other;
    other.add(first);
    merged.merge(other);
    std::vector<Reading> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Stable sort by time keeps equal-time telegrams in feed order, giving the reference history
    // one ordered batch.
    std::stable_sort(both.begin(), both.end(),
                     [](const Reading &a, const Reading &b) { return a.timeUs < b.timeUs; });
    History expected;
    expected.add(both);
    for (const Resolution resolution : {Resolution::Second, Resolution::Minute}) {
        const auto got = merged.aggregates(resolution, startMs, startMs + 10 * kMinuteMs).slots;
        const auto want = expected.aggregates(resolution, startMs, startMs + 10 * kMinuteMs).slots;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The sums are added in another order, so they agree to rounding.
            EXPECT_EQ(got[i].count(), want[i].count()) << i;
            EXPECT_EQ(got[i].min(), want[i].min()) << i;
            EXPECT_EQ(got[i].max(), want[i].max()) << i;
            // The tolerance is relative to the expected sum, so an empty slot, whose sum is 0,
            // must match exactly.
            EXPECT_NEAR(got[i].sum(), want[i].sum(), 1e-9 * want[i].sum()) << i;
        }
    }
}

} // namespace
