/*
 * Tests the conversion between a telegram's period count and its frequency. frequencyFromCount
 * gives 2,000,000 / count as a float and 0 Hz for count 0. countFromFrequency goes back with
 * rounding and clamping. FrequencyStats summarises a run of counts. The rows pin exact
 * single-precision values and edge inputs, one sweep checks the rounding of every nonzero count,
 * and the stats test covers adding, skipping zeros and clearing.
 */
#include "measurement/frequency.h"
#include "measurement/frequencystats.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FrequencyCase : NamedRow
{
    std::uint16_t count;
    double exact; // the single-precision value, written out exactly
};

class Frequency : public ::testing::TestWithParam<FrequencyCase>
{
};

TEST_P(Frequency, IsTheExactSinglePrecisionValue)
{
    EXPECT_EQ(static_cast<double>(frequencyFromCount(GetParam().count)), GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(Counts, Frequency,
                         ::testing::Values(FrequencyCase{"Fifty", 40000, 50.0},
                                           FrequencyCase{"Count40040", 40040, 49.95005035400390625},
                                           FrequencyCase{"Count39990", 39990, 50.01250457763671875},
                                           FrequencyCase{"Largest", 65535, 30.51804351806640625},
                                           FrequencyCase{"One", 1, 2000000.0},
                                           FrequencyCase{"Zero", 0, 0.0}),
                         rowName);

// For every count the value is 2,000,000 / count rounded once to the nearest float.
TEST(Frequency, EveryCountIsCorrectlyRounded)
{
    for (unsigned count = 1; count <= 65535; ++count) {
        const float f = frequencyFromCount(static_cast<std::uint16_t>(count));
        const long double exact = 2000000.0L / count;
        const long double error = std::fabs(static_cast<long double>(f) - exact);
        // The neighbouring floats, one toward zero and one toward a value above the 2,000,000 Hz
        // maximum, bracket f; being no farther from the exact quotient than either means f is the
        // nearest float.
        const long double below = std::fabs(std::nextafter(f, 0.0f) - exact);
        const long double above = std::fabs(std::nextafter(f, 3e6f) - exact);
        ASSERT_LE(error, below) << "count " << count;
        ASSERT_LE(error, above) << "count " << count;
    }
}

struct CountRow : NamedRow
{
    double hz;
    std::uint16_t count;
    bool roundTrips; // the count stands for the frequency (not clamped, not "no count")
};

class PeriodCount : public ::testing::TestWithParam<CountRow>
{
};

TEST_P(PeriodCount, IsThePeriodInHalfMicroseconds)
{
    constexpr double kHalfCount = 0.5;
    EXPECT_EQ(countFromFrequency(GetParam().hz), GetParam().count);
    if (GetParam().roundTrips) {
        // Back to within half a count's worth of frequency.
        const double back = frequencyFromCount(GetParam().count);
        // Frequency falls by about f / count for each count, so this is the change one count makes
        // near this value.
        const double perCount = back / GetParam().count;
        // Allows half a count's change, with 1% slack.
        EXPECT_NEAR(back, GetParam().hz, perCount * kHalfCount * 1.01);
    }
}

// 2,000,000 / 50.03 = 39976.01 gives 39976. 1 Hz would need 2,000,000 and is clamped to 65535. 3
// MHz gives 0.67 and is raised to 1. 0 Hz and NaN give 0.
INSTANTIATE_TEST_SUITE_P(Frequencies, PeriodCount,
                         ::testing::Values(CountRow{"Nominal", 50.0, 40000, true},
                                           CountRow{"Low", 49.9, 40080, true},
                                           CountRow{"High", 50.1, 39920, true},
                                           CountRow{"Rounded", 50.03, 39976, true},
                                           CountRow{"Zero", 0.0, 0, false},
                                           CountRow{"NotANumber", std::nan(""), 0, false},
                                           CountRow{"BelowCountRange", 1.0, 65535, false},
                                           CountRow{"AboveCountRange", 3e6, 1, false}),
                         rowName);

// A minute's summary: counts of 0 measure no period and stay out of it.
TEST(FrequencyStats, CountsLeastGreatestAndMeanOfTheTelegrams)
{
    FrequencyStats stats;
    EXPECT_EQ(stats.count(), 0u);
    EXPECT_EQ(stats.meanHz(), 0.0);
    // The 0 count is skipped, so three telegrams count and the mean divides by 3.
    for (std::uint16_t count : {40000, 0, 40100, 39900})
        stats.add(count);
    EXPECT_EQ(stats.count(), 3u);
    // The least frequency comes from the largest count, because frequency falls as the count
    // grows.
    EXPECT_DOUBLE_EQ(stats.minHz(), 2e6 / 40100);
    EXPECT_DOUBLE_EQ(stats.maxHz(), 2e6 / 39900);
    EXPECT_DOUBLE_EQ(stats.meanHz(), (50.0 + 2e6 / 40100 + 2e6 / 39900) / 3);
    stats.clear();
    EXPECT_EQ(stats.count(), 0u);
    EXPECT_EQ(stats.maxHz(), 0.0);
}

} // namespace
