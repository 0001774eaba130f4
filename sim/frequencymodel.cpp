/*
 * Advances the seeded model by one Gaussian walk step with a pull back toward nominal, then at
 * most one random jump, and clamps the result to ±kLimitHz.
 */
#include "sim/frequencymodel.h"

#include <algorithm>
#include <cmath>

FrequencyModel::FrequencyModel(quint32 seed) : m_random(seed)
{}

double FrequencyModel::advance(double seconds)
{
    if (seconds <= 0.0)
        return frequency();
    // The spread grows with the square root of the time: 1 s gives 8 mHz, and 0.25 s gives 4 mHz.
    std::normal_distribution<double> walk(0.0, kWalkHzPerRootSecond * std::sqrt(seconds));
    m_deviationHz += walk(m_random) - kReversionPerSecond * seconds * m_deviationHz;

    std::bernoulli_distribution stepNow(std::min(1.0, kStepsPerSecond * seconds));
    if (stepNow(m_random)) {
        std::uniform_real_distribution<double> size(kMinStepHz, kMaxStepHz);
        std::bernoulli_distribution down(0.5);
        const double step = size(m_random);
        m_deviationHz += down(m_random) ? -step : step;
    }
    m_deviationHz = std::clamp(m_deviationHz, -kLimitHz, kLimitHz);
    return frequency();
}
