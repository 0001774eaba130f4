#pragma once

#include <string>
#include <string_view>

struct AlarmEvent;

// The events of a recording, one row each as it ends, in a file beside the recording's rows: CSV
// as those, times in UTC with milliseconds, "." decimals. An end the data did not show (a gap, the
// program stopped) leaves end_utc empty; the duration then reaches to the last reading.
inline constexpr char kEventsFileName[] = "ereignisse.csv";
inline constexpr std::string_view kEventsHeader =
    "level,start_utc,end_utc,duration_s,extreme_hz,extreme_time_utc\n";

// A field as CSV holds it: quoted, its quotes doubled, when it holds a comma, a quote or a line
// break; a level is named in the settings file, a station by whoever runs it.
std::string csvField(std::string_view text);

// "Band,2026-12-16T14:03:07.412Z,2026-12-16T14:03:12.012Z,4.600,49.781234,
// 2026-12-16T14:03:09.112Z\n"
std::string eventRow(const AlarmEvent &event);
