#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/alarmdetector.h"

// A day of the simulated device's telegrams, as a recording into a folder would have kept
// them: one file for the UTC day, every mains period a row. The frequency model's walk with a
// few excursions beyond the band laid over it (a plant tripping, a quick recovery), so the
// history window has something to show and to count.
struct SimulatedExcursion
{
    double startS = 0.0;  // since the day's start
    double depthHz = 0.0; // below nominal when negative
    double seconds = 0.0; // how long it takes to recover
};

inline constexpr std::array<SimulatedExcursion, 4> kSimulatedExcursions = {{
    {5.5 * 3600, -0.32, 90.0},
    {9.25 * 3600, 0.25, 40.0},
    {14.75 * 3600, -0.27, 120.0},
    {19.1 * 3600, -0.23, 30.0},
}};

// Writes the day starting at dayStartMs (a UTC midnight) into the folder under its day file's
// name; the events the default alarm levels saw in it, nothing when the file could not be
// written.
std::optional<std::vector<AlarmEvent>> writeSimulatedDay(const QString &folder,
                                                         std::int64_t dayStartMs, quint32 seed);
