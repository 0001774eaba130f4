#pragma once

#include <QString>

#include <cstdint>

#include "history/timeindex.h"

class QLocale;
class QTimeZone;
struct EnvelopePixel;
struct LoadedHistory;
struct RangeStatistics;

// What the history window says, in German, numbers in the locale's way.

// "2 h 5 min", "3 min 20 s", "12 s", "4 d 3 h".
QString durationText(std::int64_t ms);
// "16.12.2026 14:03:07", local time in the zone.
QString localTimeText(std::int64_t timeMs, const QTimeZone &zone);
// What the pointer is over: time, min, max and mean of that column, or that it holds no data.
QString pointerText(std::int64_t timeMs, const EnvelopePixel &pixel, const QTimeZone &zone,
                    const QLocale &locale);
// The statistics panel: one line a figure; the resolution says what a value per second (rate
// of change, shares) was taken from.
QString statisticsText(const RangeStatistics &stats, Resolution resolution, const QTimeZone &zone,
                       const QLocale &locale);
// What reading recordings into the history found: files read, days missing, lines cut off,
// files skipped and why.
QString loadReportText(const LoadedHistory &loaded, const QLocale &locale);
