#include "payloads.h"

#include "frequencystats.h"
#include "recordingrows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <limits>
#include <string>

namespace {

// Six decimals: better than the millihertz the readout shows, as the recording writes them.
std::string hertz(double hz)
{
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%.6f", hz);
    return std::string(text, static_cast<std::size_t>(size));
}

} // namespace

QByteArray telegramsPayload(std::span<const Reading> telegrams)
{
    std::string json = "{\"telegrams\":[";
    for (std::size_t i = 0; i < telegrams.size(); ++i) {
        if (i > 0)
            json += ',';
        json += "{\"time_utc\":\"" + utcTimestamp(telegrams[i].timeMs) +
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
        const QString time = entry[QLatin1String("time_utc")].toString();
        const QJsonValue count = entry[QLatin1String("count")];
        const QDateTime at = QDateTime::fromString(time, Qt::ISODateWithMs);
        const double value = count.toDouble(-1);
        if (!time.endsWith(QLatin1Char('Z')) || !at.isValid() || !count.isDouble() ||
            value < 0 || value > std::numeric_limits<std::uint16_t>::max() ||
            value != static_cast<double>(static_cast<std::uint16_t>(value)))
            return std::nullopt;
        telegrams.push_back({at.toMSecsSinceEpoch(), static_cast<std::uint16_t>(value)});
    }
    return telegrams;
}

QByteArray frequencyPayload(std::int64_t secondMs, const FrequencyStats &second)
{
    const std::string json =
        "{\"time_utc\":\"" + utcTimestamp(secondMs) + "\",\"mean_hz\":" + hertz(second.meanHz()) +
        ",\"min_hz\":" + hertz(second.minHz()) + ",\"max_hz\":" + hertz(second.maxHz()) +
        ",\"count\":" + std::to_string(second.count()) + '}';
    return QByteArray::fromStdString(json);
}

QByteArray infoPayload(const QString &port, std::uint32_t baudRate, const QString &version)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("port"), port},
                                     {QStringLiteral("baud"), static_cast<qint64>(baudRate)},
                                     {QStringLiteral("version"), version}})
        .toJson(QJsonDocument::Compact);
}

QByteArray discoveryPayload(const QString &station, const DiscoveryTopics &topics,
                            const QString &version, int expireAfterSeconds)
{
    const QString id = QStringLiteral("tavelkorn_%1").arg(station);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("Tavelkorn %1").arg(station)},
        {QStringLiteral("manufacturer"), QStringLiteral("Tavelkorn")},
        {QStringLiteral("model"), QStringLiteral("tavelkorn-station")},
        {QStringLiteral("sw_version"), version},
    };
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
