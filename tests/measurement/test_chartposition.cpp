/*
 * Checks that chartPosition places frequencies decoded by frequencyFromCount on a chart where 50
 * Hz sits at 50 and only counts 39947 to 40053 fall within 0 to 100. The rows fit 750 positions
 * per hertz around 50 Hz, with halves rounded to even: count 0 gives 0 Hz, and (0 − 50) × 750 + 50
 * = −37450. Further tests cover rounding of exact halves, order over every count and saturation at
 * the int32 limits.
 */
#include "measurement/chartposition.h"
#include "measurement/frequency.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct PositionCase : NamedRow
{
    std::uint16_t count;
    std::int32_t position;
};

class ChartPosition : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P(ChartPosition, OfTheCountsFrequency)
{
    EXPECT_EQ(chartPosition(frequencyFromCount(GetParam().count)), GetParam().position);
}

// Count 40040 is 49.95005 Hz: −0.04995 × 750 ≈ −37.46 rounds to −37, and adding 50 gives 13.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ChartPosition,
    ::testing::Values(PositionCase{"Fifty", 40000, 50}, PositionCase{"Count40040", 40040, 13},
                      PositionCase{"Count39990", 39990, 59}, PositionCase{"Count40010", 40010, 41},
                      PositionCase{"Count40001", 40001, 49}, PositionCase{"TopEdge", 39947, 100},
                      PositionCase{"BottomEdge", 40053, 0}, PositionCase{"Largest", 65535, -14561},
                      PositionCase{"HalfToEven", 64000, -14012},
                      PositionCase{"Count57041", 57041, -11153},
                      PositionCase{"Hundred", 20000, 37550},
                      PositionCase{"Count5120", 5120, 255519},
                      PositionCase{"Count512", 512, 2892238}, PositionCase{"Count21", 21, 71391120},
                      PositionCase{"Count20", 20, 74962550}, PositionCase{"Count19", 19, 78909917},
                      PositionCase{"One", 1, 1499962550}, PositionCase{"Zero", 0, -37450}),
    rowName);

TEST(ChartPosition, HalvesRoundToEven)
{
    // Quarters of a hertz give offsets of exact halves, one rounding each way.
    EXPECT_EQ(chartPosition(50.25f), 188 + 50);  // 187.5 -> 188
    EXPECT_EQ(chartPosition(50.75f), 562 + 50);  // 562.5 -> 562
    EXPECT_EQ(chartPosition(49.75f), -188 + 50); // -187.5 -> -188
    EXPECT_EQ(chartPosition(31.25f), -14012);    // -14062.5 -> -14062
}

// Over every count: within 32 bits, the counts that stay on the chart are 39947 to 40053, and a
// higher frequency never gets a lower position.
TEST(ChartPosition, AllCountsSweep)
{
    // Starting at the int32 maximum lets the first count pass the non-increasing check.
    std::int32_t previous = std::numeric_limits<std::int32_t>::max();
    // Count 0 is left out: it decodes to 0 Hz at −37450, far below the −14561 of count 65535, and
    // would break both the order and the lower bound.
    for (unsigned count = 1; count <= 65535; ++count) {
        const float f = frequencyFromCount(static_cast<std::uint16_t>(count));
        const std::int32_t p = chartPosition(f);
        ASSERT_LE(p, previous) << "count " << count; // frequency falls as the count grows
        ASSERT_GE(p, -14561);
        ASSERT_LE(p, 1499962550);
        const bool onChart = p >= 0 && p <= 100;
        ASSERT_EQ(onChart, count >= 39947 && count <= 40053) << "count " << count;
        previous = p;
    }
}

TEST(ChartPosition, SaturatesInsteadOfOverflowing)
{
    // 3e38 times 750 lies far beyond the int32 range, so the position is clamped to the limits
    // instead.
    EXPECT_EQ(chartPosition(3e38f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(chartPosition(-3e38f), std::numeric_limits<std::int32_t>::min());
}

} // namespace
