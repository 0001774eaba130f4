#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct AggregateSeries;

inline constexpr double kNominal50Hz = 50.0;
inline constexpr double kNominal60Hz = 60.0;
// The bands around the nominal frequency the shares of time are counted for; beyond the wide
// one a run of seconds is an excursion.
inline constexpr double kNarrowBandHz = 0.050;
inline constexpr double kWideBandHz = 0.200;

// A stretch of the range without a telegram: named, never bridged.
struct DataGap
{
    std::int64_t startMs = 0;
    std::int64_t durationMs = 0;

    bool operator==(const DataGap &) const = default;
};

// What a range of seconds measured. Times are those of the second (slot) holding the value.
// Everything is counted over the seconds with data; a second stands for its mean where one
// value per second is needed (shares, excursions, rate of change, time deviation), and counts
// as a whole second even if its first telegram came late.
struct RangeStatistics
{
    double nominalHz = kNominal50Hz;
    std::uint64_t readings = 0;
    std::int64_t dataMs = 0; // seconds with data, in milliseconds

    double minHz = 0.0;
    std::int64_t minTimeMs = 0; // the earliest second holding it
    double maxHz = 0.0;
    std::int64_t maxTimeMs = 0;
    double meanHz = 0.0; // of the telegrams
    // Of the telegrams (not of the seconds' means), from the sums of squares; over the whole
    // population, no n − 1.
    double standardDeviationHz = 0.0;

    // Of the data time, 0 to 1, whose mean lies more than the band away from nominal.
    double shareOutsideNarrow = 0.0;
    double shareOutsideWide = 0.0;

    // Runs of consecutive data seconds outside the wide band; a gap ends a run.
    int excursions = 0;
    std::int64_t excursionMs = 0;

    // The largest |mean(s + 1) − mean(s)| over adjacent data seconds, per second, and the start
    // of the later one.
    double maxRateOfChangeHzPerS = 0.0;
    std::int64_t maxRateOfChangeTimeMs = 0;

    // How far a clock run by the grid went ahead of real time over the data seconds:
    // ∫ (f − f0) / f0 dt; with the meter's rate, f is corrected by it (a meter fast by r ppm
    // counts more ticks a period, so it reads f / (1 + r)).
    double timeDeviationS = 0.0;
    // The meter's rate the time deviation was corrected by; nothing: taken as the meter read.
    std::optional<double> timeDeviationMeterPpm;

    std::vector<DataGap> gaps;
    std::int64_t gapMs = 0;

    bool hasData() const { return readings > 0; }
};

// Over second aggregates (History::aggregates at Resolution::Second); given minutes, the same
// rules hold per minute. meterPpm, the meter's clock against a host clock that keeps true time,
// corrects the time deviation alone: the frequencies stay the counts' own.
RangeStatistics rangeStatistics(const AggregateSeries &series, double nominalHz = kNominal50Hz,
                                std::optional<double> meterPpm = std::nullopt);
