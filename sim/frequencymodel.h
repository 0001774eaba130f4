#pragma once

#include <QtGlobal>

#include <random>

#include "measurement/frequency.h"

// Mains frequency as a grid shows it: 50 Hz with a slow, mean-reverting random walk of a few
// tens of mHz and an occasional step (a plant tripping or starting). Seeded, so a run can be
// repeated exactly.
class FrequencyModel
{
public:
    static constexpr double kNominalHz = 50.0;
    static constexpr double kWalkHzPerRootSecond = 0.008;
    static constexpr double kReversionPerSecond = 0.05; // pulls back with a 20 s time constant
    static constexpr double kStepsPerSecond = 1.0 / 60.0;
    static constexpr double kMinStepHz = 0.010;
    static constexpr double kMaxStepHz = 0.040;
    static constexpr double kLimitHz = 0.2; // never further from nominal than this
    static constexpr quint32 kDefaultSeed = 50;

    explicit FrequencyModel(quint32 seed = kDefaultSeed);

    // Moves the model on by the given time and returns the new frequency.
    double advance(double seconds);
    double frequency() const { return kNominalHz + m_deviationHz; }
    // The period count the device would send for the current frequency.
    quint16 count() const { return countFromFrequency(frequency()); }

private:
    std::mt19937 m_random;
    double m_deviationHz = 0.0;
};
