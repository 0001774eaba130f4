/*
 * Checks the free geometry functions behind the history chart. Time-axis ticks are chosen from a
 * span and a pixel width and placed on a zone's wall clock. Times map to x and back, with zooming,
 * panning and clamping into the data. Value-axis ticks are labelled in a locale, value ranges are
 * fitted around envelope pixels, and alarm events become spans. Every case feeds values built here
 * straight into those functions and compares the results. The parameterised suites take their rows
 * from structs derived from NamedRow and name each case through rowName.
 */
#include "gui/historygeometry.h"
#include "history/eventspans.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every time in these tests is in milliseconds since the epoch, the unit the range and tick
// functions take.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// 2026-12-16T00:00:00Z, a Wednesday; in Berlin 01:00.
constexpr std::int64_t kMidnightUtc = 1'797'379'200'000;
// 2026-10-25T00:00:00Z: Berlin's clocks go from 03:00 back to 02:00 at 01:00 UTC.
constexpr std::int64_t kDstEndDayUtc = 1'792'886'400'000;

// The only non-UTC zone used here. Its offset and its summer-time change let the rows check that
// ticks follow the local wall clock rather than UTC.
QTimeZone berlin()
{
    return QTimeZone(QByteArrayLiteral("Europe/Berlin"));
}

struct TickRow : NamedRow
{
    // Start of the range to tick; the range runs to fromMs + spanMs.
    std::int64_t fromMs;
    std::int64_t spanMs;
    // Plot width in pixels, which together with spanMs decides the step.
    int width;
    bool inBerlin;
    // Expected result of timeTickStepMs for this span and width.
    std::int64_t step;
    // Instant and text of the first tick; the label format differs from row to row.
    std::int64_t firstTickMs;
    const char *firstLabel;
    // Expected number of ticks in [fromMs, fromMs + spanMs).
    std::size_t count;
};

class TimeTicks : public ::testing::TestWithParam<TickRow>
{
};

// Besides the first tick and the count, every tick must lie in the half-open range and come
// strictly after the one before. On the clock-change day two ticks share the local label 02:00, so
// they must still be distinct instants.
TEST_P(TimeTicks, FallOnTheWallClockAndLeaveRoomForTheirLabels)
{
    const TickRow &row = GetParam();
    const TimeRange range{row.fromMs, row.fromMs + row.spanMs};
    const QTimeZone zone = row.inBerlin ? berlin() : QTimeZone::utc();
    EXPECT_EQ(timeTickStepMs(range, row.width), row.step);
    const std::vector<TimeTick> ticks = timeTicks(range, row.width, zone);
    // ASSERT rather than EXPECT, so front() and the loop never run on a list of the wrong size.
    ASSERT_EQ(ticks.size(), row.count);
    EXPECT_EQ(ticks.front().timeMs, row.firstTickMs);
    EXPECT_EQ(ticks.front().label, QString::fromUtf8(row.firstLabel));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i].timeMs, range.fromMs);
        EXPECT_LT(ticks[i].timeMs, range.toMs);
        if (i > 0) {
            EXPECT_GT(ticks[i].timeMs, ticks[i - 1].timeMs);
        }
    }
}

// A row reads: name, start, span, width, Berlin or UTC, step, first tick time and label, count.
// The labels show the rule: a tick on a local day boundary carries the date, and others carry the
// time. Seconds appear in the label only when the step is below a minute. In Week the first local
// midnight falls at kMidnightUtc + kDay - kHour, because Berlin is one hour ahead of UTC then.
INSTANTIATE_TEST_SUITE_P(
    Axis, TimeTicks,
    ::testing::Values(
        // 10 minutes from 00:00:30: a minute is 100 px.
        TickRow{"TenMinutes", kMidnightUtc + 30 * kSecond, 10 * kMinute, 1000, false, kMinute,
                kMidnightUtc + kMinute, "00:01", 10},
        // A minute: 15 s is 250 px, 5 s only 83.
        TickRow{"OneMinute", kMidnightUtc, kMinute, 1000, false, 10 * kSecond, kMidnightUtc,
                "16.12.", 6},
        TickRow{"SecondsGetTheirSeconds", kMidnightUtc + 5 * kSecond, kMinute, 1000, false,
                10 * kSecond, kMidnightUtc + 10 * kSecond, "00:00:10", 6},
        // A day in 1000 px: 2 h is 83 px, 3 h 125.
        TickRow{"DayInUtc", kMidnightUtc, kDay, 1000, false, 3 * kHour, kMidnightUtc, "16.12.", 8},
        // The same day in Berlin: the first tick is 03:00 local, 02:00 UTC.
        TickRow{"DayInBerlin", kMidnightUtc, kDay, 1000, true, 3 * kHour, kMidnightUtc + 2 * kHour,
                "03:00", 8},
        // Across the end of summer time: 02:00 local twice, at 00:00 and 01:00 UTC, then 03:00.
        TickRow{"DayOfTheClockChange", kDstEndDayUtc, 6 * kHour, 1000, true, kHour,
                kDstEndDayUtc, "02:00", 6},
        // A week: ticks at local midnights.
        TickRow{"Week", kMidnightUtc, 7 * kDay, 1000, true, kDay, kMidnightUtc + kDay - kHour,
                "17.12.", 7},
        // 90 days: every 14 days, on every other Monday (2026-12-21 the first).
        TickRow{"NinetyDays", kMidnightUtc, 90 * kDay, 1000, false, 14 * kDay,
                kMidnightUtc + 5 * kDay, "21.12.", 7}),
    rowName);

// A zero-length range and a zero width both give an empty list rather than ticks.
TEST(TimeTicks, NoneForAnEmptyRangeOrWidth)
{
    EXPECT_TRUE(timeTicks({kMidnightUtc, kMidnightUtc}, 1000, QTimeZone::utc()).empty());
    EXPECT_TRUE(timeTicks({kMidnightUtc, kMidnightUtc + kDay}, 0, QTimeZone::utc()).empty());
}

// An hour across 1200 px gives 20 px per minute, so 15 minutes lands at 300 px, and timeOfX turns
// 300 px back into that time. For each zoom factor the span scales by the factor within 1 ms. The
// anchor keeps its x within 0.01 px, so zooming happens around the anchor and not around the range
// start.
TEST(TimeMapping, XAndTimeGoBothWaysAndZoomKeepsTheAnchorInPlace)
{
    const TimeRange range{kMidnightUtc, kMidnightUtc + kHour};
    EXPECT_DOUBLE_EQ(xOfTime(range, 1200, range.fromMs), 0.0);
    EXPECT_DOUBLE_EQ(xOfTime(range, 1200, range.toMs), 1200.0);
    EXPECT_DOUBLE_EQ(xOfTime(range, 1200, kMidnightUtc + 15 * kMinute), 300.0);
    EXPECT_EQ(timeOfX(range, 1200, 300.0), kMidnightUtc + 15 * kMinute);
    for (const double factor : {0.5, 0.8, 1.25, 3.0}) {
        const std::int64_t anchor = kMidnightUtc + 10 * kMinute;
        const TimeRange zoomedRange = zoomed(range, factor, anchor);
        EXPECT_NEAR(static_cast<double>(zoomedRange.spanMs()), kHour * factor, 1.0) << factor;
        EXPECT_NEAR(xOfTime(zoomedRange, 1200, anchor), xOfTime(range, 1200, anchor), 0.01)
            << factor;
    }
    // However small the factor, the span never falls below kShortestSpanMs.
    EXPECT_EQ(zoomed(range, 1e-6, range.fromMs).spanMs(), kShortestSpanMs);
    // Panning moves both ends by the same signed amount; a negative offset moves the view earlier.
    EXPECT_EQ(panned(range, -kMinute), (TimeRange{range.fromMs - kMinute, range.toMs - kMinute}));
}

struct InsideRow : NamedRow
{
    // The view asked for, followed by the range keptInside should return for data spanning 0 to 10
    // h.
    TimeRange range;
    TimeRange expected;
};

class KeptInside : public ::testing::TestWithParam<InsideRow>
{
};

// Data from 0 to 10 h.
TEST_P(KeptInside, StaysWithinTheData)
{
    // The rows show the rule. A range that sticks out at one end is shifted back with its length
    // kept, so 9–11 h becomes 8–10 h and -1–1 h becomes 0–2 h. A range longer than the data is cut
    // to exactly the data.
    EXPECT_EQ(keptInside(GetParam().range, 0, 10 * kHour), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Range, KeptInside,
    ::testing::Values(InsideRow{"Inside", {kHour, 2 * kHour}, {kHour, 2 * kHour}},
                      InsideRow{"PastTheEnd", {9 * kHour, 11 * kHour}, {8 * kHour, 10 * kHour}},
                      InsideRow{"BeforeTheStart", {-kHour, kHour}, {0, 2 * kHour}},
                      InsideRow{"LongerThanTheData", {-5 * kHour, 20 * kHour}, {0, 10 * kHour}}),
    rowName);

struct ValueTickRow : NamedRow
{
    ValueRange range;
    int height;
    // Every tick value in increasing order, compared within 1e-9 Hz.
    std::vector<double> expectedHz;
    const char *firstLabel;
};

class ValueTicks : public ::testing::TestWithParam<ValueTickRow>
{
};

TEST_P(ValueTicks, AreRoundStepsLabelledInTheLocale)
{
    // German locale, so the labels use a decimal comma, as firstLabel expects.
    const std::vector<ValueTick> ticks =
        valueTicks(GetParam().range, GetParam().height, QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(ticks.size(), GetParam().expectedHz.size());
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i].hz, GetParam().expectedHz[i], 1e-9) << i;
    EXPECT_EQ(ticks.front().label, QString::fromUtf8(GetParam().firstLabel));
}

INSTANTIATE_TEST_SUITE_P(
    Axis, ValueTicks,
    ::testing::Values(
        // 0.4 Hz in 200 px: 28 px want 0.056 Hz, so 0.1 Hz.
        ValueTickRow{"Band", {49.75, 50.25}, 200, {49.8, 49.9, 50.0, 50.1, 50.2}, "49,8"},
        // 0.02 Hz in 300 px: 28 px want 1.9 mHz, so 2 mHz with three decimals.
        ValueTickRow{"Narrow",
                     {49.995, 50.005},
                     150,
                     {49.996, 49.998, 50.0, 50.002, 50.004},
                     "49,996"}),
    rowName);

// With nothing to fit, here an empty list or a single default pixel, the range falls back to the
// band around the given nominal frequency. The 60 Hz band reaches beyond ±0.2 Hz.
TEST(ValueRanges, FitTheDataWithRoomOrHoldTheBand)
{
    EXPECT_EQ(fittedValueRange({}, 50.0), bandValueRange(50.0));
    EXPECT_EQ(fittedValueRange({EnvelopePixel{}}, 60.0), bandValueRange(60.0));
    const ValueRange band = bandValueRange(60.0);
    EXPECT_LT(band.lowHz, 59.8);
    EXPECT_GT(band.highHz, 60.2);

    // The middle pixel, whose flag is false, is left out of the fit; otherwise its zeros would
    // pull the low end down to 0. The fit spans 49.9 to 50.1 with room on both sides, and low +
    // high = 100 means the room is equal above and below.
    const ValueRange fitted = fittedValueRange(
        {{49.9, 50.0, 49.95, true}, {0.0, 0.0, 0.0, false}, {50.0, 50.1, 50.05, true}}, 50.0);
    EXPECT_LT(fitted.lowHz, 49.9);
    EXPECT_GT(fitted.highHz, 50.1);
    EXPECT_NEAR(fitted.lowHz + fitted.highHz, 100.0, 1e-9);
    // A flat line still gets a height.
    const ValueRange flat = fittedValueRange({{50.0, 50.0, 50.0, true}}, 50.0);
    // A flat line gets exactly kNarrowestValueSpanHz, so yOfValue never divides by a zero span.
    EXPECT_NEAR(flat.highHz - flat.lowHz, kNarrowestValueSpanHz, 1e-12);
    // Screen y grows downwards: the high end maps to the top edge, 0, and the low end to the
    // bottom edge, the height.
    EXPECT_DOUBLE_EQ(yOfValue(fitted, 100, fitted.highHz), 0.0);
    EXPECT_DOUBLE_EQ(yOfValue(fitted, 100, fitted.lowHz), 100.0);
}

// Builds an AlarmEvent with only the four fields eventSpans is given here.
AlarmEvent event(AlarmEvent::Kind kind, std::size_t level, std::int64_t startMs,
                 std::int64_t endMs)
{
    AlarmEvent e;
    e.kind = kind;
    e.level = level;
    e.startMs = startMs;
    e.endMs = endMs;
    return e;
}

// 30000 is the end of the data. Level 0's Started and Ended events share the start 5000 and yield
// one closed span ending at 9000, marked false. The Started events for level 1 and for level 0 at
// 20000 have no Ended and run on to 30000, marked true. The result here is ordered by start time,
// not by input order.
TEST(EventSpans, AnEndedEventSpansToItsEndAndOneStillLastingToTheData)
{
    using Kind = AlarmEvent::Kind;
    const std::vector<AlarmEvent> events = {
        event(Kind::Started, 0, 5000, 7000), event(Kind::Started, 1, 1000, 3000),
        event(Kind::Ended, 0, 5000, 9000),   event(Kind::Started, 0, 20000, 22000)};
    const std::vector<EventSpan> spans = eventSpans(events, 30000);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (EventSpan{1, AlarmSide::Low, 1000, 30000, true}));
    EXPECT_EQ(spans[1], (EventSpan{0, AlarmSide::Low, 5000, 9000, false}));
    EXPECT_EQ(spans[2], (EventSpan{0, AlarmSide::Low, 20000, 30000, true}));
}

} // namespace
