// The meter clock: its cost per poll over an hour of polls, and how exactly it dates telegrams
// against the truth over ten simulated minutes (a +17 ppm crystal, 50 ms polls), behind a 16 ms
// and a 1 ms adapter, the clock told the 16 ms adapter's timer (told=1; its crystal +35 ppm) or
// not: the spread and the constant offset of the time error over the second five minutes, the
// rate's error at the end, and the seconds until locked again after a lost telegram. Each figure
// is given for one seed and as the median and the worst over several. Then the rate's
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
// A told adapter's own crystal: its timer runs this far from the host's clock.
constexpr double kAdapterPpm = 35.0;

// The plan of a run, told the adapter's timer or not.
PollPlan planOf(double adapterMs, bool told, double seconds, std::uint32_t seed)
{
    PollPlan plan;
    plan.ppm = kPpm;
    plan.adapterMs = adapterMs;
    plan.seconds = seconds;
    plan.seed = seed;
    if (told) {
        plan.burstHintUs = adapterMs * kUsPerMs;
        plan.adapterPpm = kAdapterPpm;
    }
    return plan;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<SimulatedPoll> hourOfPolls(bool told)
{
    PollPlan plan = planOf(16.0, told, kHour, 1);
    SimulatedPolls polls(plan);
    std::vector<SimulatedPoll> all;
    while (auto poll = polls.next())
        all.push_back(std::move(*poll));
    return all;
}

void costPerPoll(benchmark::State &state)
{
    const bool told = state.range(0) != 0;
    const std::vector<SimulatedPoll> polls = hourOfPolls(told);
    std::vector<std::int64_t> times;
    for (auto _ : state) {
        MeterClock clock;
        if (told)
            clock.setBurstPeriodUs(std::llround(16.0 * kUsPerMs));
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
BENCHMARK(costPerPoll)->ArgName("told")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void accuracy(benchmark::State &state)
{
    const double adapterMs = static_cast<double>(state.range(0));
    const bool told = state.range(1) != 0;
    ClockScore first;
    ClockScore lost;
    std::vector<double> spreads;
    std::vector<double> constants;
    std::vector<double> rates;
    std::vector<double> relocks;
    double rateSquares = 0.0;
    double lattices = 0.0;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            PollPlan plan = planOf(adapterMs, told, kTenMinutes, seed);
            const ClockScore score = scoreMeterClock(plan, kSettleSeconds);
            plan.lostAt = {kLostAt};
            const ClockScore afterLoss = scoreMeterClock(plan, kSettleSeconds);
            if (seed == 1) {
                first = score;
                lost = afterLoss;
            }
            spreads.push_back(score.spreadUs);
            constants.push_back(std::abs(score.meanErrorUs));
            rates.push_back(std::abs(score.ratePpm - kPpm));
            rateSquares += (score.ratePpm - kPpm) * (score.ratePpm - kPpm);
            lattices += score.usedLattice ? 1.0 : 0.0;
            relocks.push_back(afterLoss.relockSeconds.empty() || afterLoss.relockSeconds.front() < 0.0
                                  ? kTenMinutes
                                  : afterLoss.relockSeconds.front());
        }
    }
    state.counters["spread_us"] = first.spreadUs;
    state.counters["constant_us"] = first.meanErrorUs;
    state.counters["max_error_us"] = first.maxAbsErrorUs;
    state.counters["rate_error_ppm"] = first.ratePpm - kPpm;
    state.counters["relock_s"] = lost.relockSeconds.empty() ? -1.0 : lost.relockSeconds.front();
    state.counters["median_spread_us"] = median(spreads);
    state.counters["worst_spread_us"] = *std::max_element(spreads.begin(), spreads.end());
    state.counters["median_constant_us"] = median(constants);
    state.counters["worst_constant_us"] = *std::max_element(constants.begin(), constants.end());
    state.counters["median_rate_error_ppm"] = median(rates);
    state.counters["worst_rate_error_ppm"] = *std::max_element(rates.begin(), rates.end());
    state.counters["rms_rate_error_ppm"] = std::sqrt(rateSquares / kSeeds);
    state.counters["worst_relock_s"] = *std::max_element(relocks.begin(), relocks.end());
    state.counters["runs_on_releases"] = lattices;
}
BENCHMARK(accuracy)
    ->ArgNames({"adapter_ms", "told"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({1, 0})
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
    const bool told = state.range(2) != 0;
    std::vector<double> errors;
    std::vector<double> closest;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            const PollPlan plan = planOf(adapterMs, told, minutes * kMinute, seed);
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
    ->ArgNames({"adapter_ms", "minutes", "told"})
    ->ArgsProduct({{16, 1}, {10, 20, 30}, {0}})
    ->ArgsProduct({{16}, {10, 20, 30}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
