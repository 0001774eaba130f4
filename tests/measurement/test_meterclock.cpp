#include "measurement/meterclock.h"
#include "tests/support/namedrow.h"
#include "tests/support/simulatedpolls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Reason = MeterClock::Reason;

constexpr double kTenMinutes = 600.0;
// Errors count over the second half of the run, once the rate has been measured a while.
constexpr double kSettleSeconds = 300.0;
constexpr double kRateTolerancePpm = 0.5;
// A 16 ms adapter leaves few tight bounds: the rate after ten minutes is less exact.
constexpr double kRate16msPpm = 2.0;
constexpr double kRelockSeconds = 30.0;
constexpr std::int64_t kTwoSecondsUs = 2'000'000;
constexpr std::int64_t kHalfMillisecondUs = 500;

// --- accuracy against the truth --------------------------------------------------------------

struct AccuracyRow : NamedRow
{
    PollPlan plan;
    double maxRateErrorPpm;
    double maxSpreadUs;
    double maxConstantUs; // |mean error|
};

class Accuracy : public ::testing::TestWithParam<AccuracyRow>
{
};

TEST_P(Accuracy, DatesWithinTheBoundsAndMeasuresTheCrystal)
{
    const AccuracyRow &row = GetParam();
    const ClockScore score = scoreMeterClock(row.plan, kSettleSeconds);
    ASSERT_GT(score.telegrams, 0);
    EXPECT_NEAR(score.ratePpm, row.plan.ppm, row.maxRateErrorPpm);
    EXPECT_LE(score.spreadUs, row.maxSpreadUs);
    EXPECT_LE(std::abs(score.meanErrorUs), row.maxConstantUs);
    EXPECT_EQ(score.backwards, 0);
    EXPECT_EQ(score.futureTimes, 0);
    EXPECT_TRUE(score.newSegments.empty());
}

PollPlan plan(double ppm, double adapterMs, std::uint32_t seed)
{
    PollPlan p;
    p.ppm = ppm;
    p.adapterMs = adapterMs;
    p.seconds = kTenMinutes;
    p.seed = seed;
    return p;
}

PollPlan latePolls(PollPlan p, double lateMs)
{
    p.pollLateMs = lateMs;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    MeterClock, Accuracy,
    ::testing::Values(
        AccuracyRow{"Fast17ppmAdapter16ms", plan(17.0, 16.0, 1), kRate16msPpm, 300.0, 1000.0},
        AccuracyRow{"Slow20ppmAdapter16ms", plan(-20.0, 16.0, 3), kRate16msPpm, 300.0, 1000.0},
        AccuracyRow{"PollsLateUpTo20ms", latePolls(plan(17.0, 16.0, 5), 20.0), kRate16msPpm, 300.0,
                    1000.0},
        AccuracyRow{"Fast17ppmAdapter1ms", plan(17.0, 1.0, 2), kRateTolerancePpm, 300.0, 2000.0},
        AccuracyRow{"Slow20ppmAdapter1ms", plan(-20.0, 1.0, 6), kRateTolerancePpm, 300.0, 2000.0},
        AccuracyRow{"ExactCrystalNoAdapter", plan(0.0, 0.0, 4), kRateTolerancePpm, 100.0, 200.0}),
    rowName);

// --- events: each starts a segment, for the right reason -------------------------------------

struct EventRow : NamedRow
{
    PollPlan plan;
    std::vector<Reason> segments;
    bool keepsRate; // the rate at the end is still the crystal's within tolerance
};

class Events : public ::testing::TestWithParam<EventRow>
{
};

TEST_P(Events, StartSegmentsAndLockAgain)
{
    const EventRow &row = GetParam();
    const ClockScore score = scoreMeterClock(row.plan, kSettleSeconds);
    EXPECT_EQ(score.newSegments, row.segments);
    EXPECT_EQ(score.backwards, 0);
    EXPECT_EQ(score.futureTimes, 0);
    ASSERT_EQ(score.relockSeconds.size(), row.segments.size());
    if (row.keepsRate) {
        for (const double seconds : score.relockSeconds) {
            EXPECT_GE(seconds, 0.0);
            EXPECT_LE(seconds, kRelockSeconds);
        }
        EXPECT_NEAR(score.ratePpm, row.plan.ppm, kRate16msPpm);
    }
}

PollPlan withLost(PollPlan p, std::vector<double> at)
{
    p.lostAt = std::move(at);
    return p;
}

PollPlan withStep(PollPlan p, std::int64_t byUs)
{
    p.steps = {{300.0, byUs}};
    return p;
}

PollPlan withReopen(PollPlan p)
{
    p.reopenAt = {300.0};
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    MeterClock, Events,
    ::testing::Values(
        EventRow{
            "LostTelegram", withLost(plan(17.0, 16.0, 11), {300.0}), {Reason::LostTelegram}, true},
        EventRow{"TwoLostTelegrams",
                 withLost(plan(17.0, 16.0, 12), {200.0, 400.0}),
                 {Reason::LostTelegram, Reason::LostTelegram},
                 true},
        EventRow{"ClockStepsForward",
                 withStep(plan(17.0, 16.0, 13), kTwoSecondsUs),
                 {Reason::ClockStep},
                 true},
        EventRow{"ClockStepsBack",
                 withStep(plan(17.0, 16.0, 14), -kTwoSecondsUs),
                 {Reason::ClockStep},
                 true},
        EventRow{"HalfMillisecondIsNoStep",
                 withStep(plan(17.0, 16.0, 15), kHalfMillisecondUs),
                 {},
                 true},
        EventRow{"Reopen", withReopen(plan(17.0, 16.0, 16)), {Reason::Reopen}, false}),
    rowName);

// --- single behaviours -----------------------------------------------------------------------

constexpr std::int64_t kWallUs = 1'797'000'000'000'000;
constexpr std::int64_t kMonotonicUs = 5'000'000'000;
constexpr std::uint16_t kFiftyHertz = 40000; // 20 ms
constexpr std::int64_t kPeriodUs = 20'000;
constexpr std::int64_t kPollUs = 50'000;

TEST(MeterClock, FirstPollGivesItsTimeToTheLastTelegram)
{
    MeterClock clock;
    const std::vector<std::uint16_t> counts = {kFiftyHertz, kFiftyHertz, 41000};
    const std::vector<std::int64_t> times = clock.date({kWallUs, kMonotonicUs}, counts);
    EXPECT_EQ(times,
              (std::vector<std::int64_t>{kWallUs - 20'500 - kPeriodUs, kWallUs - 20'500, kWallUs}));
    EXPECT_EQ(clock.state(), MeterClock::State{MeterClock::Converging{}});
    EXPECT_FALSE(clock.ratePpm().has_value());
    EXPECT_EQ(clock.segment(), 1U);
}

TEST(MeterClock, EarlierBoundMovesTheLineDownAtOnce)
{
    MeterClock clock;
    const std::vector<std::uint16_t> one = {kFiftyHertz};
    (void)clock.date({kWallUs, kMonotonicUs}, one);
    // The next telegram came 1 ms sooner after its period than the first one did: the first
    // poll was late by at least that.
    const std::vector<std::int64_t> times =
        clock.date({kWallUs + kPeriodUs - 1000, kMonotonicUs + kPeriodUs - 1000}, one);
    EXPECT_EQ(times.front(), kWallUs + kPeriodUs - 1000);
}

TEST(MeterClock, ReopenForgetsTheRateALostTelegramKeepsIt)
{
    PollPlan p = plan(17.0, 16.0, 21);
    p.seconds = 200.0;
    MeterClock clock;
    SimulatedPolls polls(p);
    while (const auto poll = polls.next())
        (void)clock.date(poll->at, poll->counts);
    ASSERT_TRUE(clock.ratePpm().has_value());
    const std::vector<std::uint16_t> one = {kFiftyHertz};
    const HostTime later = {kWallUs + 1000 * kPollUs, kMonotonicUs + 1000 * kPollUs};

    clock.restart(Reason::LostTelegram);
    (void)clock.date(later, one);
    EXPECT_EQ(clock.state(), MeterClock::State{MeterClock::NewSegment{Reason::LostTelegram}});
    EXPECT_TRUE(clock.ratePpm().has_value());

    clock.restart(Reason::LostTelegram);
    clock.restart(Reason::Reopen);
    clock.restart(Reason::LostTelegram);
    (void)clock.date({later.wallUs + kPollUs, later.monotonicUs + kPollUs}, one);
    EXPECT_EQ(clock.state(), MeterClock::State{MeterClock::NewSegment{Reason::Reopen}});
    EXPECT_FALSE(clock.ratePpm().has_value());
    EXPECT_EQ(clock.segment(), 3U);
}

TEST(MeterClock, RefusesARateNoCrystalHas)
{
    // A device that sends a second of periods every 50 ms, as a fast simulation does.
    MeterClock clock;
    const std::vector<std::uint16_t> second(50, kFiftyHertz);
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < 2000; ++i) {
        const std::vector<std::int64_t> times =
            clock.date({kWallUs + i * kPollUs, kMonotonicUs + i * kPollUs}, second);
        for (const std::int64_t time : times) {
            ASSERT_GT(time, last);
            last = time;
        }
        ASSERT_LE(times.back(), kWallUs + i * kPollUs);
    }
    EXPECT_FALSE(clock.ratePpm().has_value());
    EXPECT_EQ(clock.state(), MeterClock::State{MeterClock::Converging{}});
}

TEST(MeterClock, PollWithoutTelegramsChangesNothing)
{
    MeterClock clock;
    (void)clock.date({kWallUs, kMonotonicUs}, std::vector<std::uint16_t>{});
    EXPECT_EQ(clock.segment(), 0U);
}

} // namespace
