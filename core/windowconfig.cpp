#include "core/windowconfig.h"

#include "core/alarmconfig.h"
#include "core/commandline.h"
#include "core/configfile.h"
#include "core/topiclevel.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <functional>
#include <map>

namespace {

using Setter = std::function<bool(const QString &value, WindowConfig &config, QString &why)>;

const std::map<QString, Setter> &setters()
{
    static const std::map<QString, Setter> kSetters = {
        {QStringLiteral("mqtt"),
         [](const QString &value, WindowConfig &config, QString &) {
             config.mqttUrl = value;
             return true;
         }},
        {QStringLiteral("mqtt_cafile"),
         [](const QString &value, WindowConfig &config, QString &why) {
             if (!isReadableFile(value, why))
                 return false;
             config.caFile = value;
             return true;
         }},
        {QStringLiteral("mqtt_password_file"),
         [](const QString &value, WindowConfig &config, QString &why) {
             const auto password = readPasswordFile(value, why);
             if (!password)
                 return false;
             config.password = *password;
             return true;
         }},
        {QString::fromLatin1(kNominalKey),
         [](const QString &value, WindowConfig &config, QString &why) {
             const auto hz = nominalOf(value, why);
             if (!hz)
                 return false;
             config.nominalHz = *hz;
             return true;
         }},
        {QStringLiteral("station"),
         [](const QString &value, WindowConfig &config, QString &why) {
             if (!isValidStationId(value, why))
                 return false;
             config.station = value;
             return true;
         }},
        {QStringLiteral("show"),
         [](const QString &value, WindowConfig &config, QString &) {
             config.show = value;
             return true;
         }},
        {QStringLiteral("publish"),
         [](const QString &value, WindowConfig &config, QString &why) {
             const auto publish = switchOf(value, why);
             if (!publish)
                 return false;
             config.publish = *publish;
             return true;
         }},
        {QStringLiteral("homeassistant"),
         [](const QString &value, WindowConfig &config, QString &why) {
             const auto prefix = discoveryPrefixOf(value, why);
             if (!prefix)
                 return false;
             config.discoveryPrefix = *prefix;
             return true;
         }},
    };
    return kSetters;
}

} // namespace

QStringList windowConfigKeys()
{
    QStringList keys;
    for (const auto &entry : setters())
        keys << entry.first;
    keys << QStringLiteral("%1NAME").arg(QLatin1String(kAlarmKeyPrefix));
    return keys;
}

QString defaultWindowConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tavelkorn/tavelkorn.conf");
}

std::optional<WindowConfig> loadWindowConfig(const CommandLine &options, QString &error)
{
    WindowConfig config;
    const QString path =
        options.configPath.isEmpty() ? defaultWindowConfigPath() : options.configPath;
    if (!options.configPath.isEmpty() || QFileInfo::exists(path)) {
        const auto file = readConfigFile(path, error);
        if (!file)
            return std::nullopt;
        const QStringList keys = windowConfigKeys();
        for (const auto &[key, value] : file->values) {
            if (isAlarmKey(key))
                continue;
            const auto setter = setters().find(key);
            QString why = QStringLiteral("ist kein bekannter Schlüssel (%1)")
                              .arg(keys.join(QStringLiteral(", ")));
            if (setter == setters().end() || !setter->second(value, config, why)) {
                error = QStringLiteral("%1:%2: %3=%4 %5")
                            .arg(path)
                            .arg(file->lines.at(key))
                            .arg(key, value, why);
                return std::nullopt;
            }
        }
        auto levels = alarmLevelsOf(*file, path, config.nominalHz, error);
        if (!levels)
            return std::nullopt;
        config.alarmLevels = std::move(*levels);
    }
    if (config.password.isEmpty())
        config.password = qEnvironmentVariable(kMqttPasswordVariable);
    if (!options.mqttUrl.isEmpty())
        config.mqttUrl = options.mqttUrl;
    if (!options.show.isEmpty())
        config.show = options.show;
    if (!options.station.isEmpty()) {
        QString why;
        if (!isValidStationId(options.station, why)) {
            error = QStringLiteral("--station %1 %2").arg(options.station, why);
            return std::nullopt;
        }
        config.station = options.station;
    }
    // The host name only fills in; one no topic can hold is said when publishing is asked for.
    if (config.station.isEmpty())
        config.station = QSysInfo::machineHostName() + QLatin1String(kWindowStationSuffix);
    if (!config.mqttUrl.isEmpty() && config.publish) {
        QString why;
        if (!isValidStationId(config.station, why)) {
            error = QStringLiteral("station=%1 %2").arg(config.station, why);
            return std::nullopt;
        }
    }
    return config;
}
