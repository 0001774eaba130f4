/*
 * Walks a series of second or minute aggregates once, gathering the range's extremes, gaps, band
 * shares, excursions and steepest change as it goes, then derives the mean, the standard deviation
 * and the time deviation from sums at the end. An empty slot extends or opens a gap and breaks
 * both the excursion run and the chain of rates of change. A slot with data feeds both the
 * telegram-weighted sums and the sums of slot means.
 */
#include "history/rangestatistics.h"

#include "history/aggregateseries.h"
#include "history/timeindex.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMsPerSecond = static_cast<double>(kSecondMs);
constexpr double kPerPpm = 1e-6;

} // namespace

RangeStatistics rangeStatistics(const AggregateSeries &series, double nominalHz,
                                std::optional<double> meterPpm)
{
    RangeStatistics stats;
    stats.nominalHz = nominalHz;
    stats.timeDeviationMeterPpm = meterPpm;
    // The slot length in seconds turns differences of means into Hz per second and sums over slots
    // into seconds of time deviation.
    const double stepS = static_cast<double>(series.stepMs) / kMsPerSecond;
    // The sums are taken about the nominal frequency, second by second, so the variance of a
    // day of telegrams is not the small difference of two numbers near 2500 × 4.3 million.
    double sumOffset = 0.0;
    double sumOffsetSquares = 0.0;
    double sumMeanOffset = 0.0;
    double sumMeans = 0.0;
    std::int64_t outsideNarrow = 0;
    std::int64_t outsideWide = 0;
    std::int64_t dataSlots = 0;
    bool inExcursion = false;
    bool inGap = false;
    const Aggregate *previous = nullptr;

    for (std::size_t slot = 0; slot < series.slots.size(); ++slot) {
        const Aggregate &aggregate = series.slots[slot];
        const std::int64_t atMs = series.slotStartMs(slot);
        if (aggregate.empty()) {
            // Consecutive empty slots grow one DataGap: three empty slots after data give one gap
            // of three steps.
            if (inGap)
                stats.gaps.back().durationMs += series.stepMs;
            else
                stats.gaps.push_back({atMs, series.stepMs});
            stats.gapMs += series.stepMs;
            inGap = true;
            inExcursion = false;
            // Clearing previous keeps a rate from ever being taken across a gap.
            previous = nullptr;
            continue;
        }
        inGap = false;
        const double count = aggregate.count();
        stats.readings += aggregate.count();
        const bool firstData = ++dataSlots == 1;
        // The first data slot sets both extremes; strict comparisons then keep the earliest slot
        // holding each.
        if (firstData || aggregate.min() < stats.minHz) {
            stats.minHz = aggregate.min();
            stats.minTimeMs = atMs;
        }
        if (firstData || aggregate.max() > stats.maxHz) {
            stats.maxHz = aggregate.max();
            stats.maxTimeMs = atMs;
        }
        sumOffset += aggregate.sum() - count * nominalHz;
        // Σ(x − f0)² expanded as Σx² − 2 f0 Σx + n f0², built from the aggregate's sums without
        // its individual telegrams.
        sumOffsetSquares += aggregate.sumSquares() - 2.0 * nominalHz * aggregate.sum() +
                            count * nominalHz * nominalHz;

        const double mean = aggregate.mean();
        const double offset = std::fabs(mean - nominalHz);
        sumMeanOffset += mean - nominalHz;
        sumMeans += mean;
        // The shares count slots by their mean, not by their telegrams.
        if (offset > kNarrowBandHz)
            ++outsideNarrow;
        if (offset > kWideBandHz) {
            ++outsideWide;
            // An excursion is counted only on entering the wide band after a slot inside it, after
            // a gap or at the start.
            if (!inExcursion)
                ++stats.excursions;
            stats.excursionMs += series.stepMs;
        }
        inExcursion = offset > kWideBandHz;

        if (previous) {
            // Means of 50.010 Hz and 49.990 Hz in adjacent seconds give 0.020 Hz/s.
            const double rate = std::fabs(mean - previous->mean()) / stepS;
            if (rate > stats.maxRateOfChangeHzPerS) {
                stats.maxRateOfChangeHzPerS = rate;
                stats.maxRateOfChangeTimeMs = atMs;
            }
        }
        previous = &aggregate;
    }

    // Without readings every sum is zero, and only the gaps, the nominal and the meter's rate are
    // filled in.
    if (stats.readings == 0)
        return stats;
    const double readings = static_cast<double>(stats.readings);
    const double meanOffset = sumOffset / readings;
    stats.meanHz = nominalHz + meanOffset;
    // The variance is the mean squared offset less the squared mean offset; the max with 0 keeps
    // rounding from handing a small negative to the square root.
    stats.standardDeviationHz =
        std::sqrt(std::max(0.0, sumOffsetSquares / readings - meanOffset * meanOffset));
    stats.dataMs = dataSlots * series.stepMs;
    // dataSlots is at least 1 here, since the readings came from slots with data.
    stats.shareOutsideNarrow = static_cast<double>(outsideNarrow) / dataSlots;
    stats.shareOutsideWide = static_cast<double>(outsideWide) / dataSlots;
    // f (1 + r) − f0 = (f − f0) + r f, summed apart so the correction is not lost in rounding.
    const double correction = meterPpm ? *meterPpm * kPerPpm * sumMeans : 0.0;
    // Each slot's mean offset times stepS integrates f − f0 over its time, and dividing by f0
    // gives seconds ahead: a day of seconds 0.01 Hz above 50 Hz gives 86 400 × 0.01 / 50 ≈ 17.3 s.
    stats.timeDeviationS = (sumMeanOffset + correction) / nominalHz * stepS;
    return stats;
}
