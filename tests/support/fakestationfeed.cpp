/*
 * Simulates the grid in 0.5 ms steps to find each instant its phase completes a whole cycle. Each
 * pair of consecutive crossings then becomes one telegram per station, timed at the later crossing
 * shifted by the station's delay and lag, carrying the period in ticks of a 2 MHz clock.
 */
#include "tests/support/fakestationfeed.h"

#include "sim/frequencymodel.h"

#include <cmath>

std::vector<std::vector<Reading>> simulatedStations(unsigned seed, std::int64_t startUs,
                                                    double durationS,
                                                    const std::vector<SimulatedStation> &stations,
                                                    const SimulatedStep &step)
{
    constexpr double kStepS = 0.0005;
    constexpr double kTicksPerSecond = 2'000'000.0;
    // The grid's crossings: where its phase passes a whole cycle, interpolated within a step.
    FrequencyModel model(seed);
    std::vector<double> crossingsS;
    double cycles = 0.0;
    for (double t = 0.0; t < durationS + 1.0; t += kStepS) {
        const double hz = model.advance(kStepS) + (step.atS >= 0.0 && t >= step.atS ? step.byHz : 0.0);
        const double before = cycles;
        cycles += hz * kStepS;
        // The crossing is interpolated linearly inside the step: with cycles going from 2.9 to
        // 3.1, (3 - 2.9) / (3.1 - 2.9) = 0.5, so it lies half a step past t.
        if (std::floor(cycles) != std::floor(before))
            crossingsS.push_back(t + kStepS * (std::floor(cycles) - before) / (cycles - before));
    }
    std::vector<std::vector<Reading>> telegrams(stations.size());
    for (std::size_t s = 0; s < stations.size(); ++s) {
        // Starts at 1 because a period needs the previous crossing.
        for (std::size_t i = 1; i < crossingsS.size(); ++i) {
            const double periodS = crossingsS[i] - crossingsS[i - 1];
            const double atS = crossingsS[i] + static_cast<double>(stations[s].delayUs) / 1e6 +
                               stations[s].lagDegrees / 360.0 * periodS;
            if (atS >= durationS)
                break;
            telegrams[s].push_back(
                {startUs + std::llround(atS * 1e6),
                 static_cast<std::uint16_t>(std::lround(periodS * kTicksPerSecond))});
        }
    }
    return telegrams;
}
