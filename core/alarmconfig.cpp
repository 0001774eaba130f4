#include "core/alarmconfig.h"

#include "core/configfile.h"
#include "core/eventtexts.h"

#include <map>

bool isAlarmKey(const QString &key)
{
    return key.startsWith(QLatin1String(kAlarmKeyPrefix)) &&
           key.size() > static_cast<qsizetype>(kAlarmKeyPrefix.size());
}

std::optional<double> nominalOf(const QString &value, QString &why)
{
    const auto hz = parseNominal(value.toStdString());
    if (!hz)
        why = alarmValueProblem(AlarmValueError::NotNominal);
    return hz;
}

std::optional<std::vector<AlarmLevel>> alarmLevelsOf(const ConfigFile &file, const QString &path,
                                                     double nominalHz, QString &error)
{
    std::map<int, QString> alarmKeys;
    for (const auto &[key, value] : file.values)
        if (isAlarmKey(key))
            alarmKeys[file.lines.at(key)] = key;
    std::vector<AlarmLevel> levels = defaultAlarmLevels(nominalHz);
    for (const auto &[line, key] : alarmKeys) {
        const QString &value = file.values.at(key);
        const AlarmValueError problem =
            applyAlarmSetting(key.toStdString(), value.toStdString(), levels);
        if (problem != AlarmValueError::None) {
            error = QStringLiteral("%1:%2: %3=%4 %5")
                        .arg(path)
                        .arg(line)
                        .arg(key, value, alarmValueProblem(problem));
            return std::nullopt;
        }
    }
    return levels;
}
