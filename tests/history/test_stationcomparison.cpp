#include "history/aggregateseries.h"
#include "history/stationcomparison.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTicksPerSecond = 2'000'000.0;
constexpr std::int64_t kStartUs = 1'797'379'200'000'000; // 2026-12-16T00:00:00Z
constexpr double kRunS = 12.0;

// The grid as both stations see it, in cycles since the start: 50 Hz swinging by ±50 mHz over
// 20 s.
double gridCycles(double t)
{
    constexpr double kSwingHz = 0.05;
    constexpr double kSwingS = 20.0;
    return 50.0 * t + kSwingHz * kSwingS / kTwoPi * (1.0 - std::cos(kTwoPi * t / kSwingS));
}

double gridHz(double t)
{
    return 50.0 + 0.05 * std::sin(kTwoPi * t / 20.0);
}

// How many cycles the second station lags behind: drifting by 0.3 cycles a second, so the
// phase passes 360° several times, with a wobble of 3 s that makes its frequency differ from
// the grid's by up to about 0.7 Hz.
double lagCycles(double t)
{
    return 0.1 + 0.3 * t + 0.2 * std::sin(kTwoPi * t / 3.0);
}
double lagRateHz(double t)
{
    return 0.3 + 0.2 * kTwoPi / 3.0 * std::cos(kTwoPi * t / 3.0);
}

// The telegrams of a station whose mains has run through `cycles(t)` cycles at t: one at each
// whole cycle, sent at its end, with the period it counted in ticks of 0.5 µs. The crossings are
// found by bisection on the phase itself, not from a period.
std::vector<Reading> telegramsOf(const std::function<double(double)> &cycles, double fromS,
                                 double toS)
{
    std::vector<Reading> readings;
    double previous = -1.0;
    for (auto k = static_cast<std::int64_t>(std::ceil(cycles(fromS)));; ++k) {
        double low = fromS - 1.0;
        double high = toS + 1.0;
        for (int i = 0; i < 100; ++i) {
            const double middle = (low + high) / 2;
            (cycles(middle) < static_cast<double>(k) ? low : high) = middle;
        }
        if (high > toS)
            break;
        if (previous >= 0.0) {
            const auto count = static_cast<std::uint16_t>(std::lround((high - previous) * kTicksPerSecond));
            readings.push_back({kStartUs + std::llround(high * 1e6), count});
        }
        previous = high;
    }
    return readings;
}

double secondsOf(std::int64_t timeUs)
{
    return static_cast<double>(timeUs - kStartUs) / 1e6;
}

std::vector<Reading> referenceTelegrams()
{
    return telegramsOf(gridCycles, 0.0, kRunS);
}
std::vector<Reading> laggingTelegrams()
{
    return telegramsOf([](double t) { return gridCycles(t) - lagCycles(t); }, 0.0, kRunS);
}

// Into (−180°, 180°].
double aroundZero(double degrees)
{
    return degrees - 360.0 * std::ceil((degrees - 180.0) / 360.0);
}

// Within a segment the phase follows the true lag to a tenth of a degree (the times rounded to
// microseconds), offset by whole cycles where a segment starts. After a clock jumped by
// `jumpUs` (its station's times late, or the reference's: negative) the truth is off by that
// time in cycles of the mains then.
void expectFollowsTheLag(const std::vector<ComparedPoint> &phase, std::int64_t jumpUs = 0,
                         std::int64_t jumpAtUs = 0)
{
    constexpr double kDegreesTolerance = 0.1;
    double offset = 0.0;
    for (const ComparedPoint &point : phase) {
        const bool jumped = jumpUs != 0 && point.timeUs >= jumpAtUs;
        // The compared station's own times are late by its jump: the truth is that of before.
        const double t = secondsOf(point.timeUs - (jumped && jumpUs > 0 ? jumpUs : 0));
        double truth = 360.0 * lagCycles(t);
        if (jumped)
            truth += 360.0 * static_cast<double>(jumpUs) / 1e6 * gridHz(t);
        if (point.segmentStart) {
            EXPECT_GT(point.value, -180.0);
            EXPECT_LE(point.value, 180.0);
            offset = point.value - truth;
            EXPECT_NEAR(aroundZero(offset), 0.0, kDegreesTolerance) << t;
        }
        ASSERT_NEAR(point.value - truth, offset, kDegreesTolerance) << secondsOf(point.timeUs);
    }
}

TEST(PhaseDifference, FollowsTheTrueLagThroughManyCyclesInOneSegment)
{
    const std::vector<ComparedPoint> phase =
        phaseDifferenceDegrees(referenceTelegrams(), laggingTelegrams());
    ASSERT_GT(phase.size(), 500u);
    std::size_t starts = 0;
    for (const ComparedPoint &point : phase)
        starts += point.segmentStart ? 1 : 0;
    EXPECT_EQ(starts, 1u);
    // The lag grew by more than a cycle, and the line did with it.
    EXPECT_GT(phase.back().value - phase.front().value, 3 * 360.0);
    expectFollowsTheLag(phase);
}

struct BreakRow : NamedRow
{
    bool inReference; // else in the compared station
    bool lost;        // a telegram lost, else the clock jumps ahead by 3 ms
};

class PhaseAcrossABreak : public ::testing::TestWithParam<BreakRow>
{};

// A break in either stream begins the unwrapping anew right after it, and the phase there is the
// true one again up to whole cycles.
TEST_P(PhaseAcrossABreak, StartsANewSegmentThere)
{
    constexpr double kBreakS = 6.0;
    std::vector<Reading> reference = referenceTelegrams();
    std::vector<Reading> other = laggingTelegrams();
    std::vector<Reading> &broken = GetParam().inReference ? reference : other;
    const std::int64_t breakUs = kStartUs + static_cast<std::int64_t>(kBreakS * 1e6);
    auto at = std::find_if(broken.begin(), broken.end(),
                           [&](const Reading &r) { return r.timeUs >= breakUs; });
    ASSERT_NE(at, broken.end());
    // More than half a period: a jump, not jitter.
    constexpr std::int64_t kJumpUs = 13'000;
    if (GetParam().lost) {
        broken.erase(at);
    } else {
        for (auto it = at; it != broken.end(); ++it)
            it->timeUs += kJumpUs;
    }
    const std::vector<ComparedPoint> phase = phaseDifferenceDegrees(reference, other);
    std::vector<double> startsS;
    for (const ComparedPoint &point : phase)
        if (point.segmentStart)
            startsS.push_back(secondsOf(point.timeUs));
    ASSERT_EQ(startsS.size(), 2u);
    EXPECT_NEAR(startsS[1], kBreakS, 0.1);
    // A lost telegram leaves the times true; after a jump they are off by it.
    if (GetParam().lost)
        expectFollowsTheLag(phase);
    else
        expectFollowsTheLag(phase, GetParam().inReference ? -kJumpUs : kJumpUs, breakUs);
}

INSTANTIATE_TEST_SUITE_P(Breaks, PhaseAcrossABreak,
                         ::testing::Values(BreakRow{"LostInReference", true, true},
                                           BreakRow{"LostInCompared", false, true},
                                           BreakRow{"JumpInReference", true, false},
                                           BreakRow{"JumpInCompared", false, false}),
                         rowName);

TEST(FrequencyDifference, IsTheTrueDifferenceOfTheTwoMainsAtEachTelegram)
{
    const std::vector<ComparedPoint> difference =
        frequencyDifferenceMilliHz(referenceTelegrams(), laggingTelegrams());
    ASSERT_GT(difference.size(), 500u);
    // A count resolves 1.25 mHz at 50 Hz; both telegrams of a pair are rounded.
    constexpr double kMilliHzTolerance = 1.6;
    double largest = 0.0;
    for (const ComparedPoint &point : difference) {
        // The truth at the middle of the compared telegram's period: the lagging mains runs
        // slower by the rate its lag grows.
        const double middleS = secondsOf(point.timeUs) - 0.01;
        const double truth = -lagRateHz(middleS) * 1000.0;
        ASSERT_NEAR(point.value, truth, kMilliHzTolerance) << middleS;
        largest = std::max(largest, std::fabs(truth));
    }
    EXPECT_GT(largest, 500.0);
    EXPECT_TRUE(difference.front().segmentStart);
}

TEST(FrequencyDifference, LeavesOutWhatTheReferenceDidNotCover)
{
    std::vector<Reading> reference = referenceTelegrams();
    const std::vector<Reading> other = laggingTelegrams();
    // The reference silent from 4 s to 5 s.
    std::erase_if(reference, [](const Reading &r) {
        return secondsOf(r.timeUs) > 4.0 && secondsOf(r.timeUs) < 5.0;
    });
    const std::vector<ComparedPoint> difference = frequencyDifferenceMilliHz(reference, other);
    for (const ComparedPoint &point : difference) {
        const double s = secondsOf(point.timeUs);
        EXPECT_FALSE(s > 4.05 && s < 4.98) << s;
    }
    const auto resumed = std::find_if(difference.begin(), difference.end(),
                                      [](const ComparedPoint &p) { return secondsOf(p.timeUs) > 4.5; });
    ASSERT_NE(resumed, difference.end());
    EXPECT_TRUE(resumed->segmentStart);
}

struct SegmentRow : NamedRow
{
    std::int64_t stepUs;
    std::uint16_t count;
    bool starts;
};

class SegmentStart : public ::testing::TestWithParam<SegmentRow>
{};

TEST_P(SegmentStart, IsAStepThatIsNotItsOwnPeriod)
{
    const Reading previous{kStartUs, 40000};
    const Reading next{kStartUs + GetParam().stepUs, GetParam().count};
    EXPECT_EQ(startsSegment(previous, next), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Steps, SegmentStart,
                         ::testing::Values(SegmentRow{"OnePeriod", 20'000, 40000, false},
                                           SegmentRow{"ItsOwnLongerPeriod", 20'400, 40800, false},
                                           SegmentRow{"JitterOfAFewMs", 24'000, 40000, false},
                                           SegmentRow{"OneTelegramLost", 40'000, 40000, true},
                                           SegmentRow{"JumpAheadOfHalfAPeriod", 31'000, 40000, true},
                                           SegmentRow{"StepBack", -5'000, 40000, true},
                                           SegmentRow{"NoPeriodCounted", 20'000, 0, true}),
                         rowName);

Aggregate secondOf(std::uint16_t count, int telegrams)
{
    Aggregate aggregate;
    for (int i = 0; i < telegrams; ++i)
        aggregate.add(count);
    return aggregate;
}

TEST(MeanDifference, SubtractsTheSecondsBothHoldAndBreaksAtAGap)
{
    constexpr std::int64_t kFromMs = kStartUs / 1000;
    // The reference begins a second earlier and misses its third second.
    const AggregateSeries reference{kFromMs - 1000,
                                    1000,
                                    {secondOf(40000, 50), secondOf(40000, 50), secondOf(39960, 50),
                                     {}, secondOf(40040, 50)}};
    const AggregateSeries other{kFromMs,
                                1000,
                                {secondOf(39990, 50), secondOf(39960, 50), secondOf(39960, 50),
                                 secondOf(40000, 50), secondOf(40000, 50)}};
    const std::vector<ComparedPoint> points = meanDifferenceMilliHz(reference, other);
    const auto mHz = [](std::uint16_t count) { return 2e9 / count; };
    const std::vector<ComparedPoint> expected = {
        {(kFromMs + 500) * 1000, mHz(39990) - mHz(40000), true},
        {(kFromMs + 1500) * 1000, mHz(39960) - mHz(39960), false},
        {(kFromMs + 3500) * 1000, mHz(40000) - mHz(40040), true},
    };
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].timeUs, expected[i].timeUs) << i;
        EXPECT_NEAR(points[i].value, expected[i].value, 1e-9) << i;
        EXPECT_EQ(points[i].segmentStart, expected[i].segmentStart) << i;
    }
}

TEST(PointStatistics, OverTheRangeOnlyWithTheSpreadAboutTheMean)
{
    const std::vector<ComparedPoint> points = {
        {0, 1000.0, true}, {10, 1002.0, false}, {20, 1004.0, false}, {30, -50.0, false}};
    const PointStatistics stats = pointStatistics(points, 0, 30);
    EXPECT_EQ(stats.count, 3u);
    EXPECT_DOUBLE_EQ(stats.min, 1000.0);
    EXPECT_DOUBLE_EQ(stats.max, 1004.0);
    EXPECT_DOUBLE_EQ(stats.mean, 1002.0);
    EXPECT_NEAR(stats.standardDeviation, std::sqrt(8.0 / 3.0), 1e-12);
    EXPECT_EQ(pointStatistics(points, 40, 50).count, 0u);
}

TEST(TelegramEnvelope, EachColumnOfTheTelegramsSentInItsShareOfTheTime)
{
    constexpr std::int64_t kFromMs = kStartUs / 1000;
    // Four columns of 250 ms across one second: two telegrams in the first, none in the second,
    // one in the third, one on the fourth's last microsecond; one at the end is outside.
    const std::vector<Reading> telegrams = {{kStartUs + 10'000, 40000},  {kStartUs + 200'000, 39960},
                                            {kStartUs + 600'000, 40040}, {kStartUs + 999'999, 40000},
                                            {kStartUs + 1'000'000, 30000}};
    const std::vector<EnvelopePixel> pixels = telegramEnvelope(telegrams, kFromMs, kFromMs + 1000, 4);
    ASSERT_EQ(pixels.size(), 4u);
    const auto hz = [](std::uint16_t count) { return 2e6 / count; };
    EXPECT_TRUE(pixels[0].hasData);
    EXPECT_DOUBLE_EQ(pixels[0].min, hz(40000));
    EXPECT_DOUBLE_EQ(pixels[0].max, hz(39960));
    EXPECT_DOUBLE_EQ(pixels[0].mean, (hz(40000) + hz(39960)) / 2);
    EXPECT_FALSE(pixels[1].hasData);
    EXPECT_DOUBLE_EQ(pixels[2].mean, hz(40040));
    EXPECT_DOUBLE_EQ(pixels[3].max, hz(40000));
    EXPECT_TRUE(telegramEnvelope(telegrams, kFromMs, kFromMs, 4)[0] == EnvelopePixel{});
}

TEST(ComparedStation, KeepsTheLastMinutesBoundedAndStartsOverWhenTheClockStepsBack)
{
    ComparedStation station;
    std::vector<Reading> telegrams;
    // 15 minutes at 100 telegrams a second: more than both bounds allow.
    constexpr std::int64_t kStepUs = 10'000;
    for (std::int64_t t = 0; t < 15LL * 60 * 1'000'000; t += kStepUs)
        telegrams.push_back({kStartUs + t, 20000});
    station.add(telegrams);
    EXPECT_EQ(station.recent().size(), ComparedStation::kMaxRecent);
    EXPECT_EQ(station.recent().back(), telegrams.back());
    EXPECT_GE(*station.recentFromUs(), telegrams.back().timeUs - ComparedStation::kRecentUs);
    EXPECT_FALSE(station.history().empty());

    const std::vector<Reading> between =
        station.recentBetween(telegrams.back().timeUs - 5 * kStepUs, telegrams.back().timeUs);
    ASSERT_EQ(between.size(), 5u);
    EXPECT_EQ(between.front().timeUs, telegrams.back().timeUs - 5 * kStepUs);

    const Reading back{telegrams.back().timeUs - 60'000'000, 40000};
    station.add(std::vector<Reading>{back});
    ASSERT_EQ(station.recent().size(), 1u);
    EXPECT_EQ(station.recent().front(), back);
}

} // namespace
