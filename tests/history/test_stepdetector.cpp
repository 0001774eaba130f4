#include "history/stepdetector.h"
#include "measurement/reading.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// 2026-12-16T00:00:00Z
constexpr std::int64_t kStartUs = 1'797'379'200'000'000;
// One telegram a period at 50 Hz; the counts below set the frequency, not the times.
constexpr std::int64_t kPeriodUs = 20'000;
constexpr std::uint16_t k50Hz = 40000;          // 50.000 Hz
constexpr std::uint16_t kDown15mHz = 40012;     // 49.985 Hz
constexpr std::uint16_t kDown50mHz = 40040;     // 49.950 Hz
constexpr std::uint16_t kDown100mHz = 40080;    // 49.900 Hz
constexpr std::int64_t kGapAfterUs = 3'000'000; // longer than the detector's gap

struct Run
{
    int periods;
    std::uint16_t count;
    std::int64_t gapBeforeUs = 0;
};

std::vector<Reading> stream(const std::vector<Run> &runs)
{
    std::vector<Reading> readings;
    std::int64_t t = kStartUs;
    for (const Run &run : runs) {
        t += run.gapBeforeUs;
        for (int i = 0; i < run.periods; ++i, t += kPeriodUs)
            readings.push_back({t, run.count});
    }
    return readings;
}

// A ramp down by 10 mHz a period: 49.990, 49.980, 49.970, 49.960 Hz.
std::vector<Run> ramp()
{
    return {{50, k50Hz}, {1, 40008}, {1, 40016}, {1, 40024}, {100, 40032}};
}

// Down by one count (1.25 mHz) every period for two seconds.
std::vector<Run> drift()
{
    std::vector<Run> runs{{50, k50Hz}};
    for (std::uint16_t i = 1; i <= 100; ++i)
        runs.push_back({1, static_cast<std::uint16_t>(k50Hz + i)});
    return runs;
}

struct StepCase : NamedRow
{
    std::vector<Run> runs;
    double thresholdHz;
    // The step's start as the number of the reading it falls on; none: no step at all.
    std::optional<int> startsAtReading;
};

class Steps : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(Steps, AreFoundOnceWithTheirFirstReadingAtTheNewValue)
{
    const StepCase &c = GetParam();
    StepDetector detector(c.thresholdHz);
    const std::vector<Reading> readings = stream(c.runs);
    // As polls bring them: a few readings at a time.
    std::vector<StepEvent> events;
    constexpr std::size_t kPerPoll = 3;
    for (std::size_t i = 0; i < readings.size(); i += kPerPoll) {
        const std::size_t n = std::min(kPerPoll, readings.size() - i);
        for (const StepEvent &e : detector.feed(std::span(readings).subspan(i, n)))
            events.push_back(e);
    }
    for (const StepEvent &e : detector.finish())
        events.push_back(e);

    if (!c.startsAtReading) {
        EXPECT_TRUE(events.empty()) << events.size() << " changes, the first at "
                                    << (events.empty() ? 0 : events.front().startUs - kStartUs);
        return;
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, StepEvent::Kind::Started);
    EXPECT_EQ(events[1].kind, StepEvent::Kind::Ended);
    const std::int64_t expected = readings[static_cast<std::size_t>(*c.startsAtReading)].timeUs;
    EXPECT_EQ(events[0].startUs, expected);
    EXPECT_EQ(events[1].startUs, expected);
    EXPECT_GE(events[1].endUs, events[0].endUs);
    // Its end tells the way it went as its start did, whatever came after.
    EXPECT_EQ(events[1].toHz < events[1].fromHz, events[0].toHz < events[0].fromHz);
}

INSTANTIATE_TEST_SUITE_P(
    StepDetector, Steps,
    ::testing::Values(
        StepCase{"CleanJumpDown", {{50, k50Hz}, {100, kDown50mHz}}, 0.020, 50},
        StepCase{"CleanJumpUp", {{50, kDown50mHz}, {100, k50Hz}}, 0.020, 50},
        StepCase{"BelowTheThreshold", {{50, k50Hz}, {100, kDown15mHz}}, 0.020, std::nullopt},
        StepCase{"BelowASetThreshold", {{50, k50Hz}, {100, kDown50mHz}}, 0.060, std::nullopt},
        StepCase{"OneGarbledTelegram",
                 {{50, k50Hz}, {1, kDown100mHz}, {100, k50Hz}},
                 0.020,
                 std::nullopt},
        StepCase{"RampCountsFromPastHalfTheChange", ramp(), 0.020, 51},
        // 1.25 mHz a period: about 6 mHz within five periods, never 20.
        StepCase{"SlowDrift", drift(), 0.020, std::nullopt},
        // Back up half a second later: one step, not two.
        StepCase{
            "JumpAndSwingBackAreOne", {{50, k50Hz}, {25, kDown50mHz}, {100, k50Hz}}, 0.020, 50},
        // The readings before a silence are no base for a change.
        StepCase{
            "AcrossAGap", {{50, k50Hz}, {100, kDown100mHz, kGapAfterUs}}, 0.020, std::nullopt}),
    rowName);

// A step ends once the frequency has held still for the hold-off, and a jump after that is a
// new step.
TEST(StepDetector, EndsAfterTheHoldOffAndTakesTheNextJumpAsANewStep)
{
    constexpr int kHoldOffPeriods = static_cast<int>(StepDetector::kHoldOffUs / kPeriodUs);
    StepDetector detector;
    const std::vector<Reading> readings =
        stream({{50, k50Hz}, {kHoldOffPeriods + 20, kDown50mHz}, {100, k50Hz}});
    std::vector<StepEvent> events = detector.feed(readings);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, StepEvent::Kind::Started);
    EXPECT_EQ(events[1].kind, StepEvent::Kind::Ended);
    EXPECT_EQ(events[2].kind, StepEvent::Kind::Started);
    EXPECT_EQ(events[2].startUs, readings[50 + kHoldOffPeriods + 20].timeUs);
    EXPECT_LT(events[1].endUs, events[2].startUs);
}

// The silence ends a step that runs, as a gap in the readings does.
TEST(StepDetector, TheSilenceEndsWhatRuns)
{
    StepDetector detector;
    const std::vector<Reading> readings = stream({{50, k50Hz}, {10, kDown50mHz}});
    ASSERT_EQ(detector.feed(readings).size(), 1u);
    EXPECT_TRUE(detector.checkGap(readings.back().timeUs + StepDetector::kGapUs).empty());
    const std::vector<StepEvent> ended =
        detector.checkGap(readings.back().timeUs + StepDetector::kGapUs + 1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, StepEvent::Kind::Ended);
}

} // namespace
