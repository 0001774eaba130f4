/*
 * Reads the program's arguments into a CommandLine before any application object exists, and
 * writes the help, version and error texts the program prints instead of starting.
 * parseCommandLine registers its own options plus Qt's hidden ones, so one QCommandLineParser run
 * accepts both. It then checks in a fixed order: parse failures, stray arguments, help, version,
 * empty values and the one forbidden pair of options. Every failure goes through one path that
 * sets the usage exit code and appends the usage line. writtenOption and missingValue turn the
 * parser's bare option names back into what the user typed, so messages quote "-mqtt" or "--mqtt"
 * as given.
 */
#include "core/commandline.h"

#include "core/configfile.h"
#include "core/tavelkorn_version.h"
#include "core/windowconfig.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <map>

namespace {

// Where the help's explanations start.
constexpr qsizetype kHelpIndent = 19;

// Options QGuiApplication and QApplication take for themselves; QApplication removes them from
// the arguments it is given, but this reading comes first.
constexpr const char *kQtValueOptions[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "qwindowicon",
                                           "qwindowtitle",    "display",
                                           "geometry",        "style",
                                           "stylesheet",      "session"};
// These take no value. The entries above are registered with one, so "-platform xcb" consumes
// "xcb" and leaves no positional argument behind.
constexpr const char *kQtFlagOptions[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

QString programName(const QStringList &arguments)
{
    // completeBaseName drops the folder and the last suffix, so "/opt/bin/station.exe" gives
    // "station". An empty list falls back to a fixed name.
    return arguments.isEmpty() ? QStringLiteral("tavelkorn")
                               : QFileInfo(arguments.first()).completeBaseName();
}

// "--record braucht einen PFAD": an option left without its value stands last.
QString missingValue(const QStringList &arguments, const QList<QCommandLineOption> &options)
{
    // at() below throws for a name missing from this map, so every option passed in needs an entry
    // here.
    static const std::map<QString, QString> kWanted = {
        {QStringLiteral("record"), QStringLiteral("einen PFAD")},
        {QStringLiteral("mqtt"), QStringLiteral("eine URL")},
        {QStringLiteral("config"), QStringLiteral("eine DATEI")},
        {QStringLiteral("station"), QStringLiteral("einen NAMEN")},
        {QStringLiteral("show"), QStringLiteral("einen NAMEN")},
        {QStringLiteral("open"), QStringLiteral("einen PFAD")},
    };
    // The first option given is the answer unless the last argument names another one. When called
    // with a single option, as the value loop below does, that option is used.
    QString name = options.first().names().first();
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    // The last argument decides which option is meant: "x --config" reports --config, because an
    // option left without its value stands last.
    for (const QCommandLineOption &option : options)
        if (last == QLatin1String("--") + option.names().first() ||
            last == QLatin1String("-") + option.names().first())
            name = option.names().first();
    return QStringLiteral("%1 braucht %2").arg(writtenOption(arguments, name), kWanted.at(name));
}

} // namespace

QString writtenOption(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments) {
        // Only the text before the first "=" is compared, so "--mqtt=" and "--bogus=1" match by
        // name. The dashes are returned as typed, and when nothing matches the bare name comes
        // back.
        const QString bare = argument.section(QLatin1Char('='), 0, 0);
        if (bare == QLatin1String("--") + name || bare == QLatin1String("-") + name)
            return bare;
    }
    return name;
}

QCommandLineOption recordOption()
{
    return QCommandLineOption(
        QStringLiteral("record"),
        QStringLiteral("Zeichnet jedes Telegramm als CSV auf, in die Datei PFAD oder, wenn PFAD "
                       "ein Ordner ist, dort in eine Datei je Tag (UTC)."),
        QStringLiteral("PFAD"));
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // So Qt's "-platform xcb" reads as one option, as Qt reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Version."));
    const QCommandLineOption record = recordOption();
    // These options have empty descriptions because the help text below is written by hand and is
    // not generated by the parser.
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("DATEI"));
    const QCommandLineOption station(QStringLiteral("station"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption show(QStringLiteral("show"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption open(
        QStringLiteral("open"),
        QStringLiteral("Zeigt eine Aufzeichnung (Datei oder Ordner) im Verlauf, ohne Gerät."),
        QStringLiteral("PFAD"));
    parser.addOptions({help, version, record, mqtt, config, station, show, open});
    // The hidden Qt options are registered only so that parsing does not fail on them; their
    // values are never read here.
    for (const char *name : kQtValueOptions) {
        QCommandLineOption qtOption(QLatin1String(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption qtOption{QLatin1String(name), QString()};
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    CommandLine result;
    const QString program = programName(arguments);
    const QString usage =
        QStringLiteral("Aufruf: %1 [--record PFAD] [--mqtt URL] [--config DATEI] [--station NAME] "
                       "[--show NAME] | --open PFAD | --help | --version")
            .arg(program);
    // Captures result by reference and returns a copy. Every failure thus sets exitNow, the exit
    // code kUsageError and the message "program: what\nusage\n" in one step.
    const auto fail = [&](const QString &what) {
        result.exitNow = true;
        result.exitCode = kUsageError;
        result.message = QStringLiteral("%1: %2\n%3\n").arg(program, what, usage);
        return result;
    };
    // An unknown option is reported before a missing value. The parser gives names without dashes,
    // so writtenOption restores the typed form, such as "-bogus" instead of "bogus".
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("unbekannte Option „%1“")
                            .arg(writtenOption(arguments, parser.unknownOptionNames().first())));
        return fail(missingValue(arguments, {record, mqtt, config, station, show, open}));
    }
    // Only the first stray argument is named.
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unerwartetes Argument „%1“").arg(parser.positionalArguments().first()));
    // Help is checked before version, so giving both prints the help, while a parse error above
    // wins over either. exitCode stays 0, so the text goes to standard output.
    if (parser.isSet(help)) {
        result.exitNow = true;
        // QString::arg with several arguments replaces placeholders by number, so their order in
        // the text does not matter. %1 is the usage line, %2 the default config path, %3 the
        // station suffix and %4 the key lines indented to kHelpIndent.
        result.message =
            QStringLiteral("%1\n"
                           "Zeigt die Netzfrequenz, die ein Messgerät über eine serielle "
                           "Schnittstelle meldet.\n\n"
                           "Optionen:\n"
                           "  -h, --help       Zeigt diese Hilfe.\n"
                           "  -v, --version    Zeigt die Version.\n"
                           "  --record PFAD    Zeichnet jedes Telegramm als CSV auf: in die Datei "
                           "PFAD,\n"
                           "                   in einen Ordner PFAD je Tag (UTC) eine Datei.\n"
                           "  --mqtt URL       Zeigt auch die Stationen eines MQTT-Brokers in der "
                           "Liste der\n"
                           "                   Anschlüsse und veröffentlicht dort die Messwerte "
                           "des eigenen\n"
                           "                   Geräts: mqtt://[benutzer@]host[:port]/präfix oder "
                           "mqtts://…;\n"
                           "                   das Passwort aus mqtt_password_file= oder "
                           "TAVELKORN_MQTT_PASSWORD.\n"
                           "  --config DATEI   Liest die Einstellungen aus DATEI statt aus\n"
                           "                   %2; ihre Schlüssel:\n"
                           "%4\n"
                           "  --station NAME   Der Name in den Topics, unter dem das Fenster "
                           "veröffentlicht;\n"
                           "                   vorgegeben: der Hostname mit „%3“.\n"
                           "  --show NAME      Zeigt diese Station, sobald der Broker sie "
                           "meldet.\n"
                           "  --open PFAD      Zeigt eine Aufzeichnung (Datei oder Ordner) im "
                           "Verlauf,\n"
                           "                   ohne ein Gerät zu öffnen.\n")
                .arg(usage, defaultWindowConfigPath(), QLatin1String(kWindowStationSuffix),
                     helpKeyLines(windowConfigKeys(), kHelpIndent));
        return result;
    }
    if (parser.isSet(version)) {
        result.exitNow = true;
        result.message = QStringLiteral("%1 %2\n").arg(program, QLatin1String(kTavelkornVersion));
        return result;
    }
    // "--record=" sets the option with an empty value, and that counts as a missing path.
    if (parser.isSet(record)) {
        result.recordPath = parser.value(record);
        if (result.recordPath.isEmpty())
            return fail(QStringLiteral("--record braucht einen PFAD"));
    }
    // Each pair links an option to the CommandLine field it fills, under the same empty-value
    // rule: "--mqtt=" fails with "--mqtt braucht eine URL".
    for (auto [option, value] :
         {std::pair{&mqtt, &result.mqttUrl}, std::pair{&config, &result.configPath},
          std::pair{&station, &result.station}, std::pair{&show, &result.show},
          std::pair{&open, &result.openPath}}) {
        if (!parser.isSet(*option))
            continue;
        *value = parser.value(*option);
        if (value->isEmpty())
            return fail(missingValue(arguments, {*option}));
    }
    // This is checked last, after both values have passed the empty test.
    if (!result.openPath.isEmpty() && !result.recordPath.isEmpty())
        return fail(QStringLiteral("--open und --record schließen einander aus"));
    return result;
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    // Each argv entry is decoded in the local 8-bit encoding. argv[0] is kept, because
    // parseCommandLine takes the program name from it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
