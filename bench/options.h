#pragma once

#include <QString>
#include <QStringList>

// How the window benchmark runs. Each option's default comes from the environment
// (BENCH_SECONDS, BENCH_RATE, BENCH_STRICT=1), which bench/run.sh and `make bench` set.
struct BenchOptions
{
    int seconds = 60;
    int rate = 50;       // telegrams per second
    bool strict = false; // a missed target fails the run
    QString jsonPath;
    int xServerPid = 0; // the X server the xcb platform draws on, whose CPU is counted too
    bool stationCostOnly = false; // bench_network: only what publishing adds to one station
};

struct ParsedOptions
{
    BenchOptions options;
    // Set when the run ends here: the help, or what is wrong with the command line.
    QString exitMessage;
    int exitCode = 0;

    bool endsHere() const { return !exitMessage.isEmpty(); }
};

// Parses without an application object: the device child must be forked before Qt starts any
// thread.
ParsedOptions parseOptions(const QStringList &arguments);
// The same from main()'s arguments; when the run ends here, the help or the error is printed
// already (to standard output or error), and main returns the exit code.
ParsedOptions parseOptions(int argc, char **argv);
