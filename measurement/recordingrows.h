#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Lines of the files a recording and a chart export write: CSV with "," between fields, "."
// as the decimal separator whatever the locale (a data file, not a display), "\n" line ends,
// times in UTC: a recording's with microseconds (older recordings have milliseconds), a chart
// export's and an event's with milliseconds.

inline constexpr std::string_view kRecordingHeader = "time_utc,count,frequency_hz\n";
// What the files of a recording into a folder (netzfrequenz-2026-12-16.csv) and the names a save
// dialog suggests are named after.
inline constexpr char kRecordingFileStem[] = "netzfrequenz";
inline constexpr std::string_view kHistoryHeader = "time_utc,frequency_hz\n";

// "2026-12-16T14:03:07.412345Z,40013,49.983755\n": the device's raw count, so nothing is lost,
// and its frequency with six decimals; the time in microseconds since the Unix epoch.
std::string recordingRowUs(std::int64_t timeUs, std::uint16_t count);
// The row as recordings written before had it, "2026-12-16T14:03:07.412Z,...".
std::string recordingRow(std::int64_t timeMs, std::uint16_t count);
// "2026-12-16T14:03:07.400Z,49.983755\n"; a frequency that is not a number (a sample taken
// before any reading) leaves its field empty.
std::string historyRow(std::int64_t timeMs, double frequencyHz);

// "2026-12-16T14:03:07.412Z" for milliseconds since the Unix epoch.
std::string utcTimestamp(std::int64_t timeMs);
// "2026-12-16T14:03:07.412345Z" for microseconds since the Unix epoch.
std::string utcTimestampUs(std::int64_t timeUs);
// "2026-12-16", the UTC day of the time.
std::string utcDate(std::int64_t timeMs);
// The same day as a number (days since 1970-01-01), for telling a new day from every telegram
// without building its text.
std::int64_t utcDayNumber(std::int64_t timeMs);
