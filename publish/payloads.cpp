/*
 * Builds and reads the JSON messages a station publishes: a poll's telegrams, a second's
 * frequency, the device info, grid events, alarm events, and the two Home Assistant discovery
 * configs. Payloads whose numbers must read as the recording writes them (six-decimal hertz,
 * microsecond UTC times) are put together by hand as std::string; the others go through
 * QJsonDocument. The readers reject a whole message on any bad field, except readInfoPayload,
 * which only drops the bad clock. discoveryId feeds defaultEntityId and both discovery payloads,
 * so topics, unique ids and entity ids all come from one sanitised name.
 */
#include "publish/payloads.h"

#include "core/tavelkorn_version.h"
#include "core/topiclevel.h"
#include "history/alarmdetector.h"
#include "history/recordingrowparser.h"
#include "measurement/frequencystats.h"
#include "measurement/recordingrows.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr double kMsPerSecond = 1000.0;
// Turns a second's start in milliseconds into the microseconds utcTimestampUs takes: 1000 ms
// becomes 1 000 000 µs.
constexpr std::int64_t kUsPerMs = 1000;

// Six decimals: better than the millihertz the readout shows, as the recording writes them.
std::string hertz(double hz)
{
    char text[32];
    // snprintf returns the count of characters written, which becomes the string's length; 50.0
    // gives "50.000000".
    const int size = std::snprintf(text, sizeof text, "%.6f", hz);
    return std::string(text, static_cast<std::size_t>(size));
}

std::string utcText(std::int64_t timeMs)
{
    // Quoted for eventPayload, whose times are milliseconds, unlike the microsecond times of the
    // other payloads.
    return '"' + utcTimestamp(timeMs) + '"';
}

// A JSON string, escaped as Qt's writer does it.
std::string jsonString(const std::string &text)
{
    // The text goes into a one-element array, is serialised compactly, e.g. ["a\"b"], and the
    // outer brackets are cut, leaving the quoted, escaped string "a\"b".
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

// Spelled out rather than dropped, so that "Küche" stays readable as Kueche.
struct Spelling
{
    char32_t letter;
    const char *spelled;
};
// Matched against whole code points after NFC normalisation; the search is linear and the first
// match wins.
constexpr Spelling kSpelledOut[] = {{U'ä', "ae"}, {U'ö', "oe"}, {U'ü', "ue"}, {U'Ä', "Ae"},
                                    {U'Ö', "Oe"}, {U'Ü', "Ue"}, {U'ß', "ss"}, {U'ẞ', "SS"}};

bool isNodeIdCharacter(char32_t c)
{
    // Only ASCII letters, digits, "_" and "-": the node-id characters the header names.
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_' || c == U'-';
}

// Home Assistant tells who published a discovered entity by this, and logs its absence.
QJsonObject originObject(const QString &version)
{
    return {
        {QStringLiteral("name"), QStringLiteral("Tavelkorn")},
        {QStringLiteral("sw"), version},
        {QStringLiteral("url"), QLatin1String(kTavelkornHomepage)},
    };
}

// Both discovery configs use the same identifiers, so the frequency sensor and the problem sensor
// appear under one device.
QJsonObject deviceObject(const QString &id, const QString &station, const QString &version)
{
    return {
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("Tavelkorn %1").arg(station)},
        {QStringLiteral("manufacturer"), QStringLiteral("Tavelkorn")},
        {QStringLiteral("model"), QStringLiteral("tavelkorn-station")},
        {QStringLiteral("sw_version"), version},
    };
}

} // namespace

QString discoveryId(const QString &station)
{
    // Composed, so that a "u" with a combining diaeresis is spelled out as "ü" is.
    const QList<uint> characters = station.normalized(QString::NormalizationForm_C).toUcs4();
    QString id;
    // toUcs4 yields whole code points, so a character outside the BMP is one value and becomes one
    // "_"; the cast to char16_t is reached only for ASCII characters.
    for (const uint c : characters) {
        const auto spelling = std::find_if(std::begin(kSpelledOut), std::end(kSpelledOut),
                                           [c](const Spelling &s) { return s.letter == c; });
        if (spelling != std::end(kSpelledOut))
            id += QLatin1String(spelling->spelled);
        else
            id += isNodeIdCharacter(c) ? QChar(static_cast<char16_t>(c)) : QLatin1Char('_');
    }
    // Compared with the raw name: "nord" stays as it is and gets no hash, while "Küche" becomes
    // "Kueche" plus "_" and 8 hex digits of the SHA-256 of its UTF-8. The hash keeps "dach.lan"
    // (changed, hashed) apart from "dach_lan" (unchanged). An empty name gives the bare prefix.
    if (id != station) {
        const QByteArray hash =
            QCryptographicHash::hash(station.toUtf8(), QCryptographicHash::Sha256).toHex();
        id += QLatin1Char('_') + QLatin1String(hash.left(kDiscoveryHashDigits));
    }
    return QStringLiteral("tavelkorn_") + id;
}

QString defaultEntityId(const QString &station, const char *domain, const char *entity)
{
    // Home Assistant's entity ids: [a-z0-9_], no "__" and no "_" at either end.
    QString objectId;
    // Letters and digits are kept in lower case; each run of anything else becomes one "_", and
    // none is written at the start. Station "a--b", entity "frequency": the double hyphen becomes
    // one "_", so the object id ends in "a_b_frequency".
    for (const QChar c : discoveryId(station) + QLatin1Char('_') + QLatin1String(entity)) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (kept)
            objectId += c.toLower();
        else if (!objectId.isEmpty() && !objectId.endsWith(QLatin1Char('_')))
            objectId += QLatin1Char('_');
    }
    // Only an entity ending in characters that are neither letters nor digits leaves "_" at the
    // end to chop.
    while (objectId.endsWith(QLatin1Char('_')))
        objectId.chop(1);
    return QLatin1String(domain) + QLatin1Char('.') + objectId;
}

QByteArray telegramsPayload(std::span<const Reading> telegrams)
{
    // An empty span gives {"telegrams":[]}.
    std::string json = "{\"telegrams\":[";
    for (std::size_t i = 0; i < telegrams.size(); ++i) {
        if (i > 0)
            json += ',';
        json += "{\"time_utc\":\"" + utcTimestampUs(telegrams[i].timeUs) +
                "\",\"count\":" + std::to_string(telegrams[i].count) + '}';
    }
    json += "]}";
    return QByteArray::fromStdString(json);
}

std::optional<std::vector<Reading>> readTelegramsPayload(const QByteArray &payload)
{
    // On input that is not JSON the document is null and its object() is empty, so the array check
    // below also refuses non-JSON.
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    const QJsonValue list = document.object().value(QLatin1String("telegrams"));
    if (!list.isArray())
        return std::nullopt;
    std::vector<Reading> telegrams;
    telegrams.reserve(static_cast<std::size_t>(list.toArray().size()));
    for (const QJsonValue &entry : list.toArray()) {
        // Microseconds, or milliseconds as stations of before send them.
        const std::optional<std::int64_t> at =
            parseUtcTimestampUs(entry[QLatin1String("time_utc")].toString().toStdString());
        const QJsonValue count = entry[QLatin1String("count")];
        // The count must be a whole number from 0 to 65535; 40013.5 casts to 40013, compares
        // unequal and refuses the whole message.
        const double value = count.toDouble(-1);
        if (!at || !count.isDouble() || value < 0 ||
            value > std::numeric_limits<std::uint16_t>::max() ||
            value != static_cast<double>(static_cast<std::uint16_t>(value)))
            return std::nullopt;
        // Only fully checked entries are kept; one bad entry returns nothing rather than a partial
        // list.
        telegrams.push_back({*at, static_cast<std::uint16_t>(value)});
    }
    return telegrams;
}

std::optional<QString> implausibleTimes(std::span<const Reading> telegrams, std::int64_t nowMs)
{
    // Starting from the lowest value lets the first telegram pass the order check; equal times
    // pass too, since only a strictly earlier one is refused.
    std::int64_t previousUs = std::numeric_limits<std::int64_t>::min();
    for (const Reading &telegram : telegrams) {
        const auto refused = [&](const QString &why) {
            return QString::fromStdString(utcTimestampUs(telegram.timeUs)) + QLatin1Char(' ') + why;
        };
        // With kRemoteBehindMs at 300000 ms, a telegram more than five minutes before nowMs is
        // refused; the reason names 300000 / 60000 = 5 minutes and starts with the telegram's own
        // time.
        if (telegram.timeMs() < nowMs - kRemoteBehindMs)
            return refused(QStringLiteral("liegt mehr als %1 min vor der Uhr dieses Rechners")
                               .arg(kRemoteBehindMs / 60'000));
        if (telegram.timeMs() > nowMs + kRemoteAheadMs)
            return refused(QStringLiteral("liegt mehr als %1 s nach der Uhr dieses Rechners")
                               .arg(kRemoteAheadMs / 1000));
        // The clock bounds are tested before the order, and the first telegram failing any test
        // decides the reason.
        if (telegram.timeUs < previousUs)
            return refused(QStringLiteral("liegt vor dem Telegramm davor"));
        previousUs = telegram.timeUs;
    }
    return std::nullopt;
}

QByteArray frequencyPayload(std::int64_t secondMs, const FrequencyStats &second)
{
    // The second's start is printed in microseconds, so it carries six zero decimals like the
    // telegram times.
    const std::string json = "{\"time_utc\":\"" + utcTimestampUs(secondMs * kUsPerMs) +
                             "\",\"mean_hz\":" + hertz(second.meanHz()) +
                             ",\"min_hz\":" + hertz(second.minHz()) +
                             ",\"max_hz\":" + hertz(second.maxHz()) +
                             ",\"count\":" + std::to_string(second.count()) + '}';
    return QByteArray::fromStdString(json);
}

QByteArray infoPayload(const QString &port, std::uint32_t baudRate, const QString &version,
                       const ClockInfo &clocks)
{
    // The rate is widened to qint64 so every 32-bit value is stored exactly; each clock is added
    // only when it is known.
    QJsonObject info{{QStringLiteral("port"), port},
                     {QStringLiteral("baud"), static_cast<qint64>(baudRate)},
                     {QStringLiteral("version"), version}};
    if (clocks.meterPpm)
        info.insert(QStringLiteral("meter_clock_ppm"), *clocks.meterPpm);
    if (clocks.hostSynchronized)
        info.insert(QStringLiteral("host_clock_synchronized"), *clocks.hostSynchronized);
    if (clocks.hostErrorSeconds)
        info.insert(QStringLiteral("host_clock_error_s"), *clocks.hostErrorSeconds);
    return QJsonDocument(info).toJson(QJsonDocument::Compact);
}

std::optional<ClockInfo> readInfoPayload(const QByteArray &payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject info = document.object();
    ClockInfo clocks;
    const QJsonValue ppm = info.value(QLatin1String("meter_clock_ppm"));
    // std::abs of NaN compares false, so a non-finite rate is left unknown as well.
    if (ppm.isDouble() && std::abs(ppm.toDouble()) <= kMaxMeterPpm)
        clocks.meterPpm = ppm.toDouble();
    const QJsonValue synchronized = info.value(QLatin1String("host_clock_synchronized"));
    if (synchronized.isBool())
        clocks.hostSynchronized = synchronized.toBool();
    const QJsonValue error = info.value(QLatin1String("host_clock_error_s"));
    // A bad field only leaves that clock unknown; the info still counts as read, with nothing
    // known at worst.
    if (error.isDouble() && std::isfinite(error.toDouble()) && error.toDouble() >= 0)
        clocks.hostErrorSeconds = error.toDouble();
    return clocks;
}

QByteArray gridEventPayload(const GridEvent &event)
{
    QJsonArray sightings;
    for (const GridEventSighting &s : event.sightings) {
        // A sighting without a delay gets a null delay_ms and its reason in delay_left_out, the
        // exact pairing readGridEventPayload demands.
        QJsonObject sighting{
            {QStringLiteral("station"), s.station},
            {QStringLiteral("start_utc"), QString::fromStdString(utcTimestampUs(s.startUs))},
            {QStringLiteral("delay_ms"), s.delayMs ? QJsonValue(*s.delayMs) : QJsonValue()}};
        if (!s.delayMs)
            sighting.insert(QStringLiteral("delay_left_out"), s.delayLeftOutWhy);
        sightings.append(sighting);
    }
    const QJsonObject json{
        {QStringLiteral("reach"), event.reach == GridEvent::Reach::GridWide
                                      ? QStringLiteral("grid_wide")
                                      : QStringLiteral("local")},
        {QStringLiteral("kind"), event.kind},
        {QStringLiteral("start_utc"), QString::fromStdString(utcTimestampUs(event.startUs))},
        {QStringLiteral("end_utc"), QString::fromStdString(utcTimestampUs(event.endUs))},
        {QStringLiteral("sightings"), sightings}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<GridEvent> readGridEventPayload(const QByteArray &payload)
{
    // A payload that is no JSON object gives an empty object; its missing reach reads as "", which
    // is neither word and refuses the event.
    const QJsonObject json = QJsonDocument::fromJson(payload).object();
    const auto timeOf = [](const QJsonValue &value) {
        return parseUtcTimestampUs(value.toString().toStdString());
    };
    GridEvent event;
    const QString reach = json.value(QLatin1String("reach")).toString();
    if (reach == QLatin1String("grid_wide"))
        event.reach = GridEvent::Reach::GridWide;
    else if (reach != QLatin1String("local"))
        return std::nullopt;
    const QJsonValue kind = json.value(QLatin1String("kind"));
    const auto start = timeOf(json.value(QLatin1String("start_utc")));
    const auto end = timeOf(json.value(QLatin1String("end_utc")));
    const QJsonValue list = json.value(QLatin1String("sightings"));
    if (!kind.isString() || kind.toString().isEmpty() ||
        kind.toString().size() > kMaxGridEventText || !start || !end || !list.isArray())
        return std::nullopt;
    const QJsonArray sightings = list.toArray();
    // Between 1 and kMaxGridEventSightings (256) sightings are accepted.
    if (sightings.isEmpty() || static_cast<std::size_t>(sightings.size()) > kMaxGridEventSightings)
        return std::nullopt;
    event.kind = kind.toString();
    event.startUs = *start;
    event.endUs = *end;
    for (const QJsonValue &entry : sightings) {
        GridEventSighting sighting;
        sighting.station = entry[QLatin1String("station")].toString();
        QString why;
        const auto at = timeOf(entry[QLatin1String("start_utc")]);
        const QJsonValue delay = entry[QLatin1String("delay_ms")];
        const QJsonValue leftOut = entry[QLatin1String("delay_left_out")];
        // Sightings must come in non-decreasing start times; two equal times are accepted.
        if (!isValidStationId(sighting.station, why) || !at ||
            (!event.sightings.empty() && *at < event.sightings.back().startUs))
            return std::nullopt;
        sighting.startUs = *at;
        // A numeric delay is taken and any reason beside it ignored; otherwise delay_ms must be an
        // explicit null with a string reason of at most 200 characters. A missing delay_ms is
        // undefined rather than null and refuses the event.
        if (delay.isDouble()) {
            const double ms = delay.toDouble();
            if (!std::isfinite(ms) || ms < 0 || ms > kMaxGridEventDelayMs)
                return std::nullopt;
            sighting.delayMs = ms;
        } else if (!delay.isNull() || !leftOut.isString() ||
                   leftOut.toString().size() > kMaxGridEventText) {
            return std::nullopt;
        } else {
            sighting.delayLeftOutWhy = leftOut.toString();
        }
        event.sightings.push_back(std::move(sighting));
    }
    return event;
}

QByteArray discoveryPayload(const QString &station, const DiscoveryTopics &topics,
                            const QString &version, int expireAfterSeconds)
{
    // Computed once and used for the unique id, the entity id and the device, so this config and
    // the problem sensor's share one device.
    const QString id = discoveryId(station);
    const QJsonObject device = deviceObject(id, station, version);
    // The sensor's state is mean_hz taken from the frequency message, and the same topic serves as
    // attributes, so min, max, count and time show beside it. expire_after marks it unavailable
    // when seconds stop coming.
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Netzfrequenz")},
        {QStringLiteral("unique_id"), id + QStringLiteral("_frequency")},
        {QStringLiteral("default_entity_id"), defaultEntityId(station, "sensor", "frequency")},
        {QStringLiteral("state_topic"), topics.state},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.mean_hz }}")},
        {QStringLiteral("json_attributes_topic"), topics.state},
        {QStringLiteral("device_class"), QStringLiteral("frequency")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("Hz")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("suggested_display_precision"), 3},
        {QStringLiteral("availability_topic"), topics.status},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("expire_after"), expireAfterSeconds},
        {QStringLiteral("device"), device},
        {QStringLiteral("o"), originObject(version)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QByteArray eventPayload(const AlarmEvent &event)
{
    const bool started = event.kind == AlarmEvent::Kind::Started;
    char duration[32];
    // Milliseconds shown as seconds with three decimals: 2000 ms gives "2.000".
    std::snprintf(duration, sizeof duration, "%.3f",
                  static_cast<double>(event.durationMs()) / kMsPerSecond);
    // levelName goes through jsonString since it is free text; state and side are fixed words.
    // end_utc is null for a start and for an end the data did not show.
    const std::string json =
        std::string("{\"state\":\"") + (started ? "start" : "end") +
        "\",\"level\":" + jsonString(event.levelName) + ",\"side\":\"" +
        (event.side == AlarmSide::Low ? "low" : "high") +
        "\",\"start_utc\":" + utcText(event.startMs) + ",\"end_utc\":" +
        (!started && event.endKnown ? utcText(event.endMs) : std::string("null")) +
        ",\"duration_s\":" + duration + ",\"extreme_hz\":" + hertz(event.extremeHz) +
        ",\"extreme_time_utc\":" + utcText(event.extremeTimeMs) + '}';
    return QByteArray::fromStdString(json);
}

QByteArray problemDiscoveryPayload(const QString &station, const ProblemTopics &topics,
                                   const QString &version)
{
    const QString id = discoveryId(station);
    // Unlike the frequency sensor this config has no expire_after: the retained ON or OFF stays
    // valid until the status topic says offline.
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Netzfrequenz-Ereignis")},
        {QStringLiteral("unique_id"), id + QStringLiteral("_event")},
        {QStringLiteral("default_entity_id"), defaultEntityId(station, "binary_sensor", "event")},
        {QStringLiteral("state_topic"), topics.state},
        {QStringLiteral("payload_on"), QLatin1String(kProblemOn)},
        {QStringLiteral("payload_off"), QLatin1String(kProblemOff)},
        {QStringLiteral("json_attributes_topic"), topics.attributes},
        {QStringLiteral("device_class"), QStringLiteral("problem")},
        {QStringLiteral("availability_topic"), topics.status},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"), deviceObject(id, station, version)},
        {QStringLiteral("o"), originObject(version)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
