#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "acquisition/clockinfo.h"

class FrequencyStats;
struct AlarmEvent;

// What a station writes to a time-series database, as InfluxDB line protocol with times in
// milliseconds (precision=ms), one line each with its '\n'. The tag station is the station's
// name; VictoriaMetrics names each field <measurement>_<field>.
//
// A line is made only from what it describes, so a line written again after an ambiguous
// failure is the same series, time and values: one point in InfluxDB, and in VictoriaMetrics
// run with -dedup.minScrapeInterval=1ms.

inline constexpr char kFrequencyMeasurement[] = "tavelkorn_frequency";
inline constexpr char kEventMeasurement[] = "tavelkorn_event";
inline constexpr char kClockMeasurement[] = "tavelkorn_clock";

// A tag's value as line protocol takes it: comma, "=" and space escaped. A backslash is written
// as "_", since InfluxDB 1.x keeps "\\" as two and VictoriaMetrics reads it as one, and a
// control character as "_", since a line ends at a newline.
QByteArray lineProtocolTagValue(const QString &value);

// tavelkorn_frequency,station=S mean_hz=…,min_hz=…,max_hz=…,count=50i <secondMs>: the second
// that starts at secondMs; the hertz with six decimals, as the recording writes them.
QByteArray frequencyLine(const QString &station, std::int64_t secondMs,
                         const FrequencyStats &second);

// tavelkorn_event,station=S,level=L,side=low|high: at its start running=1i and the extreme so
// far, dated startMs; at its end running=0i, duration_s, extreme_hz and end_known (0 when the
// data stopped, the end then the last reading), dated endMs. Two points, so that neither
// overwrites the other.
QByteArray eventLine(const QString &station, const AlarmEvent &event);

// tavelkorn_clock,station=S meter_clock_ppm=…,host_clock_synchronized=1i,host_clock_error_s=…
// <timeMs>, each field only when known; empty when none is.
QByteArray clockLine(const QString &station, std::int64_t timeMs, const ClockInfo &clocks);
