#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frequencymodel.h"

namespace {

constexpr int kRate = 50; // one step per mains period
constexpr int kHourOfSteps = 3600 * kRate;
// The band a grid stays in; the model's hard limit is just inside it.
constexpr double kBandHz = 0.2;
// It does wander, by a few tens of mHz, not by nothing and not by tenths.
constexpr double kMinSpreadHz = 0.005;
constexpr double kMaxSpreadHz = 0.1;
constexpr double kHalfCount = 0.5;

std::vector<double> run(quint32 seed, int steps)
{
    FrequencyModel model(seed);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(steps));
    for (int i = 0; i < steps; ++i)
        values.push_back(model.advance(1.0 / kRate));
    return values;
}

class FrequencyModelSeed : public ::testing::TestWithParam<quint32>
{
};

TEST_P(FrequencyModelSeed, WandersWithinASaneBandAroundFiftyHertz)
{
    const std::vector<double> values = run(GetParam(), kHourOfSteps);
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (double hz : values) {
        ASSERT_GE(hz, FrequencyModel::kNominalHz - kBandHz);
        ASSERT_LE(hz, FrequencyModel::kNominalHz + kBandHz);
        sum += hz;
        sumOfSquares += hz * hz;
    }
    const double mean = sum / static_cast<double>(values.size());
    const double spread =
        std::sqrt(sumOfSquares / static_cast<double>(values.size()) - mean * mean);
    EXPECT_GT(spread, kMinSpreadHz);
    EXPECT_LT(spread, kMaxSpreadHz);
}

TEST_P(FrequencyModelSeed, SameSeedSameRun)
{
    EXPECT_EQ(run(GetParam(), kRate * 60), run(GetParam(), kRate * 60));
    EXPECT_NE(run(GetParam(), kRate * 60), run(GetParam() + 1, kRate * 60));
}

INSTANTIATE_TEST_SUITE_P(FrequencyModel, FrequencyModelSeed,
                         ::testing::Values(1U, FrequencyModel::kDefaultSeed, 12345U));

struct CountRow
{
    const char *name;
    double hz;
    quint16 count;
    bool roundTrips; // the count stands for the frequency (not clamped, not "no count")
};

class PeriodCount : public ::testing::TestWithParam<CountRow>
{
};

TEST_P(PeriodCount, IsThePeriodInHalfMicroseconds)
{
    EXPECT_EQ(FrequencyModel::countForFrequency(GetParam().hz), GetParam().count);
    if (GetParam().roundTrips) {
        // Back to within half a count's worth of frequency.
        const double back = FrequencyModel::frequencyForCount(GetParam().count);
        const double perCount = back / GetParam().count;
        EXPECT_NEAR(back, GetParam().hz, perCount * kHalfCount * 1.01);
    }
}

INSTANTIATE_TEST_SUITE_P(FrequencyModel, PeriodCount,
                         ::testing::Values(CountRow{"Nominal", 50.0, 40000, true},
                                           CountRow{"Low", 49.9, 40080, true},
                                           CountRow{"High", 50.1, 39920, true},
                                           CountRow{"Rounded", 50.03, 39976, true},
                                           CountRow{"Zero", 0.0, 0, false},
                                           CountRow{"BelowCountRange", 1.0, 65535, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
