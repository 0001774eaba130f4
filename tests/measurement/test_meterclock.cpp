#include "measurement/meterclock.h"
#include "tests/support/namedrow.h"
#include "tests/support/simulatedpolls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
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
constexpr double kRefusedSlackUs = 20.0;
constexpr double kRefusedSlackPpm = 0.1;

// --- accuracy against the truth --------------------------------------------------------------

struct AccuracyRow : NamedRow
{
    PollPlan plan;
    double maxRateErrorPpm;
    double maxSpreadUs;
    double maxConstantUs;            // |mean error|
    std::optional<bool> usesLattice; // the adapter's releases date the telegrams at the end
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
    if (row.usesLattice) {
        EXPECT_EQ(score.usedLattice, *row.usesLattice);
    }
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

// The clock told the adapter's latency timer, which runs on the adapter's own crystal and
// whose releases may reach the host late by up to jitterMs.
PollPlan told(PollPlan p, double timerMs, double adapterPpm = 0.0, double jitterMs = 0.0)
{
    p.burstHintUs = timerMs * 1000.0;
    p.adapterPpm = adapterPpm;
    p.adapterJitterMs = jitterMs;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    MeterClock, Accuracy,
    ::testing::Values(AccuracyRow{"Fast17ppmAdapter16ms", plan(17.0, 16.0, 1), kRate16msPpm, 300.0,
                                  1000.0, std::nullopt},
                      AccuracyRow{"Slow20ppmAdapter16ms", plan(-20.0, 16.0, 3), kRate16msPpm, 300.0,
                                  1000.0, std::nullopt},
                      AccuracyRow{"PollsLateUpTo20ms", latePolls(plan(17.0, 16.0, 5), 20.0),
                                  kRate16msPpm, 300.0, 1000.0, std::nullopt},
                      AccuracyRow{"Fast17ppmAdapter1ms", plan(17.0, 1.0, 2), kRateTolerancePpm,
                                  300.0, 2000.0, std::nullopt},
                      AccuracyRow{"Slow20ppmAdapter1ms", plan(-20.0, 1.0, 6), kRateTolerancePpm,
                                  300.0, 2000.0, std::nullopt},
                      AccuracyRow{"ExactCrystalNoAdapter", plan(0.0, 0.0, 4), kRateTolerancePpm,
                                  100.0, 200.0, std::nullopt},
                      // Told the timer, the clock dates from its releases: as exact as a 1 ms
                      // adapter's polls and more.
                      AccuracyRow{"Told16msTimer", told(plan(17.0, 16.0, 1), 16.0),
                                  kRateTolerancePpm, 100.0, 100.0, true},
                      AccuracyRow{"Told16msTimerSlow20ppm", told(plan(-20.0, 16.0, 3), 16.0),
                                  kRateTolerancePpm, 100.0, 100.0, true},
                      AccuracyRow{"Told16msTimerOnAFastCrystal",
                                  told(plan(17.0, 16.0, 7), 16.0, 150.0), kRateTolerancePpm, 100.0,
                                  100.0, true},
                      AccuracyRow{"Told16msTimerOnASlowCrystal",
                                  told(plan(17.0, 16.0, 8), 16.0, -150.0), kRateTolerancePpm, 100.0,
                                  100.0, true},
                      // An 8 ms timer is found later (two sends in each of its periods' pattern of
                      // five): the change to its bounds falls into the second five minutes.
                      AccuracyRow{"Told8msTimer", told(plan(17.0, 8.0, 9), 8.0, 30.0),
                                  kRateTolerancePpm, 400.0, 200.0, true},
                      // Shorter than a few ms, the polls' own bounds are as tight: not learned.
                      AccuracyRow{"Told1msTimerIsIgnored", told(plan(17.0, 1.0, 2), 1.0),
                                  kRateTolerancePpm, 300.0, 2000.0, false}),
    rowName);

// --- a timer that is not what it was said to be ---------------------------------------------

struct RefusedRow : NamedRow
{
    PollPlan plan; // told a timer the polls do not bear out
};

class RefusedLattice : public ::testing::TestWithParam<RefusedRow>
{
};

TEST_P(RefusedLattice, DatesNoWorseThanUntold)
{
    const RefusedRow &row = GetParam();
    const ClockScore toldScore = scoreMeterClock(row.plan, kSettleSeconds);
    PollPlan untold = row.plan;
    untold.burstHintUs = 0.0;
    const ClockScore untoldScore = scoreMeterClock(untold, kSettleSeconds);
    EXPECT_FALSE(toldScore.usedLattice);
    // A lattice that held for a while before it was dropped may move the times a little.
    EXPECT_LE(toldScore.spreadUs, untoldScore.spreadUs + kRefusedSlackUs);
    EXPECT_LE(std::abs(toldScore.meanErrorUs), std::abs(untoldScore.meanErrorUs) + kRefusedSlackUs);
    EXPECT_LE(std::abs(toldScore.ratePpm - row.plan.ppm),
              std::abs(untoldScore.ratePpm - row.plan.ppm) + kRefusedSlackPpm);
    EXPECT_EQ(toldScore.backwards, 0);
    EXPECT_EQ(toldScore.futureTimes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    MeterClock, RefusedLattice,
    ::testing::Values(RefusedRow{"LatencyVaries", told(plan(17.0, 16.0, 10), 16.0, 40.0, 1.0)},
                      RefusedRow{"LatencyVariesMore", told(plan(17.0, 16.0, 14), 16.0, 0.0, 3.0)},
                      RefusedRow{"ReleasesEveryMillisecond", told(plan(17.0, 1.0, 2), 16.0)},
                      RefusedRow{"NoAdapter", told(plan(0.0, 0.0, 4), 16.0)},
                      RefusedRow{"ItIs10ms", told(plan(17.0, 10.0, 12), 16.0)}),
    rowName);

// --- events: each starts a segment, for the right reason -------------------------------------

struct EventRow : NamedRow
{
    PollPlan plan;
    std::vector<Reason> segments;
    bool keepsRate;           // the rate at the end is still the crystal's within tolerance
    bool usesLattice = false; // the adapter's releases date the telegrams at the end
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
        EXPECT_NEAR(score.ratePpm, row.plan.ppm,
                    row.usesLattice ? kRateTolerancePpm : kRate16msPpm);
    }
    EXPECT_EQ(score.usedLattice, row.usesLattice);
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
        EventRow{"Reopen", withReopen(plan(17.0, 16.0, 16)), {Reason::Reopen}, false},
        // The adapter's lattice outlives a lost telegram and a step of the wall clock.
        EventRow{"ToldTimerLostTelegram",
                 withLost(told(plan(17.0, 16.0, 11), 16.0), {300.0}),
                 {Reason::LostTelegram},
                 true,
                 true},
        EventRow{"ToldTimerClockStep",
                 withStep(told(plan(17.0, 16.0, 13), 16.0), kTwoSecondsUs),
                 {Reason::ClockStep},
                 true,
                 true},
        EventRow{"ToldTimerReopen",
                 withReopen(told(plan(17.0, 16.0, 16), 16.0)),
                 {Reason::Reopen},
                 false,
                 true}),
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
