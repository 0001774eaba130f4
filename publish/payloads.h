#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "acquisition/clockinfo.h"
#include "acquisition/gridevent.h"
#include "measurement/reading.h"

class FrequencyStats;
struct AlarmEvent;

// What a station publishes, as JSON. Times in UTC as the recording writes them.

// {"telegrams":[{"time_utc":"2026-12-16T14:03:07.412345Z","count":40013},…]}: one poll's
// telegrams, so a subscriber can rebuild the exact stream.
QByteArray telegramsPayload(std::span<const Reading> telegrams);
// The telegrams of such a message, as the station's stream had them; nothing when it is none
// (not JSON, a time that is no UTC time with microseconds or milliseconds, a count outside 0 to
// 65535).
std::optional<std::vector<Reading>> readTelegramsPayload(const QByteArray &payload);
// How far a station's telegram times may lie from this host's clock to be taken as readings.
// Behind: the way through the broker and a clock a little slow; a message older than that is
// no live reading. Ahead: only a clock a little fast, since NTP keeps hosts within milliseconds
// and a free-running one drifts about a second a day.
inline constexpr std::int64_t kRemoteBehindMs = 5 * 60 * 1000;
inline constexpr std::int64_t kRemoteAheadMs = 10 * 1000;
// Why a station's telegrams cannot be taken at nowMs, this host's clock: one is more than
// kRemoteBehindMs before it or kRemoteAheadMs after it, or earlier than the one before, as a
// station's never are; nothing when they can. So one message spans no more than the two.
std::optional<QString> implausibleTimes(std::span<const Reading> telegrams, std::int64_t nowMs);
// {"time_utc":"2026-12-16T14:03:07.000000Z","mean_hz":49.983755,"min_hz":…,"max_hz":…,"count":50}:
// the second that starts at secondMs.
QByteArray frequencyPayload(std::int64_t secondMs, const FrequencyStats &second);
// {"port":"COM3","baud":38400,"version":"0.1.0","meter_clock_ppm":12.3,
// "host_clock_synchronized":true,"host_clock_error_s":0.0012}; a clock not known is left out.
QByteArray infoPayload(const QString &port, std::uint32_t baudRate, const QString &version,
                       const ClockInfo &clocks = {});
// The clocks of such a message; one that is no JSON object tells nothing. A field of the wrong
// type, or a rate beyond kMaxMeterPpm or an error that is negative or not finite, is not known.
std::optional<ClockInfo> readInfoPayload(const QByteArray &payload);
inline constexpr double kMaxMeterPpm = 1000.0;

// {"reach":"grid_wide","kind":"Sprung","start_utc":"…","end_utc":"…","sightings":[
// {"station":"nord","start_utc":"…","delay_ms":0.000},{"station":"sued","start_utc":"…",
// "delay_ms":null,"delay_left_out":"Uhr nicht synchronisiert"}]}: a final grid event, its
// sightings in the order the stations saw it; "local" for one station alone.
QByteArray gridEventPayload(const GridEvent &event);
// The grid event of such a message; nothing when it is none: not JSON, no or more than
// kMaxGridEventSightings sightings, a station no topic level can be, a kind or a reason longer
// than kMaxGridEventText, a time that is no UTC time, sightings out of order, a delay that is
// negative, not finite or above kMaxGridEventDelayMs.
std::optional<GridEvent> readGridEventPayload(const QByteArray &payload);
inline constexpr std::size_t kMaxGridEventSightings = 256;
inline constexpr qsizetype kMaxGridEventText = 200;
inline constexpr double kMaxGridEventDelayMs = 3'600'000.0;

// {"state":"start","level":"Band","side":"low","start_utc":"…","end_utc":null,"duration_s":2.000,
// "extreme_hz":49.781234,"extreme_time_utc":"…"}: an event as it starts ("start") or ends
// ("end"); an end the data did not show is null with the duration up to the last reading.
QByteArray eventPayload(const AlarmEvent &event);
// The retained state of the station's problem sensor: whether any event runs.
inline constexpr char kProblemOn[] = "ON";
inline constexpr char kProblemOff[] = "OFF";

// The id of a station in Home Assistant's discovery: "tavelkorn_" and the name in the only
// characters Home Assistant takes in a discovery topic's node id, [a-zA-Z0-9_-]. Umlauts and ß
// are spelled out (ä: ae, ß: ss), anything else becomes "_"; a name that had to change gets "_"
// and kDiscoveryHashDigits hex digits of its SHA-256, so that "dach.lan" and "dach_lan" stay
// two stations. It names the discovery topics, the unique ids and the device; the station's own
// topics keep its name.
QString discoveryId(const QString &station);
inline constexpr int kDiscoveryHashDigits = 8;
// Home Assistant's default entity id of one of the station's entities ("sensor", "frequency"):
// <domain>.<discovery id>_<entity>, lower case, "-" as "_", as Home Assistant's entity ids are.
QString defaultEntityId(const QString &station, const char *domain, const char *entity);

struct DiscoveryTopics
{
    QString config; // homeassistant/sensor/<discovery id>/frequency/config
    QString state;  // <prefix>/<station>/frequency
    QString status; // <prefix>/<station>/status
};

// Home Assistant's MQTT discovery of the station's frequency sensor. Both configs name their
// origin: Tavelkorn, the version and the project's home.
QByteArray discoveryPayload(const QString &station, const DiscoveryTopics &topics,
                            const QString &version, int expireAfterSeconds);

struct ProblemTopics
{
    QString config;     // homeassistant/binary_sensor/<discovery id>/event/config
    QString state;      // <prefix>/<station>/problem, retained ON or OFF
    QString attributes; // <prefix>/<station>/last_event, the last event retained
    QString status;     // <prefix>/<station>/status
};

// Home Assistant's MQTT discovery of the station's binary sensor "an event runs".
QByteArray problemDiscoveryPayload(const QString &station, const ProblemTopics &topics,
                                   const QString &version);
