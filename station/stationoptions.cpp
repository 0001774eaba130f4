/*
 * Turns the station's arguments and an optional key=value file into StationOptions, or into a
 * message and an exit code when the run must end at once. One table of setters, keyed by the
 * file's spelling, checks and stores every value, so a file line and its command-line option pass
 * the same test. The file is applied first and the command-line options afterwards, so an option
 * given in both places wins. The broker and database settings are then completed and checked
 * together. Help and version end the parse before any value is applied.
 */
#include "station/stationoptions.h"

#include "core/alarmconfig.h"
#include "core/commandline.h"
#include "core/configfile.h"
#include "core/tavelkorn_version.h"
#include "core/topiclevel.h"
#include "publish/metrics.h"
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QString kProgram = QStringLiteral("tavelkorn-station");
// Where the help's explanations start.
constexpr qsizetype kHelpIndent = 21;

// Lists kBaudRates in their own order, comma-separated, for the baud error and the help text.
QString baudRateList()
{
    QStringList rates;
    for (const std::uint32_t rate : kBaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

// Each setting once, for the command line and the file alike: false and the reason when the
// value does not do.
using Setter = std::function<bool(const QString &value, StationOptions &options, QString &why)>;

// Builds the table anew on each call, capturing devRoot by value because the port setter resolves
// bare device names against it. A setter that returns false fills why and leaves options
// untouched.
std::map<QString, Setter> setters(const QString &devRoot)
{
    std::map<QString, Setter> setters = {
        {QStringLiteral("port"),
         [devRoot](const QString &value, StationOptions &options, QString &why) {
             const auto port = parsePortChoice(value, devRoot);
             if (!port) {
                 why = QStringLiteral("ist weder eine COM-Nummer (COM3), ein Gerätename "
                                      "(ttyUSB0) noch ein Pfad (/dev/serial/by-id/…)");
                 return false;
             }
             options.port = *port;
             return true;
         }},
        {QStringLiteral("baud"),
         [](const QString &value, StationOptions &options, QString &why) {
             bool ok = false;
             // toUInt fails on empty or non-numeric text. A number that does parse must still
             // equal one of kBaudRates exactly, so 9600 passes only if the list holds it.
             const uint rate = value.toUInt(&ok);
             if (!ok || std::find(kBaudRates.begin(), kBaudRates.end(), rate) == kBaudRates.end()) {
                 why = QStringLiteral("ist keine der Baudraten %1").arg(baudRateList());
                 return false;
             }
             options.baudRate = rate;
             return true;
         }},
        {QStringLiteral("record"),
         [](const QString &value, StationOptions &options, QString &why) {
             // Only an empty path is refused here; nothing in this setter decides whether it names
             // a file or a folder.
             if (value.isEmpty()) {
                 why = QStringLiteral("braucht einen Pfad");
                 return false;
             }
             options.recordPath = value;
             return true;
         }},
        {QStringLiteral("keep_days"),
         [](const QString &value, StationOptions &options, QString &why) {
             bool ok = false;
             const uint days = value.toUInt(&ok);
             // 0 is allowed and, as the help text says, keeps all days. The upper bound keeps the
             // later cast to int in range.
             if (!ok || days > static_cast<uint>(kMaxKeepDays)) {
                 why = QStringLiteral("ist keine Zahl von Tagen von 0 (alle) bis %1")
                           .arg(kMaxKeepDays);
                 return false;
             }
             options.keepDays = static_cast<int>(days);
             return true;
         }},
        {QStringLiteral("min_free_mb"),
         [](const QString &value, StationOptions &options, QString &why) {
             bool ok = false;
             const qulonglong megabytes = value.toULongLong(&ok);
             // Same shape as keep_days but 64-bit, with 0 meaning never delete.
             if (!ok || megabytes > kMaxMinFreeMb) {
                 why = QStringLiteral("ist keine Zahl von MB von 0 (nie löschen) bis %1")
                           .arg(kMaxMinFreeMb);
                 return false;
             }
             options.minFreeMb = megabytes;
             return true;
         }},
        {QStringLiteral("metrics"),
         [](const QString &value, StationOptions &options, QString &why) {
             QString reason;
             // Only the syntax is checked; the option keeps the text as written, not the parsed
             // address.
             if (!parseListenAddress(value, reason)) {
                 why = QStringLiteral("ist weder ein Port (9464) noch ADRESSE:PORT mit einer "
                                      "numerischen Adresse: %1")
                           .arg(reason);
                 return false;
             }
             options.metrics = value;
             return true;
         }},
        {QStringLiteral("web"),
         [](const QString &value, StationOptions &options, QString &why) {
             QString reason;
             if (!parseListenAddress(value, reason)) {
                 why = QStringLiteral("ist weder ein Port (8080) noch ADRESSE:PORT mit einer "
                                      "numerischen Adresse: %1")
                           .arg(reason);
                 return false;
             }
             options.web = value;
             return true;
         }},
        {QString::fromLatin1(kNominalKey),
         [](const QString &value, StationOptions &options, QString &why) {
             // nominalOf writes its own reason into why, so nothing is added here.
             const auto hz = nominalOf(value, why);
             if (!hz)
                 return false;
             options.nominalHz = *hz;
             return true;
         }},
        {QStringLiteral("print"),
         [](const QString &value, StationOptions &options, QString &why) {
             // switchOf gives on or off, so a file can set printing either way, while --print
             // further down can only turn it on.
             const auto print = switchOf(value, why);
             if (!print)
                 return false;
             options.print = *print;
             return true;
         }},
    };
    // Broker and database keys come with setters for their own settings struct; each is wrapped to
    // reach options.mqtt or options.tsdb. emplace leaves an existing entry alone, so a key already
    // in the table above keeps its first setter.
    for (const auto &[key, set] : brokerKeySetters())
        setters.emplace(key, [set](const QString &value, StationOptions &options, QString &why) {
            return set(value, options.mqtt, why);
        });
    for (const auto &[key, set] : tsdbKeySetters())
        setters.emplace(key, [set](const QString &value, StationOptions &options, QString &why) {
            return set(value, options.tsdb, why);
        });
    return setters;
}

QString usage()
{
    return QStringLiteral(
               "Aufruf: %1 [--config DATEI] [--port PORT] [--baud RATE] "
               "[--record PFAD] [--keep-days N] [--print] [--mqtt URL] [--station NAME] "
               "[--metrics [ADR:]PORT] [--web [ADR:]PORT] [--tsdb URL] | "
               "--list-ports | --help | --version")
        .arg(kProgram);
}

QString helpText(const QStringList &keys)
{
    // QString::arg with several strings fills %1 to %6 by number, not by position in the text, so
    // %5 (the file's keys, indented to kHelpIndent) can sit above %2.
    return QStringLiteral(
               "%1\n"
               "Misst die Netzfrequenz, die ein Messgerät über eine serielle Schnittstelle meldet, "
               "ohne Fenster.\n\n"
               "Optionen:\n"
               "  -h, --help         Zeigt diese Hilfe.\n"
               "  -v, --version      Zeigt die Version.\n"
               "  --config DATEI     Liest die Einstellungen aus DATEI, die Optionen hier gelten "
               "vor\n"
               "                     denen der Datei. Ihre Schlüssel:\n"
               "%5\n"
               "  --port PORT        COM3 (wie das Fenster zählt), ttyUSB0 oder ein Pfad wie\n"
               "                     /dev/serial/by-id/…; vorgegeben: %2.\n"
               "  --baud RATE        Eine der Baudraten %3; vorgegeben: %4.\n"
               "  --record PFAD      Zeichnet jedes Telegramm als CSV auf: in die Datei PFAD,\n"
               "                     in einen Ordner PFAD je Tag (UTC) eine Datei; fertige "
               "Tage\n"
               "                     werden zu .csv.gz gepackt.\n"
               "  --keep-days N      Behält im Ordner die letzten N Tage, heute mitgezählt; "
               "ältere\n"
               "                     werden entfernt. Vorgegeben: 0, alle. Mit weniger als\n"
               "                     min_free_mb (vorgegeben: %6) MB frei geht der älteste "
               "gepackte Tag.\n"
               "  --print            Gibt jedes Telegramm als CSV-Zeile auf die "
               "Standardausgabe.\n"
               "  --list-ports       Zeigt die seriellen Anschlüsse, wie das Fenster sie "
               "zählt.\n"
               "  --mqtt URL         Veröffentlicht die Messwerte: mqtt://[benutzer@]host[:port]/"
               "präfix\n"
               "                     oder mqtts://…; das Passwort aus mqtt_password_file= oder\n"
               "                     TAVELKORN_MQTT_PASSWORD, nie von der Befehlszeile.\n"
               "  --station NAME     Der Name der Station in den Topics; vorgegeben: der "
               "Rechnername.\n"
               "  --metrics [ADR:]PORT  Bietet /metrics für Prometheus an, auf 127.0.0.1, wenn "
               "keine\n"
               "                     Adresse genannt ist.\n"
               "  --web [ADR:]PORT   Bietet eine Seite mit Anzeige, Verlauf und Ereignissen an,\n"
               "                     ebenso auf 127.0.0.1, wenn keine Adresse genannt ist.\n"
               "  --tsdb URL         Schreibt Sekundenwerte, Ereignisse und Uhren in eine "
               "Zeitreihen-\n"
               "                     datenbank: http://host:8428 (VictoriaMetrics) oder\n"
               "                     http://host:8086?db=name (InfluxDB); das Passwort aus\n"
               "                     tsdb_password_file= oder TAVELKORN_TSDB_PASSWORD.\n")
        .arg(usage(), QString::fromStdString(portName(kStartPortNumber)), baudRateList(),
             QString::number(kStartBaudRate), helpKeyLines(keys, kHelpIndent),
             QString::number(kDefaultMinFreeMb));
}

} // namespace

StationCommand parseStationCommandLine(const QStringList &arguments, const QString &devRoot)
{
    QCommandLineParser parser;
    // Descriptions stay empty because helpText writes the whole help by hand.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("DATEI"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption record = recordOption();
    const QCommandLineOption keepDays(QStringLiteral("keep-days"), QString(), QStringLiteral("N"));
    const QCommandLineOption print(QStringLiteral("print"), QString());
    const QCommandLineOption listPorts(QStringLiteral("list-ports"), QString());
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption station(QStringLiteral("station"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption metrics(QStringLiteral("metrics"), QString(),
                                     QStringLiteral("[ADR:]PORT"));
    const QCommandLineOption web(QStringLiteral("web"), QString(), QStringLiteral("[ADR:]PORT"));
    const QCommandLineOption tsdb(QLatin1String(kTsdbKey), QString(), QStringLiteral("URL"));
    parser.addOptions({help, version, config, port, baud, record, keepDays, print, listPorts, mqtt,
                       station, metrics, web, tsdb});

    const std::map<QString, Setter> set = setters(devRoot);
    QStringList keys;
    for (const auto &entry : set)
        keys << entry.first;
    // std::map keeps its keys sorted, so the list shown in help and in the unknown-key message is
    // alphabetical. The alarm keys are open-ended and appear once, as their prefix plus NAME.
    keys << QStringLiteral("%1NAME").arg(QLatin1String(kAlarmKeyPrefix));
    const QString knownKeys = keys.join(QStringLiteral(", "));

    StationCommand result;
    // Marks the run as a usage error, puts the program name before the text and the usage line
    // after it. It returns a copy of result, so every early return carries the same shape of
    // message.
    const auto fail = [&result](const QString &what) {
        result.exitNow = true;
        result.exitCode = kStationUsageError;
        result.message = QStringLiteral("%1: %2\n%3\n").arg(kProgram, what, usage());
        return result;
    };
    if (!parser.parse(arguments)) {
        // An unknown option is shown through writtenOption from the raw arguments; any other parse
        // error uses Qt's own text.
        if (!parser.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("unbekannte Option „%1“")
                            .arg(writtenOption(arguments, parser.unknownOptionNames().first())));
        return fail(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unerwartetes Argument „%1“").arg(parser.positionalArguments().first()));
    // Help wins over version when both are given. Neither branch touches exitCode, so it keeps its
    // default.
    if (parser.isSet(help)) {
        result.exitNow = true;
        result.message = helpText(keys);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitNow = true;
        result.message = QStringLiteral("%1 %2\n").arg(kProgram, QLatin1String(kTavelkornVersion));
        return result;
    }

    StationOptions &options = result.options;
    // Defaults are set before the file and the options, either of which may replace them.
    options.port = *parsePortChoice(QString::fromStdString(portName(kStartPortNumber)), devRoot);
    options.baudRate = kStartBaudRate;

    if (parser.isSet(config)) {
        const QString path = parser.value(config);
        QString error;
        const auto file = readConfigFile(path, error);
        if (!file)
            return fail(error);
        // Alarm keys are skipped here and read as a group by alarmLevelsOf after the loop.
        for (const auto &[key, value] : file->values) {
            if (isAlarmKey(key))
                continue;
            // file->lines maps each key to its line number, giving a prefix such as
            // settings.conf:12: for the message.
            const QString where =
                QStringLiteral("%1:%2:").arg(path, QString::number(file->lines.at(key)));
            const auto setter = set.find(key);
            // An unknown key may be a secret's (mqtt_password=…): its value is not shown.
            if (setter == set.end())
                return fail(QStringLiteral("%1 %2 ist kein bekannter Schlüssel (%3)")
                                .arg(where, key, knownKeys));
            QString why;
            // shownValue decides, by key, how the rejected value appears in the message.
            if (!setter->second(value, options, why))
                return fail(
                    QStringLiteral("%1 %2=%3 %4").arg(where, key, shownValue(key, value), why));
        }
        // Runs after the loop because alarm levels are checked against options.nominalHz, which
        // the file may just have set. The command line has no option for nominal, so the value
        // cannot change afterwards.
        auto levels = alarmLevelsOf(*file, path, options.nominalHz, error);
        if (!levels)
            return fail(error);
        options.alarmLevels = std::move(*levels);
    }
    // Each option given overrides the file; an option not given leaves the file's value or the
    // default.
    for (const QCommandLineOption *option :
         {&port, &baud, &record, &keepDays, &mqtt, &station, &metrics, &web, &tsdb}) {
        const QString name = option->names().first();
        if (!parser.isSet(*option))
            continue;
        QString why;
        const QString value = parser.value(*option);
        // The file's keys are spelt with "_", the options with "-".
        QString key = name;
        key.replace(QLatin1Char('-'), QLatin1Char('_'));
        // Each listed option must have a setter under its underscore spelling, for example
        // keep-days becomes keep_days; at() throws std::out_of_range if one is missing.
        if (!set.at(key)(value, options, why))
            return fail(QStringLiteral("--%1 %2 %3").arg(name, shownValue(name, value), why));
    }
    // Without --print, the file's setting or the default stands.
    if (parser.isSet(print))
        options.print = true;
    // The password and name given stand; the environment and the host name only fill in.
    if (const auto problem = completeBrokerKeys(options.mqtt, QSysInfo::machineHostName(), true))
        return fail(*problem);
    completeTsdbKeys(options.tsdb);
    // A database writer needs a valid station id, taken from the broker settings, and a place on
    // disk to spool: tsdb_spool or, failing that, the recording path.
    if (options.tsdb.url) {
        QString why;
        if (!isValidStationId(options.mqtt.station, why))
            return fail(QStringLiteral("station=%1 %2").arg(options.mqtt.station, why));
        if (options.tsdb.spool.isEmpty() && options.recordPath.isEmpty())
            return fail(QStringLiteral("tsdb= braucht einen Zwischenspeicher auf der Platte: "
                                       "record= oder tsdb_spool="));
    }
    // Read last, so a --list-ports run still fails on any bad option or file line above before
    // main lists the ports.
    options.listPorts = parser.isSet(listPorts);
    return result;
}
