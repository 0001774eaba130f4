/*
 * Checks the alarm detector against streams built from pieces of constant frequency. Each piece
 * becomes one telegram every 20 ms, and a silent piece sends nothing but still moves the clock on.
 * Every row lists the events it expects, with times as offsets from the stream's start and
 * extremes as the device reports them. The test moves these onto the stream's day and compares
 * them with the detector's output twice: once with the whole stream fed at once and once telegram
 * by telegram. Both paths must give the same events in the same order. Two plain tests cover
 * ending an event from the caller's clock alone, and telegrams that measure nothing or arrive
 * late.
 */
#include "history/alarmdetector.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "tests/support/namedrow.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using streams::kDayStartMs;
using Kind = AlarmEvent::Kind;

// The device's rate at 50 Hz; a stream here keeps it whatever the frequency, so the times of
// its events are whole multiples of it.
constexpr std::int64_t kStepMs = 20;
// A piece of this frequency sends nothing.
constexpr double kSilence = 0.0;
// Positions in defaultAlarmLevels(), used as indices both for Expected::level and for looking up
// the level's name.
constexpr std::size_t kBand = 0;
constexpr std::size_t kAlarm = 1;
constexpr std::size_t kLoadShedding = 2;

// Pieces follow each other without overlap, so each one starts where the previous one ended.
struct Piece
{
    std::int64_t durationMs;
    double hz;
};

// Concatenates the lists in the order given, so a chatter run can sit between plain pieces.
std::vector<Piece> join(std::vector<std::vector<Piece>> parts)
{
    std::vector<Piece> all;
    for (const std::vector<Piece> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Back and forth between two frequencies, each held for holdMs, for durationMs.
std::vector<Piece> chatter(double a, double b, std::int64_t holdMs, std::int64_t durationMs)
{
    std::vector<Piece> pieces;
    // The step index t / holdMs picks a on even steps and b on odd ones. With holdMs 100 and
    // durationMs 5000 that gives 50 pieces, 25 of each, starting with a. A duration that is not a
    // multiple of holdMs still ends with a full-length piece.
    for (std::int64_t t = 0; t < durationMs; t += holdMs)
        pieces.push_back({holdMs, (t / holdMs) % 2 == 0 ? a : b});
    return pieces;
}

// A 3000 ms piece gives 150 readings at 0, 20, …, 2980 ms from its own start. A silent piece adds
// no readings, but startMs still advances past it, so the next piece leaves a hole in the times.
std::vector<Reading> stream(const std::vector<Piece> &pieces)
{
    std::vector<Reading> readings;
    std::int64_t startMs = 0;
    for (const Piece &piece : pieces) {
        if (piece.hz != kSilence) {
            for (std::int64_t t = startMs; t < startMs + piece.durationMs; t += kStepMs)
                readings.push_back(Reading::fromMs(kDayStartMs + t, countFromFrequency(piece.hz)));
        }
        startMs += piece.durationMs;
    }
    return readings;
}

// The frequency the device reports for one near it.
double sent(double hz)
{
    // Rounds through the device's count, so that an expected extreme equals the quantised value
    // the detector actually sees rather than the decimal written in the row.
    return frequencyHz(countFromFrequency(hz));
}

// An event by its times from the stream's start and the frequency of its extreme.
struct Expected
{
    Kind kind;
    std::size_t level;
    AlarmSide side;
    std::int64_t startMs;
    std::int64_t endMs;
    bool endKnown;
    double extremeHz;
    std::int64_t extremeAtMs;
};

// Unless a row overrides them, levels and gap default to the detector's own, so most rows test the
// stock configuration.
struct AlarmCase : NamedRow
{
    std::vector<Piece> pieces;
    std::vector<Expected> events;
    std::vector<AlarmLevel> levels = defaultAlarmLevels();
    std::int64_t gapMs = AlarmDetector::kDefaultGapMs;
};

class AlarmEvents : public ::testing::TestWithParam<AlarmCase>
{
};

// A row whose stream never stays outside long enough expects no events at all; an Ended event
// repeats its Started event's start and extreme unless a later reading went further out.
TEST_P(AlarmEvents, AreTheStretchesOutsideThatLastedWithTheirExtremes)
{
    const AlarmCase &row = GetParam();
    std::vector<AlarmEvent> expected;
    for (const Expected &e : row.events) {
        AlarmEvent event;
        event.kind = e.kind;
        event.level = e.level;
        // The name comes from the row's own levels, so a row that passes only immediateLevel
        // expects that level's name at index 0.
        event.levelName = row.levels.at(e.level).name;
        event.side = e.side;
        event.startMs = kDayStartMs + e.startMs;
        event.endMs = kDayStartMs + e.endMs;
        event.endKnown = e.endKnown;
        event.extremeHz = sent(e.extremeHz);
        event.extremeTimeMs = kDayStartMs + e.extremeAtMs;
        expected.push_back(event);
    }
    const std::vector<Reading> readings = stream(row.pieces);

    // Feeding the whole span at once and feeding one reading at a time must agree, including the
    // order of several events raised by a single telegram.
    AlarmDetector atOnce(row.levels, row.gapMs);
    EXPECT_EQ(atOnce.feed(readings), expected);

    AlarmDetector oneByOne(row.levels, row.gapMs);
    std::vector<AlarmEvent> events;
    for (const Reading &reading : readings) {
        const std::vector<AlarmEvent> more = oneByOne.feed(reading);
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(events, expected);
}

AlarmLevel immediateLevel()
{
    // The level has a low limit only and no minimum duration, so the first telegram below 49.9 Hz
    // starts an event at once.
    return {"Sofort", 49.9, std::nullopt, 0, kAlarmHysteresisHz};
}

// With the band's 49.8 Hz limit, 2000 ms minimum and 0.01 Hz hysteresis: a dip starting at 1000 is
// reported Started at 3000 and Ended at 4000 when 50 Hz returns. At 49.805 the reading is still
// outside, because it must reach 49.81 to count as back inside. GapEnds: the last telegram is at
// 2980, and after the long silence the Ended event carries 2980 with endKnown false. The later
// 1000 ms of dip is too short for a new event.
INSTANTIATE_TEST_SUITE_P(
    Alarms, AlarmEvents,
    ::testing::Values(
        AlarmCase{"ShortDipIsNoEvent", {{1000, 50.0}, {1500, 49.75}, {1000, 50.0}}, {}},
        AlarmCase{"DipThatLastsIsOneEvent",
                  {{1000, 50.0}, {3000, 49.75}, {1000, 50.0}},
                  {{Kind::Started, kBand, AlarmSide::Low, 1000, 3000, true, 49.75, 1000},
                   {Kind::Ended, kBand, AlarmSide::Low, 1000, 4000, true, 49.75, 1000}}},
        AlarmCase{"EndsOnlyBackInsideByTheHysteresis",
                  {{1000, 50.0}, {3000, 49.75}, {2000, 49.805}, {1000, 49.82}},
                  {{Kind::Started, kBand, AlarmSide::Low, 1000, 3000, true, 49.75, 1000},
                   {Kind::Ended, kBand, AlarmSide::Low, 1000, 6000, true, 49.75, 1000}}},
        AlarmCase{"ChatterAroundTheLimitIsOneEvent",
                  join({{{1000, 50.0}}, chatter(49.79, 49.805, 100, 5000), {{1000, 50.0}}}),
                  {{Kind::Started, kBand, AlarmSide::Low, 1000, 3000, true, 49.79, 1000},
                   {Kind::Ended, kBand, AlarmSide::Low, 1000, 6000, true, 49.79, 1000}}},
        AlarmCase{"ChatterBackAcrossTheHysteresisNeverLasts",
                  join({{{1000, 50.0}}, chatter(49.79, 49.83, 100, 5000), {{1000, 50.0}}}),
                  {}},
        AlarmCase{
            "ExtremeIsTheLowestAtItsFirstTime",
            {{1000, 50.0}, {1000, 49.7}, {500, 49.6}, {1500, 49.7}, {500, 49.6}, {1000, 50.0}},
            {{Kind::Started, kBand, AlarmSide::Low, 1000, 3000, true, 49.6, 2000},
             {Kind::Ended, kBand, AlarmSide::Low, 1000, 4500, true, 49.6, 2000}}},
        AlarmCase{"AboveTheBand",
                  {{500, 50.0}, {3000, 50.25}, {500, 50.3}, {500, 50.0}},
                  {{Kind::Started, kBand, AlarmSide::High, 500, 2500, true, 50.25, 500},
                   {Kind::Ended, kBand, AlarmSide::High, 500, 4000, true, 50.3, 3500}}},
        AlarmCase{"HighSideEndsOnlyBackInsideByTheHysteresis",
                  {{3000, 50.25}, {1000, 50.195}, {500, 50.18}},
                  {{Kind::Started, kBand, AlarmSide::High, 0, 2000, true, 50.25, 0},
                   {Kind::Ended, kBand, AlarmSide::High, 0, 4000, true, 50.25, 0}}},
        AlarmCase{"AlarmNeedsHalfASecond", {{1000, 50.0}, {400, 49.1}, {1000, 50.0}}, {}},
        AlarmCase{"AlarmOfHalfASecondOrMore",
                  {{1000, 50.0}, {600, 49.1}, {1000, 50.0}},
                  {{Kind::Started, kAlarm, AlarmSide::Low, 1000, 1500, true, 49.1, 1000},
                   {Kind::Ended, kAlarm, AlarmSide::Low, 1000, 1600, true, 49.1, 1000}}},
        AlarmCase{"LoadSheddingIsAlsoAnAlarmAndOutOfBand",
                  {{1000, 50.0}, {3000, 48.9}, {1000, 50.0}},
                  {{Kind::Started, kAlarm, AlarmSide::Low, 1000, 1500, true, 48.9, 1000},
                   {Kind::Started, kLoadShedding, AlarmSide::Low, 1000, 1500, true, 48.9, 1000},
                   {Kind::Started, kBand, AlarmSide::Low, 1000, 3000, true, 48.9, 1000},
                   {Kind::Ended, kBand, AlarmSide::Low, 1000, 4000, true, 48.9, 1000},
                   {Kind::Ended, kAlarm, AlarmSide::Low, 1000, 4000, true, 48.9, 1000},
                   {Kind::Ended, kLoadShedding, AlarmSide::Low, 1000, 4000, true, 48.9, 1000}}},
        AlarmCase{"FromBelowToAboveEndsOneSideAndBeginsTheOther",
                  {{3000, 49.75}, {3000, 50.25}, {500, 50.0}},
                  {{Kind::Started, kBand, AlarmSide::Low, 0, 2000, true, 49.75, 0},
                   {Kind::Ended, kBand, AlarmSide::Low, 0, 3000, true, 49.75, 0},
                   {Kind::Started, kBand, AlarmSide::High, 3000, 5000, true, 50.25, 3000},
                   {Kind::Ended, kBand, AlarmSide::High, 3000, 6000, true, 50.25, 3000}}},
        AlarmCase{"GapEndsTheEventWithItsEndUnknown",
                  {{3000, 49.75}, {5000, kSilence}, {1000, 49.75}, {500, 50.0}},
                  {{Kind::Started, kBand, AlarmSide::Low, 0, 2000, true, 49.75, 0},
                   {Kind::Ended, kBand, AlarmSide::Low, 0, 3000 - kStepMs, false, 49.75, 0}}},
        AlarmCase{"SilenceShorterThanTheGapKeepsTheStretch",
                  {{1500, 49.75}, {1500, kSilence}, {1500, 49.75}, {500, 50.0}},
                  {{Kind::Started, kBand, AlarmSide::Low, 0, 3000, true, 49.75, 0},
                   {Kind::Ended, kBand, AlarmSide::Low, 0, 4500, true, 49.75, 0}}},
        AlarmCase{"GapIsConfigurable",
                  {{1500, 49.75}, {1500, kSilence}, {1500, 49.75}, {500, 50.0}},
                  {},
                  defaultAlarmLevels(),
                  1000},
        AlarmCase{"NoMinimumDurationStartsAtOnce",
                  {{100, 50.0}, {20, 49.85}, {100, 49.95}},
                  {{Kind::Started, 0, AlarmSide::Low, 100, 100, true, 49.85, 100},
                   {Kind::Ended, 0, AlarmSide::Low, 100, 120, true, 49.85, 100}},
                  {immediateLevel()}}),
    rowName);

// While no telegram comes at all, only the caller's clock can end what is open.
TEST(AlarmDetector, SilenceUpToNowEndsTheEventOnceItExceedsTheGap)
{
    AlarmDetector detector;
    const std::vector<Reading> readings = stream({{3000, 49.75}});
    // 3000 ms at 49.75 Hz raises only the band's Started event; an Ended event needs a reading
    // back inside or a gap.
    ASSERT_EQ(detector.feed(readings).size(), 1u);
    const std::int64_t lastMs = readings.back().timeMs();
    // A silence of exactly the gap is not yet enough; the gap must be exceeded by at least one
    // millisecond.
    EXPECT_TRUE(detector.checkGap(lastMs + AlarmDetector::kDefaultGapMs).empty());
    const std::vector<AlarmEvent> ended =
        detector.checkGap(lastMs + AlarmDetector::kDefaultGapMs + 1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, Kind::Ended);
    EXPECT_FALSE(ended[0].endKnown);
    // The end is the last telegram seen, not the clock value passed in, so the duration covers
    // only what was measured.
    EXPECT_EQ(ended[0].endMs, lastMs);
    EXPECT_EQ(ended[0].durationMs(), lastMs - readings.front().timeMs());
    // Once the stretch has ended, later clock checks report nothing more for it.
    EXPECT_TRUE(detector.checkGap(lastMs + 10 * AlarmDetector::kDefaultGapMs).empty());
    // After the silence the stretch outside begins afresh.
    EXPECT_TRUE(detector.feed(Reading::fromMs(lastMs + 10'000, countFromFrequency(49.75))).empty());
}

// A count of 0 measures nothing, and a telegram from before the last one is passed over: neither
// ends a stretch outside.
TEST(AlarmDetector, TelegramsThatMeasureNothingOrComeLateChangeNothing)
{
    // Uses only immediateLevel, so one telegram at 49.8 Hz starts an event.
    AlarmDetector detector({immediateLevel()});
    const std::int64_t t = kDayStartMs;
    const std::vector<AlarmEvent> started =
        detector.feed(Reading::fromMs(t, countFromFrequency(49.8)));
    ASSERT_EQ(started.size(), 1u);
    // A count of 0 is passed over as a measurement, so it does not take the stretch back inside.
    EXPECT_TRUE(detector.feed(Reading::fromMs(t + 20, 0)).empty());
    // This telegram is older than the last one, so its 50 Hz is ignored and the event stays open.
    EXPECT_TRUE(detector.feed(Reading::fromMs(t - 20, countFromFrequency(50.0))).empty());
    const std::vector<AlarmEvent> ended =
        detector.feed(Reading::fromMs(t + 40, countFromFrequency(50.0)));
    ASSERT_EQ(ended.size(), 1u);
    // The end is the first in-order telegram back inside, 40 ms after the start.
    EXPECT_EQ(ended[0].endMs, t + 40);
}

} // namespace
