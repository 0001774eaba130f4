/*
 * Turns the process's arguments into a CommandLine before any Qt application object exists.
 * parseCommandLine registers the program's own options together with Qt's own, hidden from help,
 * so that Qt's pass without an error. A parse failure, a stray positional argument, a missing path
 * or --open together with --record sets exitNow, exit code 2 and a message ending in the usage
 * line. --help and --version also set exitNow but keep exit code 0. writtenOption recovers the
 * spelling the user typed, and argumentsOf decodes argv with the local 8-bit encoding.
 */
#include "commandline.h"

#include "tavelkorn_version.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// Exit code for every wrong command line; help and version leave the CommandLine's default of 0.
constexpr int kUsageError = 2;

// Options QGuiApplication and QApplication take for themselves; QApplication removes them from
// the arguments it is given, but this reading comes first.
constexpr const char *kQtValueOptions[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "qwindowicon",
                                           "qwindowtitle",    "display",
                                           "geometry",        "style",
                                           "stylesheet",      "session"};
// Registered without a value name, so that "-reverse file" does not take "file" as the option's
// value.
constexpr const char *kQtFlagOptions[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// Base name of arguments[0] without its last suffix, for messages: "/opt/bin/tavelkorn.bin" gives
// "tavelkorn"; an empty list falls back to the fixed name.
QString programName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("tavelkorn")
                               : QFileInfo(arguments.first()).completeBaseName();
}

} // namespace

QString writtenOption(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments) {
        // Cut at the first '=', so that "--bogus=1" still matches the name "bogus".
        const QString bare = argument.section(QLatin1Char('='), 0, 0);
        if (bare == QLatin1String("--") + name || bare == QLatin1String("-") + name)
            return bare;
    }
    // No argument matched: the bare name the parser reported is returned as it stands.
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
    const QCommandLineOption open(
        QStringLiteral("open"),
        QStringLiteral("Zeigt eine Aufzeichnung (Datei oder Ordner) im Verlauf, ohne Gerät."),
        QStringLiteral("PFAD"));
    parser.addOptions({help, version, record, open});
    // Their values are never read; the options exist only so that parse() accepts them instead of
    // reporting them as unknown.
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
        QStringLiteral("Aufruf: %1 [--record PFAD] | --open PFAD | --help | --version").arg(program);
    // Each failure fills the same three fields and returns a copy of result, e.g. "tavelkorn:
    // unbekannte Option „--x“" followed by the usage line.
    const auto fail = [&](const QString &what) {
        result.exitNow = true;
        result.exitCode = kUsageError;
        result.message = QStringLiteral("%1: %2\n%3\n").arg(program, what, usage);
        return result;
    };
    // parse() fails either on an unknown option or on an option that needs a value and got none.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("unbekannte Option „%1“")
                            .arg(writtenOption(arguments, parser.unknownOptionNames().first())));
        // The one option that takes a value and was given none ends the arguments.
        const bool openLast =
            !arguments.isEmpty() && arguments.last().endsWith(QLatin1String("open"));
        // Chooses between the two options that take a path: an argument list whose last entry ends
        // in "open" names --open, anything else --record.
        return fail(QStringLiteral("%1 braucht einen PFAD")
                        .arg(openLast ? QStringLiteral("--open") : QStringLiteral("--record")));
    }
    // Every remaining word is refused; the program takes no positional arguments.
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unerwartetes Argument „%1“").arg(parser.positionalArguments().first()));
    // Checked only after a successful parse, so "--help --bogus" still fails with exit code 2.
    if (parser.isSet(help)) {
        result.exitNow = true;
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
                           "  --open PFAD      Zeigt eine Aufzeichnung (Datei oder Ordner) im "
                           "Verlauf,\n"
                           "                   ohne ein Gerät zu öffnen.\n")
                .arg(usage);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitNow = true;
        result.message = QStringLiteral("%1 %2\n").arg(program, QLatin1String(kTavelkornVersion));
        return result;
    }
    if (parser.isSet(record)) {
        result.recordPath = parser.value(record);
        // "--record=" parses but yields an empty path, which is refused here.
        if (result.recordPath.isEmpty())
            return fail(QStringLiteral("--record braucht einen PFAD"));
    }
    if (parser.isSet(open)) {
        result.openPath = parser.value(open);
        if (result.openPath.isEmpty())
            return fail(QStringLiteral("--open braucht einen PFAD"));
        // The exclusion is checked here because record is read first, so recordPath is already set
        // by this point.
        if (!result.recordPath.isEmpty())
            return fail(QStringLiteral("--open und --record schließen einander aus"));
    }
    return result;
}

// Encodes each argument as QString would for a local 8-bit string, before QCoreApplication can
// provide arguments().
QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
