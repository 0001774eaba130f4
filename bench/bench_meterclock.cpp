// The meter clock: its cost per poll over an hour of polls, and how exactly it dates telegrams
// against the truth over ten simulated minutes (a +17 ppm crystal, 50 ms polls), behind a 16 ms
// and a 1 ms adapter: the spread and the constant offset of the time error over the second five
// minutes, the rate's error at the end, and the seconds until locked again after a lost
// telegram. Each figure is given for one seed and as the worst over several. Then the rate's
// error after 10, 20 and 30 minutes over the seeds, beside what limits it: the closest any poll
// of a run came to the send of the last telegram it received (the rate is the slope through the
// tightest bounds, so its error is about their height over the time between them).

#include "tests/support/simulatedpolls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double kPpm = 17.0;
constexpr double kTenMinutes = 600.0;
constexpr double kHour = 3600.0;
constexpr double kSettleSeconds = 300.0;
constexpr double kLostAt = 300.0;
constexpr std::uint32_t kSeeds = 20;
constexpr double kMinute = 60.0;
constexpr double kUsPerMs = 1e3;
constexpr double kNanosecondsPerSecond = 1e-9; // inverted by the counter into ns per poll

std::vector<SimulatedPoll> hourOfPolls()
{
    PollPlan plan;
    plan.ppm = kPpm;
    plan.seconds = kHour;
    SimulatedPolls polls(plan);
    std::vector<SimulatedPoll> all;
    while (auto poll = polls.next())
        all.push_back(std::move(*poll));
    return all;
}

void costPerPoll(benchmark::State &state)
{
    const std::vector<SimulatedPoll> polls = hourOfPolls();
    std::vector<std::int64_t> times;
    for (auto _ : state) {
        MeterClock clock;
        for (const SimulatedPoll &poll : polls) {
            times.resize(poll.counts.size());
            clock.date(poll.at, poll.counts, times);
            benchmark::DoNotOptimize(times.data());
        }
    }
    state.counters["ns_per_poll"] = benchmark::Counter(
        static_cast<double>(polls.size()) * kNanosecondsPerSecond,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["polls"] = static_cast<double>(polls.size());
}
BENCHMARK(costPerPoll)->Unit(benchmark::kMillisecond);

void accuracy(benchmark::State &state)
{
    const double adapterMs = static_cast<double>(state.range(0));
    ClockScore first;
    ClockScore lost;
    double worstSpread = 0.0;
    double worstConstant = 0.0;
    double worstRate = 0.0;
    double worstRelock = 0.0;
    double rateSquares = 0.0;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            PollPlan plan;
            plan.ppm = kPpm;
            plan.adapterMs = adapterMs;
            plan.seconds = kTenMinutes;
            plan.seed = seed;
            const ClockScore score = scoreMeterClock(plan, kSettleSeconds);
            plan.lostAt = {kLostAt};
            const ClockScore afterLoss = scoreMeterClock(plan, kSettleSeconds);
            if (seed == 1) {
                first = score;
                lost = afterLoss;
            }
            worstSpread = std::max(worstSpread, score.spreadUs);
            worstConstant = std::max(worstConstant, std::abs(score.meanErrorUs));
            worstRate = std::max(worstRate, std::abs(score.ratePpm - kPpm));
            rateSquares += (score.ratePpm - kPpm) * (score.ratePpm - kPpm);
            const double relock =
                afterLoss.relockSeconds.empty() ? -1.0 : afterLoss.relockSeconds.front();
            worstRelock = relock < 0.0 ? kTenMinutes : std::max(worstRelock, relock);
        }
    }
    state.counters["spread_us"] = first.spreadUs;
    state.counters["constant_us"] = first.meanErrorUs;
    state.counters["max_error_us"] = first.maxAbsErrorUs;
    state.counters["rate_error_ppm"] = first.ratePpm - kPpm;
    state.counters["relock_s"] = lost.relockSeconds.empty() ? -1.0 : lost.relockSeconds.front();
    state.counters["worst_spread_us"] = worstSpread;
    state.counters["worst_constant_us"] = worstConstant;
    state.counters["worst_rate_error_ppm"] = worstRate;
    state.counters["rms_rate_error_ppm"] = std::sqrt(rateSquares / kSeeds);
    state.counters["worst_relock_s"] = worstRelock;
}
BENCHMARK(accuracy)
    ->ArgName("adapter_ms")
    ->Arg(16)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The lowest of (poll − true send) of a chunk's last telegram over a run, in milliseconds.
double closestBoundMs(const PollPlan &plan)
{
    SimulatedPolls polls(plan);
    double closest = std::numeric_limits<double>::infinity();
    while (const auto poll = polls.next())
        closest = std::min(closest, static_cast<double>(poll->at.wallUs - poll->trueWallUs.back()));
    return closest / kUsPerMs;
}

void rateAfter(benchmark::State &state)
{
    const double adapterMs = static_cast<double>(state.range(0));
    const double minutes = static_cast<double>(state.range(1));
    std::vector<double> errors;
    std::vector<double> closest;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            PollPlan plan;
            plan.ppm = kPpm;
            plan.adapterMs = adapterMs;
            plan.seconds = minutes * kMinute;
            plan.seed = seed;
            errors.push_back(std::abs(scoreMeterClock(plan, plan.seconds).ratePpm - kPpm));
            closest.push_back(closestBoundMs(plan));
        }
    }
    std::sort(errors.begin(), errors.end());
    std::sort(closest.begin(), closest.end());
    double squares = 0.0;
    for (const double error : errors)
        squares += error * error;
    state.counters["rms_rate_error_ppm"] = std::sqrt(squares / static_cast<double>(errors.size()));
    state.counters["median_rate_error_ppm"] = errors[errors.size() / 2];
    state.counters["worst_rate_error_ppm"] = errors.back();
    state.counters["closest_bound_median_ms"] = closest[closest.size() / 2];
    state.counters["closest_bound_worst_ms"] = closest.back();
}
BENCHMARK(rateAfter)
    ->ArgNames({"adapter_ms", "minutes"})
    ->ArgsProduct({{16, 1}, {10, 20, 30}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
