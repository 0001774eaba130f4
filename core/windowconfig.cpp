/*
 * Loads the window's settings: a config file, either named on the command line or at the default
 * place, then command-line options over it, then defaults filled in. Every file key goes through
 * one table of setters that joins the window's own keys with the broker's and the database's
 * shared ones, so the file and --mqtt or --station pass the same checks. The first bad key or
 * value stops loading with a message that names the file and line.
 */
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
    // The table is built once, on first use, by a lambda called in place.
    static const std::map<QString, Setter> kSetters = [] {
        std::map<QString, Setter> setters = {
            {QString::fromLatin1(kNominalKey),
             [](const QString &value, WindowConfig &config, QString &why) {
                 const auto hz = nominalOf(value, why);
                 if (!hz)
                     return false;
                 config.nominalHz = *hz;
                 return true;
             }},
            {QStringLiteral("show"),
             [](const QString &value, WindowConfig &config, QString &) {
                 config.show = value;
                 return true;
             }},
            {QLatin1String(kStepKey),
             [](const QString &value, WindowConfig &config, QString &why) {
                 constexpr double kMhzPerHz = 1000.0;
                 bool ok = false;
                 const double mhz = value.toDouble(&ok);
                 // Written as a negated range test so that a NaN, which fails both comparisons, is
                 // refused too.
                 if (!ok || !(mhz >= StepDetector::kMinThresholdHz * kMhzPerHz &&
                              mhz <= StepDetector::kMaxThresholdHz * kMhzPerHz)) {
                     why = QStringLiteral("ist keine Zahl von %1 bis %2 (mHz)")
                               .arg(StepDetector::kMinThresholdHz * kMhzPerHz)
                               .arg(StepDetector::kMaxThresholdHz * kMhzPerHz);
                     return false;
                 }
                 // The step is given in mHz and kept in Hz, so "25" becomes 0.025.
                 config.stepThresholdHz = mhz / kMhzPerHz;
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
        };
        // emplace keeps an entry already in the map, so a shared key with the same name as one of
        // the window's own would not replace it.
        for (const auto &[key, set] : brokerKeySetters())
            setters.emplace(key, [set](const QString &value, WindowConfig &config, QString &why) {
                return set(value, config.mqtt, why);
            });
        for (const auto &[key, set] : tsdbKeySetters())
            setters.emplace(key, [set](const QString &value, WindowConfig &config, QString &why) {
                return set(value, config.tsdb, why);
            });
        return setters;
    }();
    return kSetters;
}

} // namespace

QStringList windowConfigKeys()
{
    QStringList keys;
    for (const auto &entry : setters())
        keys << entry.first;
    // The alarm keys have a variable name part, so the list shows them as one pattern ending in
    // NAME.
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
    // A path given on the command line must be readable. The default file is read only when it
    // exists, and without it the defaults stand.
    if (!options.configPath.isEmpty() || QFileInfo::exists(path)) {
        const auto file = readConfigFile(path, error);
        if (!file)
            return std::nullopt;
        const QStringList keys = windowConfigKeys();
        for (const auto &[key, value] : file->values) {
            // Alarm keys are left for alarmLevelsOf below, which runs after the loop so it sees
            // the nominal frequency whichever line set it.
            if (isAlarmKey(key))
                continue;
            const QString where =
                QStringLiteral("%1:%2:").arg(path, QString::number(file->lines.at(key)));
            const auto setter = setters().find(key);
            // An unknown key may be a secret's (mqtt_password=…): its value is not shown.
            if (setter == setters().end()) {
                error = QStringLiteral("%1 %2 ist kein bekannter Schlüssel (%3)")
                            .arg(where, key, keys.join(QStringLiteral(", ")));
                return std::nullopt;
            }
            QString why;
            if (!setter->second(value, config, why)) {
                // The value passes through shownValue before it reaches the message.
                error = QStringLiteral("%1 %2=%3 %4").arg(where, key, shownValue(key, value), why);
                return std::nullopt;
            }
        }
        auto levels = alarmLevelsOf(*file, path, config.nominalHz, error);
        if (!levels)
            return std::nullopt;
        config.alarmLevels = std::move(*levels);
    }
    const std::pair<QString, QString> given[] = {{QStringLiteral("mqtt"), options.mqttUrl},
                                                 {QStringLiteral("station"), options.station}};
    // Command-line options are applied after the file, so they override its values, and they go
    // through the same setters.
    for (const auto &[name, value] : given) {
        QString why;
        if (!value.isEmpty() && !setters().at(name)(value, config, why)) {
            error = QStringLiteral("--%1 %2 %3").arg(name, shownValue(name, value), why);
            return std::nullopt;
        }
    }
    if (!options.show.isEmpty())
        config.show = options.show;
    // The host name only fills in; one no topic can hold is said when publishing is asked for.
    if (const auto problem = completeBrokerKeys(
            config.mqtt, QSysInfo::machineHostName() + QLatin1String(kWindowStationSuffix),
            config.publish)) {
        error = *problem;
        return std::nullopt;
    }
    completeTsdbKeys(config.tsdb);
    QString why;
    // The station name is checked after completion, so a name filled in from the host name must
    // also be a valid topic level whenever a database is configured.
    if (config.tsdb.url && !isValidStationId(config.mqtt.station, why)) {
        error = QStringLiteral("station=%1 %2").arg(config.mqtt.station, why);
        return std::nullopt;
    }
    return config;
}
