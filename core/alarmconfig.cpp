/*
 * Turns a configuration file's alarm_ keys into alarm levels. The keys are ordered by the line
 * they stand on and checked for two keys that name one level. They are then applied in that order
 * over the defaults for the nominal frequency. Errors name the file, line and key, and processing
 * stops at the first problem.
 */
#include "core/alarmconfig.h"

#include "core/configfile.h"
#include "core/eventtexts.h"

#include <map>

bool isAlarmKey(const QString &key)
{
    // The prefix alone, with no name after it, is not an alarm key.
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
    // alarm_band and alarm_Band name the same level (ASCII case aside, as the levels are
    // looked up): a key given twice, as the file reader refuses one written alike.
    std::map<QString, std::pair<int, QString>> levelKeys;
    for (const auto &[line, key] : alarmKeys) {
        QString level = key;
        // Only ASCII letters are lowercased, so alarm_Band and alarm_band collide, while letters
        // outside ASCII stay as they are.
        for (QChar &c : level)
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() - u'A' + u'a');
        // try_emplace keeps the first key it meets; the error names the later key together with
        // the earlier key and its line.
        const auto [earlier, added] = levelKeys.try_emplace(level, line, key);
        if (!added) {
            error = QStringLiteral("%1:%2: %3 nennt dieselbe Stufe wie %4 in Zeile %5")
                        .arg(path, QString::number(line), key, earlier->second.second,
                             QString::number(earlier->second.first));
            return std::nullopt;
        }
    }
    std::vector<AlarmLevel> levels = defaultAlarmLevels(nominalHz);
    // Each setting applies to the levels as the lines above it left them.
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
