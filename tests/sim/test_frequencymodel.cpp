#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/frequencymodel.h"

namespace {

constexpr int kRate = 50; // one step per mains period
constexpr int kHourOfSteps = 3600 * kRate;
// The band a grid stays in; the model's hard limit is just inside it.
constexpr double kBandHz = 0.2;
// It does wander, by a few tens of mHz, not by nothing and not by tenths.
constexpr double kMinSpreadHz = 0.005;
constexpr double kMaxSpreadHz = 0.1;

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

} // namespace
