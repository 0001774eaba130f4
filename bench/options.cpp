/*
 * Builds BenchOptions in two layers. Positive environment values replace the header's defaults,
 * and command-line values, checked against ranges, then replace those. A stop, for help or for an
 * error, goes into exitMessage with exitCode 0 or 2 instead of exiting, and the argv overload
 * prints it.
 */
#include "bench/options.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <limits>

namespace {

constexpr int kMaxSeconds = 24 * 3600;
constexpr int kMaxRate = 1000;
constexpr int kUsageError = 2;

// Unset, non-numeric, zero or negative values fall back: BENCH_SECONDS=0 keeps the default of 60.
int positiveFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions parsed;
    BenchOptions &options = parsed.options;
    options.seconds = positiveFromEnvironment("BENCH_SECONDS", options.seconds);
    options.rate = positiveFromEnvironment("BENCH_RATE", options.rate);
    // Only exactly 1 turns strict on; unset or any other number leaves it off.
    options.strict = qEnvironmentVariableIntValue("BENCH_STRICT") == 1;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The window against the simulated device: latency, CPU, memory, chart and paint cost, "
        "start-up. Prints a table with the targets."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    // The default passed here is the value after the environment, so value() returns it when the
    // option is not given, and the help shows it.
    const QCommandLineOption seconds(
        QStringLiteral("seconds"),
        QStringLiteral("Length of the main run (default BENCH_SECONDS or %1).")
            .arg(options.seconds),
        QStringLiteral("n"), QString::number(options.seconds));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Telegrams per second (default BENCH_RATE or %1).").arg(options.rate),
        QStringLiteral("n"), QString::number(options.rate));
    const QCommandLineOption strict(
        QStringLiteral("strict"),
        QStringLiteral("Exit with failure when a target is missed (default BENCH_STRICT=1)."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Write the figures to this file as JSON."),
                                  QStringLiteral("file"));
    const QCommandLineOption xServer(
        QStringLiteral("x-server-pid"),
        QStringLiteral("Process id of the X server the window shows on, to count its CPU."),
        QStringLiteral("pid"));
    const QCommandLineOption stationCostOnly(
        QStringLiteral("station-cost-only"),
        QStringLiteral("bench_network: measure only what publishing adds to one station, "
                       "without the 100 publishers."));
    parser.addOptions({help, seconds, rate, strict, json, xServer, stationCostOnly});

    // parse() reports instead of exiting, unlike process(), and needs no application object; an
    // unknown option ends the run with code 2.
    if (!parser.parse(arguments)) {
        parsed.exitMessage = parser.errorText();
        parsed.exitCode = kUsageError;
        return parsed;
    }
    // The exit code stays 0, but the message is non-empty, so endsHere() is true and the help goes
    // to standard output.
    if (parser.isSet(help)) {
        // Without an application object Qt does not know the program's name.
        parsed.exitMessage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                       QFileInfo(arguments.first()).fileName());
        return parsed;
    }
    // Accepts only whole numbers from 1 to max; otherwise it records a message such as "--rate
    // wants 1 to 1000" and code 2.
    const auto wholeNumber = [&](const QCommandLineOption &option, int max, int &into) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (ok && value >= 1 && value <= max) {
            into = value;
            return true;
        }
        parsed.exitMessage =
            QStringLiteral("--%1 wants 1 to %2").arg(option.names().constFirst()).arg(max);
        parsed.exitCode = kUsageError;
        return false;
    };
    // The first bad option wins: a bad --seconds is reported and --rate is not looked at.
    if (!wholeNumber(seconds, kMaxSeconds, options.seconds) ||
        !wholeNumber(rate, kMaxRate, options.rate))
        return parsed;
    // Without --x-server-pid the pid stays 0, which CpuMeter takes as no X server.
    if (parser.isSet(xServer) &&
        !wholeNumber(xServer, std::numeric_limits<int>::max(), options.xServerPid))
        return parsed;
    // The flag can only add strictness; it cannot turn off BENCH_STRICT=1.
    options.strict = options.strict || parser.isSet(strict);
    options.jsonPath = parser.value(json);
    options.stationCostOnly = parser.isSet(stationCostOnly);
    return parsed;
}

ParsedOptions parseOptions(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ParsedOptions parsed = parseOptions(arguments);
    if (parsed.endsHere())
        std::fputs(qPrintable(parsed.exitMessage), parsed.exitCode == 0 ? stdout : stderr);
    return parsed;
}
