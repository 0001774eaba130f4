#include "publish/payloads.h"

#include "history/alarmdetector.h"
#include "history/recordingrowparser.h"
#include "measurement/frequencystats.h"
#include "measurement/recordingrows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr double kMsPerSecond = 1000.0;
constexpr std::int64_t kUsPerMs = 1000;

// Six decimals: better than the millihertz the readout shows, as the recording writes them.
std::string hertz(double hz)
{
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%.6f", hz);
    return std::string(text, static_cast<std::size_t>(size));
}

std::string utcText(std::int64_t timeMs)
{
    return '"' + utcTimestamp(timeMs) + '"';
}

// A JSON string, escaped as Qt's writer does it.
std::string jsonString(const std::string &text)
{
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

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

QByteArray telegramsPayload(std::span<const Reading> telegrams)
{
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
        const double value = count.toDouble(-1);
        if (!at || !count.isDouble() || value < 0 ||
            value > std::numeric_limits<std::uint16_t>::max() ||
            value != static_cast<double>(static_cast<std::uint16_t>(value)))
            return std::nullopt;
        telegrams.push_back({*at, static_cast<std::uint16_t>(value)});
    }
    return telegrams;
}

std::optional<QString> implausibleTimes(std::span<const Reading> telegrams, std::int64_t nowMs)
{
    std::int64_t previousUs = std::numeric_limits<std::int64_t>::min();
    for (const Reading &telegram : telegrams) {
        const auto refused = [&](const QString &why) {
            return QString::fromStdString(utcTimestampUs(telegram.timeUs)) + QLatin1Char(' ') + why;
        };
        if (telegram.timeMs() < nowMs - kRemoteBehindMs)
            return refused(QStringLiteral("liegt mehr als %1 min vor der Uhr dieses Rechners")
                               .arg(kRemoteBehindMs / 60'000));
        if (telegram.timeMs() > nowMs + kRemoteAheadMs)
            return refused(QStringLiteral("liegt mehr als %1 s nach der Uhr dieses Rechners")
                               .arg(kRemoteAheadMs / 1000));
        if (telegram.timeUs < previousUs)
            return refused(QStringLiteral("liegt vor dem Telegramm davor"));
        previousUs = telegram.timeUs;
    }
    return std::nullopt;
}

QByteArray frequencyPayload(std::int64_t secondMs, const FrequencyStats &second)
{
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

QByteArray discoveryPayload(const QString &station, const DiscoveryTopics &topics,
                            const QString &version, int expireAfterSeconds)
{
    const QString id = QStringLiteral("tavelkorn_%1").arg(station);
    const QJsonObject device = deviceObject(id, station, version);
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Netzfrequenz")},
        {QStringLiteral("unique_id"), id + QStringLiteral("_frequency")},
        {QStringLiteral("object_id"), id + QStringLiteral("_frequency")},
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
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QByteArray eventPayload(const AlarmEvent &event)
{
    const bool started = event.kind == AlarmEvent::Kind::Started;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f",
                  static_cast<double>(event.durationMs()) / kMsPerSecond);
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
    const QString id = QStringLiteral("tavelkorn_%1").arg(station);
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Netzfrequenz-Ereignis")},
        {QStringLiteral("unique_id"), id + QStringLiteral("_event")},
        {QStringLiteral("object_id"), id + QStringLiteral("_event")},
        {QStringLiteral("state_topic"), topics.state},
        {QStringLiteral("payload_on"), QLatin1String(kProblemOn)},
        {QStringLiteral("payload_off"), QLatin1String(kProblemOff)},
        {QStringLiteral("json_attributes_topic"), topics.attributes},
        {QStringLiteral("device_class"), QStringLiteral("problem")},
        {QStringLiteral("availability_topic"), topics.status},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"), deviceObject(id, station, version)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
