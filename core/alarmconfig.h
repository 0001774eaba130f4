#pragma once

#include "history/alarmlevel.h"

#include <QString>

#include <optional>
#include <vector>

struct ConfigFile;

// Whether a key of a configuration file names an alarm level (alarm_NAME).
bool isAlarmKey(const QString &key);

// The value of a `nominal` line, 50 or 60 Hz; nothing, and the reason in `why`, for another.
std::optional<double> nominalOf(const QString &value, QString &why);

// The levels a configuration file's alarm_ lines make of the defaults for `nominalHz`, in the
// order of their lines, wherever the nominal line stands; nothing, and in `error` the file,
// line, key and value with the reason, at the first value that does not do.
std::optional<std::vector<AlarmLevel>> alarmLevelsOf(const ConfigFile &file, const QString &path,
                                                     double nominalHz, QString &error);
