/*
 * Writes alarm events as CSV rows: the level name quoted when needed, UTC start and end, the
 * duration in seconds, the extreme frequency and its time.
 */
#include "history/eventrows.h"

#include "history/alarmdetector.h"
#include "measurement/recordingrows.h"

#include <cstdio>

namespace {

constexpr double kMsPerSecond = 1000.0;

std::string fixed(const char *format, double value)
{
    char text[32];
    const int size = std::snprintf(text, sizeof text, format, value);
    return std::string(text, static_cast<std::size_t>(size));
}

} // namespace

std::string csvField(std::string_view text)
{
    // Only a field holding a comma, a quote or a line break is quoted, each inner quote doubled.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string eventRow(const AlarmEvent &event)
{
    // An unknown end leaves its field empty, while the duration still runs to the last reading.
    return csvField(event.levelName) + ',' + utcTimestamp(event.startMs) + ',' +
           (event.endKnown ? utcTimestamp(event.endMs) : std::string()) + ',' +
           fixed("%.3f", static_cast<double>(event.durationMs()) / kMsPerSecond) + ',' +
           fixed("%.6f", event.extremeHz) + ',' + utcTimestamp(event.extremeTimeMs) + '\n';
}
