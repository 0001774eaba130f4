#include "stationoptions.h"

#include "commandline.h"
#include "configfile.h"
#include "connectiondefaults.h"
#include "portentry.h"
#include "tavelkorn_version.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QString kProgram = QStringLiteral("tavelkorn-station");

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

std::map<QString, Setter> setters(const QString &devRoot)
{
    return {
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
             if (value.isEmpty()) {
                 why = QStringLiteral("braucht einen Pfad");
                 return false;
             }
             options.recordPath = value;
             return true;
         }},
        {QStringLiteral("print"),
         [](const QString &value, StationOptions &options, QString &why) {
             static const QStringList yes = {QStringLiteral("yes"), QStringLiteral("true"),
                                             QStringLiteral("on"), QStringLiteral("1"),
                                             QStringLiteral("ja")};
             static const QStringList no = {QStringLiteral("no"), QStringLiteral("false"),
                                            QStringLiteral("off"), QStringLiteral("0"),
                                            QStringLiteral("nein")};
             const QString word = value.toLower();
             if (!yes.contains(word) && !no.contains(word)) {
                 why = QStringLiteral("ist weder yes noch no");
                 return false;
             }
             options.print = yes.contains(word);
             return true;
         }},
    };
}

QString usage()
{
    return QStringLiteral("Aufruf: %1 [--config DATEI] [--port PORT] [--baud RATE] "
                          "[--record PFAD] [--print] | --list-ports | --help | --version")
        .arg(kProgram);
}

QString helpText()
{
    return QStringLiteral(
               "%1\n"
               "Misst die Netzfrequenz, die ein Messgerät über eine serielle Schnittstelle meldet, "
               "ohne Fenster.\n\n"
               "Optionen:\n"
               "  -h, --help         Zeigt diese Hilfe.\n"
               "  -v, --version      Zeigt die Version.\n"
               "  --config DATEI     Liest die Einstellungen (port, baud, record, print) aus "
               "DATEI;\n"
               "                     die Optionen hier gelten vor denen der Datei.\n"
               "  --port PORT        COM3 (wie das Fenster zählt), ttyUSB0 oder ein Pfad wie\n"
               "                     /dev/serial/by-id/…; vorgegeben: %2.\n"
               "  --baud RATE        Eine der Baudraten %3; vorgegeben: %4.\n"
               "  --record PFAD      Zeichnet jedes Telegramm als CSV auf: in die Datei PFAD,\n"
               "                     in einen Ordner PFAD je Tag (UTC) eine Datei.\n"
               "  --print            Gibt jedes Telegramm als CSV-Zeile auf die "
               "Standardausgabe.\n"
               "  --list-ports       Zeigt die seriellen Anschlüsse, wie das Fenster sie "
               "zählt.\n")
        .arg(usage(), QString::fromStdString(portName(kStartPortNumber)), baudRateList(),
             QString::number(kStartBaudRate));
}

} // namespace

StationCommand parseStationCommandLine(const QStringList &arguments, const QString &devRoot)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("DATEI"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption record = recordOption();
    const QCommandLineOption print(QStringLiteral("print"), QString());
    const QCommandLineOption listPorts(QStringLiteral("list-ports"), QString());
    parser.addOptions({help, version, config, port, baud, record, print, listPorts});

    StationCommand result;
    const auto fail = [&result](const QString &what) {
        result.exitNow = true;
        result.exitCode = kStationUsageError;
        result.message = QStringLiteral("%1: %2\n%3\n").arg(kProgram, what, usage());
        return result;
    };
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("unbekannte Option „%1“")
                            .arg(writtenOption(arguments, parser.unknownOptionNames().first())));
        return fail(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unerwartetes Argument „%1“").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        result.exitNow = true;
        result.message = helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.exitNow = true;
        result.message = QStringLiteral("%1 %2\n").arg(kProgram, QLatin1String(kTavelkornVersion));
        return result;
    }

    StationOptions &options = result.options;
    options.port = *parsePortChoice(QString::fromStdString(portName(kStartPortNumber)), devRoot);
    options.baudRate = kStartBaudRate;
    const std::map<QString, Setter> set = setters(devRoot);
    QStringList keys;
    for (const auto &entry : set)
        keys << entry.first;
    const QString knownKeys = keys.join(QStringLiteral(", "));

    if (parser.isSet(config)) {
        const QString path = parser.value(config);
        QString error;
        const auto file = readConfigFile(path, error);
        if (!file)
            return fail(error);
        for (const auto &[key, value] : file->values) {
            const auto setter = set.find(key);
            QString why = QStringLiteral("ist kein bekannter Schlüssel (%1)").arg(knownKeys);
            if (setter == set.end() || !setter->second(value, options, why))
                return fail(QStringLiteral("%1:%2: %3=%4 %5")
                                .arg(path)
                                .arg(file->lines.at(key))
                                .arg(key, value, why));
        }
    }
    for (const QCommandLineOption *option : {&port, &baud, &record}) {
        const QString name = option->names().first();
        if (!parser.isSet(*option))
            continue;
        QString why;
        const QString value = parser.value(*option);
        if (!set.at(name)(value, options, why))
            return fail(QStringLiteral("--%1 %2 %3").arg(name, value, why));
    }
    if (parser.isSet(print))
        options.print = true;
    options.listPorts = parser.isSet(listPorts);
    return result;
}
