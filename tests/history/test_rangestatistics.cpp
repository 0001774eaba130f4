/*
 * Checks rangeStatistics, which turns a per-second AggregateSeries from History into a
 * RangeStatistics, against two independent answers. One is reference, a plain recomputation from
 * the raw telegrams. The other is Known, values worked out by hand for the synthetic curve. Each
 * StatsCase builds telegrams from its segments starting at kDayStartMs, feeds them to a fresh
 * History and queries the seconds between fromS and toS. Fields the reference must reproduce are
 * compared exactly or to rounding, and Known fields left unset are skipped.
 */
#include "history/history.h"
#include "history/rangestatistics.h"
#include "tests/support/namedrow.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using streams::kDayStartMs;
using streams::Segment;

constexpr std::int64_t kS = kSecondMs;
// What the sums of a range reproduce of the plain computations.
constexpr double kSameTolerance = 1e-9;
// The variance comes from sums of squares near 2500 per telegram: a few microhertz of standard
// deviation is as close as that gets, far below the 1.25 mHz a count resolves.
constexpr double kDeviationTolerance = 1e-5;
// What the counts' resolution leaves of a frequency or of a clock's deviation.
constexpr double kKnownTolerance = 1e-3;

// The statistics once more, the plain way: every telegram of the range kept, the variance in two
// passes, one mean a second from the telegrams of that second.
RangeStatistics reference(const std::vector<Reading> &readings, std::int64_t fromMs,
                          std::int64_t toMs, double nominalHz, std::optional<double> meterPpm)
{
    // A meter fast by r ppm reads every frequency low by that much.
    const double trueToRead = 1.0 + meterPpm.value_or(0.0) * 1e-6;
    RangeStatistics stats;
    stats.nominalHz = nominalHz;
    // Whole seconds covering the range, rounding the start down and the end up: fromMs 1500 and
    // toMs 4500 take seconds 1 to 4, as the per-second series does.
    const std::int64_t first = static_cast<std::int64_t>(std::floor(fromMs / 1000.0));
    const std::int64_t end = static_cast<std::int64_t>(std::ceil(toMs / 1000.0));
    std::map<std::int64_t, std::vector<double>> perSecond;
    std::vector<double> all;
    for (const Reading &reading : readings) {
        const std::int64_t second =
            static_cast<std::int64_t>(std::floor(reading.timeMs() / 1000.0));
        // A count of 0 measures nothing, so a second holding only such telegrams is treated as a
        // gap.
        if (reading.count == 0 || second < first || second >= end)
            continue;
        const double hz = frequencyHz(reading.count);
        all.push_back(hz);
        perSecond[second].push_back(hz);
        // Min and max carry the start of their second rather than the telegram's own ms; on ties
        // the first telegram met keeps the place.
        if (all.size() == 1 || hz < stats.minHz) {
            stats.minHz = hz;
            stats.minTimeMs = second * kS;
        }
        if (all.size() == 1 || hz > stats.maxHz) {
            stats.maxHz = hz;
            stats.maxTimeMs = second * kS;
        }
    }
    stats.readings = all.size();
    double total = 0.0;
    for (double hz : all)
        total += hz;
    // The mean is over all telegrams, so a second with more telegrams weighs more.
    const double mean = all.empty() ? 0.0 : total / all.size();
    double squares = 0.0;
    for (double hz : all)
        squares += (hz - mean) * (hz - mean);
    if (!all.empty()) {
        stats.meanHz = mean;
        // Population deviation (divide by n) over deviations from the mean; with no telegrams,
        // mean and deviation keep their defaults.
        stats.standardDeviationHz = std::sqrt(squares / all.size());
    }

    std::int64_t dataSeconds = 0, narrow = 0, wide = 0;
    bool hasPrevious = false;
    double previous = 0.0;
    bool excursion = false;
    for (std::int64_t second = first; second < end; ++second) {
        const auto found = perSecond.find(second);
        if (found == perSecond.end()) {
            // A missing second extends the previous gap when it starts where that gap ends, so
            // seconds 200 to 299 make one gap of 100 s.
            if (!stats.gaps.empty() &&
                stats.gaps.back().startMs + stats.gaps.back().durationMs == second * kS)
                stats.gaps.back().durationMs += kS;
            else
                stats.gaps.push_back({second * kS, kS});
            stats.gapMs += kS;
            // A gap breaks continuity: no rate of change is taken across it, and data beyond the
            // wide band after it starts a new excursion.
            hasPrevious = false;
            excursion = false;
            continue;
        }
        double sum = 0.0;
        for (double hz : found->second)
            sum += hz;
        // Bands, excursions and rates are judged on each second's mean, not on single telegrams.
        const double secondMean = sum / found->second.size();
        ++dataSeconds;
        const double off = std::fabs(secondMean - nominalHz);
        // Adds 1 for each data second strictly beyond the band.
        narrow += off > kNarrowBandHz;
        wide += off > kWideBandHz;
        // Counted on entering the wide band, whether from inside it or from a gap.
        if (off > kWideBandHz && !excursion)
            ++stats.excursions;
        if (off > kWideBandHz)
            stats.excursionMs += kS;
        excursion = off > kWideBandHz;
        // The rate is the absolute change between consecutive data seconds' means, stamped at the
        // later second; strictly greater keeps the earliest maximum. In StepOnASecond this is 0.2
        // Hz/s at second 300.
        if (hasPrevious && std::fabs(secondMean - previous) > stats.maxRateOfChangeHzPerS) {
            stats.maxRateOfChangeHzPerS = std::fabs(secondMean - previous);
            stats.maxRateOfChangeTimeMs = second * kS;
        }
        hasPrevious = true;
        previous = secondMean;
        // Each data second adds its corrected frequency's fractional offset from nominal. At 50 Hz
        // read with a 20 ppm meter, 50 × 1.00002 − 50 = 0.001 Hz, adding 20 µs per second.
        stats.timeDeviationS += (secondMean * trueToRead - nominalHz) / nominalHz;
    }
    stats.dataMs = dataSeconds * kS;
    // Without data seconds the shares keep their defaults instead of dividing by zero.
    if (dataSeconds) {
        stats.shareOutsideNarrow = static_cast<double>(narrow) / dataSeconds;
        stats.shareOutsideWide = static_cast<double>(wide) / dataSeconds;
    }
    return stats;
}

// What the stream is known to give, worked out by hand; unset is not checked.
struct Known
{
    std::optional<double> meanHz;
    std::optional<double> standardDeviationHz;
    std::optional<double> minHz;
    std::optional<double> maxHz;
    std::optional<double> shareOutsideNarrow;
    std::optional<double> shareOutsideWide;
    std::optional<int> excursions;
    std::optional<double> excursionS;
    std::optional<double> rateOfChangeHzPerS;
    // Seconds from the stream's start; compared with no tolerance.
    std::optional<double> rateOfChangeAtS;
    std::optional<double> timeDeviationS;
    std::vector<DataGap> gapsS; // in seconds from the stream's start
};

// Segments start at kDayStartMs; fromS and toS are offsets from there, truncated to whole ms.
struct StatsCase : NamedRow
{
    std::vector<Segment> segments;
    double nominalHz;
    double fromS; // of the range, from the stream's start
    double toS;
    Known known;
    std::optional<double> meterPpm = std::nullopt; // the time deviation corrected by it
    // A share of time or a duration counted by whole seconds of a curve.
    double shareTolerance = kKnownTolerance;
    double durationToleranceS = kKnownTolerance;
};

class Statistics : public ::testing::TestWithParam<StatsCase>
{
};

// Checks only values a row has set.
void expectKnown(const std::optional<double> &known, double got, double tolerance, const char *what)
{
    if (known) {
        EXPECT_NEAR(got, *known, tolerance) << what;
    }
}

TEST_P(Statistics, AreThoseOfTheTelegramsAndOfTheKnownCurve)
{
    const StatsCase &row = GetParam();
    const std::vector<Reading> readings = streams::telegrams(kDayStartMs, row.segments);
    History history;
    history.add(readings);
    const std::int64_t fromMs = kDayStartMs + static_cast<std::int64_t>(row.fromS * kS);
    const std::int64_t toMs = kDayStartMs + static_cast<std::int64_t>(row.toS * kS);
    const RangeStatistics got = rangeStatistics(
        history.aggregates(Resolution::Second, fromMs, toMs), row.nominalHz, row.meterPpm);
    const RangeStatistics want = reference(readings, fromMs, toMs, row.nominalHz, row.meterPpm);

    EXPECT_EQ(got.nominalHz, row.nominalHz);
    // Each row's range covers all of its stream, so hasData must follow whether the stream
    // produced any telegram.
    EXPECT_EQ(got.hasData(), !readings.empty());
    EXPECT_EQ(got.readings, want.readings);
    EXPECT_EQ(got.dataMs, want.dataMs);
    EXPECT_EQ(got.minHz, want.minHz);
    EXPECT_EQ(got.minTimeMs, want.minTimeMs);
    EXPECT_EQ(got.maxHz, want.maxHz);
    EXPECT_EQ(got.maxTimeMs, want.maxTimeMs);
    EXPECT_NEAR(got.meanHz, want.meanHz, kSameTolerance);
    EXPECT_NEAR(got.standardDeviationHz, want.standardDeviationHz, kDeviationTolerance);
    // Both sides divide the same integer counts of seconds, so only floating rounding may differ.
    EXPECT_DOUBLE_EQ(got.shareOutsideNarrow, want.shareOutsideNarrow);
    EXPECT_DOUBLE_EQ(got.shareOutsideWide, want.shareOutsideWide);
    EXPECT_EQ(got.excursions, want.excursions);
    EXPECT_EQ(got.excursionMs, want.excursionMs);
    EXPECT_NEAR(got.maxRateOfChangeHzPerS, want.maxRateOfChangeHzPerS, kSameTolerance);
    EXPECT_EQ(got.maxRateOfChangeTimeMs, want.maxRateOfChangeTimeMs);
    EXPECT_NEAR(got.timeDeviationS, want.timeDeviationS, kSameTolerance);
    EXPECT_EQ(got.timeDeviationMeterPpm, row.meterPpm);
    EXPECT_EQ(got.gaps, want.gaps);
    EXPECT_EQ(got.gapMs, want.gapMs);

    const Known &known = row.known;
    expectKnown(known.meanHz, got.meanHz, kKnownTolerance, "mean");
    expectKnown(known.standardDeviationHz, got.standardDeviationHz, kKnownTolerance, "deviation");
    expectKnown(known.minHz, got.minHz, 2 * kKnownTolerance, "min");
    expectKnown(known.maxHz, got.maxHz, 2 * kKnownTolerance, "max");
    expectKnown(known.shareOutsideNarrow, got.shareOutsideNarrow, row.shareTolerance, "narrow");
    expectKnown(known.shareOutsideWide, got.shareOutsideWide, row.shareTolerance, "wide");
    if (known.excursions) {
        EXPECT_EQ(got.excursions, *known.excursions);
    }
    expectKnown(known.excursionS, got.excursionMs / 1000.0, row.durationToleranceS, "excursions");
    expectKnown(known.rateOfChangeHzPerS, got.maxRateOfChangeHzPerS, 2 * kKnownTolerance, "rocof");
    expectKnown(known.rateOfChangeAtS, (got.maxRateOfChangeTimeMs - kDayStartMs) / 1000.0, 0.0,
                "rocof at");
    expectKnown(known.timeDeviationS, got.timeDeviationS, kKnownTolerance, "time deviation");
    std::vector<DataGap> gaps;
    for (const DataGap &gap : got.gaps)
        gaps.push_back({(gap.startMs - kDayStartMs) / kS, gap.durationMs / kS});
    EXPECT_EQ(gaps, known.gapsS);
}

// The frequency the device reports for one near it.
double sent(double hz)
{
    // The value the counts can carry nearest to hz, found by a round trip through
    // countFromFrequency.
    return frequencyHz(countFromFrequency(hz));
}

constexpr double kSineAmplitude = 0.1;
constexpr double kSinePeriodS = 60.0;
// The share of a sine's time beyond a level: 1 − (2/π) asin(level / amplitude).
double shareBeyond(double level, double amplitude)
{
    // For a level half the amplitude: 1 − (2/π)(π/6) = 2/3 of the time lies beyond it.
    return 1.0 - 2.0 / std::numbers::pi * std::asin(level / amplitude);
}

StatsCase constantOffset()
{
    // Every telegram carries the same value, so deviation and rate of change are zero.
    StatsCase row{"ConstantOffsetRunsAClockAhead",
                  {streams::constant(1000, 50.01)},
                  kNominal50Hz,
                  0,
                  1000,
                  {}};
    row.known.meanHz = 50.01;
    row.known.standardDeviationHz = 0.0;
    row.known.shareOutsideNarrow = 0.0;
    row.known.excursions = 0;
    row.known.rateOfChangeHzPerS = 0.0;
    row.known.timeDeviationS = 0.2; // 1000 s × 0.01 / 50
    return row;
}

StatsCase sineAroundNominal()
{
    // Ten full 60 s periods: the mean returns to 50 Hz and the time deviation cancels. Deviation
    // is amplitude/√2 and peak rate is amplitude × 2π / period.
    StatsCase row{"SineAroundNominal",
                  {streams::sine(600, 50.0, kSineAmplitude, kSinePeriodS)},
                  kNominal50Hz,
                  0,
                  600,
                  {}};
    row.known.meanHz = 50.0;
    row.known.standardDeviationHz = kSineAmplitude / std::numbers::sqrt2;
    row.known.minHz = 50.0 - kSineAmplitude;
    row.known.maxHz = 50.0 + kSineAmplitude;
    row.known.shareOutsideNarrow = shareBeyond(kNarrowBandHz, kSineAmplitude);
    row.known.shareOutsideWide = 0.0;
    row.known.rateOfChangeHzPerS = kSineAmplitude * 2 * std::numbers::pi / kSinePeriodS;
    row.known.timeDeviationS = 0.0;
    row.shareTolerance = 0.03; // whole seconds of a 60 s curve
    return row;
}

StatsCase stepUp()
{
    // Half the time at each side of 50 Hz gives mean 50 and deviation 0.1; the one jump of 0.2 Hz
    // falls at second 300.
    StatsCase row{"StepOnASecond",
                  {streams::constant(300, 49.9), streams::constant(300, 50.1)},
                  kNominal50Hz,
                  0,
                  600,
                  {}};
    row.known.meanHz = 50.0;
    row.known.standardDeviationHz = 0.1;
    row.known.shareOutsideNarrow = 1.0;
    row.known.shareOutsideWide = 0.0;
    row.known.excursions = 0;
    row.known.rateOfChangeHzPerS = 0.2;
    row.known.rateOfChangeAtS = 300;
    // Not quite 0: the counts nearest to 49.9 and 50.1 Hz lie unevenly about 50 Hz.
    row.known.timeDeviationS = 300 * ((sent(49.9) - 50.0) + (sent(50.1) - 50.0)) / 50.0;
    return row;
}

StatsCase gapInTheMiddle()
{
    StatsCase row{"GapInTheMiddleIsNamed",
                  {streams::constant(200, 50.02), streams::gap(100), streams::constant(200, 50.02)},
                  kNominal50Hz,
                  0,
                  500,
                  {}};
    row.known.meanHz = 50.02;
    row.known.rateOfChangeHzPerS = 0.0;
    row.known.timeDeviationS = 0.16; // 400 data seconds × 0.02 / 50; the gap adds nothing
    row.known.gapsS = {{200, 100}};
    return row;
}

StatsCase gapIsNoRateOfChange()
{
    // The 0.1 Hz jump spans the gap, which resets the previous second, so the rate stays 0.
    StatsCase row{"GapIsNoRateOfChange",
                  {streams::constant(60, 49.95), streams::gap(10), streams::constant(60, 50.05)},
                  kNominal50Hz,
                  0,
                  130,
                  {}};
    row.known.rateOfChangeHzPerS = 0.0;
    row.known.gapsS = {{60, 10}};
    return row;
}

StatsCase excursions()
{
    constexpr double kAmplitude = 0.3;
    // Three 60 s periods of a 0.3 Hz sine cross the wide band above and below in each.
    StatsCase row{"ExcursionsBeyondTheWideBand",
                  {streams::sine(180, 50.0, kAmplitude, kSinePeriodS)},
                  kNominal50Hz,
                  0,
                  180,
                  {}};
    row.known.excursions = 6; // above and below in each of three periods
    row.known.excursionS = 180 * shareBeyond(kWideBandHz, kAmplitude);
    row.known.shareOutsideWide = shareBeyond(kWideBandHz, kAmplitude);
    row.shareTolerance = 0.05;
    row.durationToleranceS = 8; // a second at either end of each
    return row;
}

StatsCase gapEndsExcursion()
{
    // Both runs lie beyond the wide band; the gap ends the first, so two excursions of 10 s each,
    // and the share counts data seconds only.
    StatsCase row{"GapEndsAnExcursion",
                  {streams::constant(10, 50.3), streams::gap(5), streams::constant(10, 50.3)},
                  kNominal50Hz,
                  0,
                  25,
                  {}};
    row.known.excursions = 2;
    row.known.excursionS = 20;
    row.known.shareOutsideWide = 1.0;
    row.known.gapsS = {{10, 5}};
    return row;
}

StatsCase sixtyHertz()
{
    // 60.024 Hz is a whole count, 33,320.
    StatsCase row{"SixtyHertzGrid", {streams::constant(1000, 60.024)}, kNominal60Hz, 0, 1000, {}};
    row.known.meanHz = 60.024;
    row.known.shareOutsideNarrow = 0.0;
    row.known.timeDeviationS = 0.4; // 1000 s × 0.024 / 60
    return row;
}

// The meter 20 ppm fast counts 50.001 Hz as 50 Hz: a grid clock 20 µs ahead every second, which
// the counts alone hide. The frequencies stay the counts' own.
StatsCase fastMeterAtNominal()
{
    // Frequencies stay as counted; only the time deviation takes the meter's error.
    StatsCase row{
        "FastMeterHidesAClockAhead", {streams::constant(1000, 50.0)}, kNominal50Hz, 0, 1000, {}};
    row.meterPpm = 20.0;
    row.known.meanHz = 50.0;
    row.known.minHz = 50.0;
    row.known.maxHz = 50.0;
    row.known.timeDeviationS = 0.02; // 1000 s × 20 ppm
    return row;
}

// A slow meter with a gap: the correction counts the data seconds only, as the deviation does.
StatsCase slowMeterWithAGap()
{
    // Only the 400 data seconds carry the meter's correction.
    StatsCase row{"SlowMeterCorrectsTheDataSecondsOnly",
                  {streams::constant(200, 50.02), streams::gap(100), streams::constant(200, 50.02)},
                  kNominal50Hz,
                  0,
                  500,
                  {}};
    row.meterPpm = -17.0;
    row.known.meanHz = 50.02;
    row.known.timeDeviationS = 400 * (50.02 * (1 - 17e-6) - 50.0) / 50.0; // 0.16 − 6.8 ms
    row.known.gapsS = {{200, 100}};
    return row;
}

StatsCase widerThanTheData()
{
    // The range starts 30 s before the data and ends 30 s after, so a gap is expected on each
    // side.
    StatsCase row{
        "RangeWiderThanTheData", {streams::constant(60, 50.0)}, kNominal50Hz, -30, 90, {}};
    row.known.meanHz = 50.0;
    row.known.timeDeviationS = 0.0;
    row.known.gapsS = {{-30, 30}, {60, 30}};
    return row;
}

StatsCase noData()
{
    // With no telegrams, mean and time deviation keep their zero defaults and the whole range is
    // one gap.
    StatsCase row{"NoTelegramAtAll", {}, kNominal50Hz, 0, 10, {}};
    row.known.meanHz = 0.0;
    row.known.timeDeviationS = 0.0;
    row.known.gapsS = {{0, 10}};
    return row;
}

INSTANTIATE_TEST_SUITE_P(History, Statistics,
                         ::testing::Values(constantOffset(), sineAroundNominal(), stepUp(),
                                           gapInTheMiddle(), gapIsNoRateOfChange(), excursions(),
                                           gapEndsExcursion(), sixtyHertz(), fastMeterAtNominal(),
                                           slowMeterWithAGap(), widerThanTheData(), noData()),
                         rowName);

} // namespace
