#pragma once

#include "core/brokerkeys.h"
#include "core/tsdbkeys.h"
#include "history/alarmlevel.h"
#include "history/stepdetector.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct CommandLine;

inline constexpr char kWindowStationSuffix[] = "-fenster";

// The window's own settings, from its configuration file (key = value, as the station's) and
// the command line, which wins. Without a broker the window shows local ports only; with one it
// also publishes its own device's readings, as a station does, unless told not to.
struct WindowConfig
{
    // The broker, as the station reads it; the name published under is by default the host
    // name with kWindowStationSuffix, so a window and a station on the same host keep apart.
    BrokerKeys mqtt;
    bool publish = true; // publish=no: view only
    QString show;        // the station shown as soon as the broker lists it
    // A time-series database its own device is written to, under the name it publishes as,
    // while it publishes: the link open, no remote station shown. No broker needed.
    TsdbKeys tsdb;
    // What the events are watched for, as the station's alarm_ and nominal keys set them.
    double nominalHz = kNominal50Hz;
    std::vector<AlarmLevel> alarmLevels = defaultAlarmLevels();
    // A step for the grid events: a change of more than this within a few periods
    // (step_mhz = 20, in mHz from 1 to 1000).
    double stepThresholdHz = StepDetector::kDefaultThresholdHz;
};

inline constexpr char kStepKey[] = "step_mhz";

// The keys the file may hold, the alarm levels' as alarm_NAME.
QStringList windowConfigKeys();

// $XDG_CONFIG_HOME/tavelkorn/tavelkorn.conf, or where the platform keeps such files.
QString defaultWindowConfigPath();

// The settings from the file the command line names (which must be there) or the usual one
// (which may be missing), then the command line's. Nothing and the reason in `error` when the
// file cannot be read or holds a key or a value that does not do.
std::optional<WindowConfig> loadWindowConfig(const CommandLine &options, QString &error);
