#include "frequency.h"

#include <gtest/gtest.h>

#include <cmath>

using tavelkorn::frequencyFromCount;

namespace {

struct FrequencyCase
{
    const char *name;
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
                         [](const auto &info) { return info.param.name; });

// For every count the value is 2,000,000 / count rounded once to the nearest float.
TEST(Frequency, EveryCountIsCorrectlyRounded)
{
    for (unsigned count = 1; count <= 65535; ++count) {
        const float f = frequencyFromCount(static_cast<std::uint16_t>(count));
        const long double exact = 2000000.0L / count;
        const long double error = std::fabs(static_cast<long double>(f) - exact);
        const long double below = std::fabs(std::nextafter(f, 0.0f) - exact);
        const long double above = std::fabs(std::nextafter(f, 3e6f) - exact);
        ASSERT_LE(error, below) << "count " << count;
        ASSERT_LE(error, above) << "count " << count;
    }
}

} // namespace
