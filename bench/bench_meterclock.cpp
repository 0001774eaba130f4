// The meter clock: its cost per poll over an hour of polls, and how exactly it dates telegrams
// against the truth over ten simulated minutes (a +17 ppm crystal, 50 ms polls), behind a 16 ms
// and a 1 ms adapter: the spread and the constant offset of the time error over the second five
// minutes, the rate's error at the end, and the seconds until locked again after a lost
// telegram. Each figure is given for one seed and as the worst over several.

#include "tests/support/simulatedpolls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPpm = 17.0;
constexpr double kTenMinutes = 600.0;
constexpr double kHour = 3600.0;
constexpr double kSettleSeconds = 300.0;
constexpr double kLostAt = 300.0;
constexpr std::uint32_t kSeeds = 8;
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
    state.counters["worst_relock_s"] = worstRelock;
}
BENCHMARK(accuracy)
    ->ArgName("adapter_ms")
    ->Arg(16)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
