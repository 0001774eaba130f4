#pragma once

#include "measurement/frequency.h"
#include "measurement/reading.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Synthetic streams of telegrams for the history's tests: one telegram a mains period, each
// stamped when its period ended, as the device sends them.
namespace streams {

// 2026-12-16T00:00:00Z
inline constexpr std::int64_t kDayStartMs = 1'797'379'200'000;
inline constexpr double kMsPerSecond = 1000.0;

// A stretch of the stream: base + amplitude × sin(2π t / period), t from the stretch's start;
// a gap sends nothing for its duration.
struct Segment
{
    double seconds = 0.0;
    double baseHz = 50.0;
    double amplitudeHz = 0.0;
    double periodS = 1.0;
    bool gap = false;
};

inline Segment constant(double seconds, double hz)
{
    return {seconds, hz, 0.0, 1.0, false};
}

inline Segment sine(double seconds, double baseHz, double amplitudeHz, double periodS)
{
    return {seconds, baseHz, amplitudeHz, periodS, false};
}

inline Segment gap(double seconds)
{
    return {seconds, 0.0, 0.0, 1.0, true};
}

// Each stretch begins exactly where the one before was meant to end, so a step in frequency
// falls on the second it is placed at.
inline std::vector<Reading> telegrams(std::int64_t startMs, const std::vector<Segment> &segments)
{
    std::vector<Reading> readings;
    double segmentStartS = 0.0;
    for (const Segment &segment : segments) {
        if (!segment.gap) {
            double t = 0.0;
            for (;;) {
                const double hz =
                    segment.baseHz +
                    segment.amplitudeHz * std::sin(2.0 * std::numbers::pi * t / segment.periodS);
                const std::uint16_t count = countFromFrequency(hz);
                t += count / kTicksPerSecond;
                if (t >= segment.seconds)
                    break;
                const double atMs = (segmentStartS + t) * kMsPerSecond;
                readings.push_back(
                    Reading::fromMs(startMs + static_cast<std::int64_t>(std::floor(atMs)), count));
            }
        }
        segmentStartS += segment.seconds;
    }
    return readings;
}

} // namespace streams
