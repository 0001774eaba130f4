#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "core/brokerkeys.h"
#include "history/alarmlevel.h"
#include "core/tsdbkeys.h"
#include "station/portchoice.h"

// What the station is to do, from its command line and its configuration file; the command
// line wins.
inline constexpr std::uint64_t kDefaultMinFreeMb = 200;
inline constexpr int kMaxKeepDays = 36'500;
inline constexpr std::uint64_t kMaxMinFreeMb = std::uint64_t{1} << 20; // 1 TiB

struct StationOptions
{
    PortChoice port;
    std::uint32_t baudRate = 0;
    QString recordPath; // a file, or a folder for a file per UTC day; empty: no recording
    // A folder's days kept, today among them; 0 keeps all. Below minFreeMb free the oldest
    // compressed days go; 0 never removes for space.
    int keepDays = 0;
    std::uint64_t minFreeMb = kDefaultMinFreeMb;
    bool print = false; // every telegram as a CSV row on standard output
    bool listPorts = false;

    // Publishing, as the window reads it; without a broker nothing is published. The name
    // published under is the host name unless set.
    BrokerKeys mqtt;
    // Prometheus: "9464" or "ADDR:PORT"; empty serves nothing.
    QString metrics;
    // The live page: "8080" or "ADDR:PORT"; empty serves none. The station then keeps the
    // last day of seconds for it.
    QString web;
    // A time-series database the seconds, events and clocks are written to; without its URL
    // none. Its spool, when not given, is tsdb-spool beside the recording.
    TsdbKeys tsdb;

    // The grid's frequency and the levels events are told for: the defaults around it, changed
    // by the file's alarm_ lines.
    double nominalHz = kNominal50Hz;
    std::vector<AlarmLevel> alarmLevels = defaultAlarmLevels();
};

struct StationCommand
{
    // --help, --version, --list-ports's absence of a run, or an error: the program ends at
    // once with this text on standard output (exit code 0) or standard error.
    bool exitNow = false;
    int exitCode = 0;
    QString message;
    StationOptions options;
};

inline constexpr int kStationUsageError = 2;

// arguments[0] is the program. devRoot is where kernel names ("ttyUSB0") are found; a broker's
// password comes from the environment's TAVELKORN_MQTT_PASSWORD unless a file is named, a
// database's from TAVELKORN_TSDB_PASSWORD.
StationCommand parseStationCommandLine(const QStringList &arguments,
                                       const QString &devRoot = QStringLiteral("/dev"));
