// What the station costs at the device's rate with recording on: its process CPU beside an
// empty program that only wakes every 50 ms (a QCoreApplication with one timer), both running
// at the same time on the same machine, and its peak resident memory; then how long it takes
// from SIGTERM to its exit, mid-stream, which is what a systemd stop waits for.

#include "bench/devicechild.h"
#include "bench/options.h"
#include "bench/processcost.h"
#include "bench/report.h"
#include "serial/commportdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWarmUpMs = 3000;
constexpr double kCpuRatioTarget = 1.5;
constexpr double kPeakResidentTargetMiB = 12.0;
constexpr double kStopTargetMs = 1000.0;
constexpr char kIdleTimerMode[] = "--idle-timer";

int runIdleTimer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTimer timer;
    timer.start(CommPortDriver::kPollingDelayMs);
    return app.exec();
}

qsizetype recordedRows(const QString &folder)
{
    qsizetype rows = 0;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.csv")})) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            rows += file.readAll().count('\n') - 1; // less the header
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kIdleTimerMode) == 0)
        return runIdleTimer(argc, argv);

    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.endsHere())
        return parsed.exitCode;
    const BenchOptions &options = parsed.options;

    // Forked before Qt starts a thread.
    DeviceChild device;
    if (!device.start(options.rate)) {
        std::fputs("bench_station: the simulated device did not start\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir records;
    std::printf("bench_station: %d s at %d telegrams/s, recording on, device %s\n",
                options.seconds, options.rate, qPrintable(device.ptyName()));

    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(TAVELKORN_STATION),
                  {QStringLiteral("--port"), device.devicePath(), QStringLiteral("--record"),
                   records.path()});
    QProcess idle;
    idle.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kIdleTimerMode)});
    if (!station.waitForStarted() || !idle.waitForStarted()) {
        std::fputs("bench_station: a child did not start\n", stderr);
        return 1;
    }

    const auto runFor = [&app](int ms) {
        QTimer::singleShot(ms, &app, &QCoreApplication::quit);
        app.exec();
    };
    runFor(kWarmUpMs);
    const double stationBefore = cpuSecondsPrecise(station.processId());
    const double idleBefore = cpuSecondsPrecise(idle.processId());
    const std::uint64_t writtenBefore = device.written();
    runFor(options.seconds * 1000);
    const double stationCpu = cpuSecondsPrecise(station.processId()) - stationBefore;
    const double idleCpu = cpuSecondsPrecise(idle.processId()) - idleBefore;
    const std::uint64_t written = device.written() - writtenBefore;
    const double peakMiB = peakResidentMiB(station.processId());
    const bool stationRan = station.state() == QProcess::Running;
    const double stopMs = stopChild(station);
    stopChild(idle);
    const std::uint64_t writtenInAll = device.written();
    device.stop();
    const qsizetype rows = recordedRows(records.path());

    Report report;
    report.setInfo(QStringLiteral("seconds"), options.seconds);
    report.setInfo(QStringLiteral("rate"), options.rate);
    report.add(QStringLiteral("station CPU, recording on"),
               100.0 * stationCpu / options.seconds, QStringLiteral("%"));
    report.add(QStringLiteral("empty 50 ms timer CPU"), 100.0 * idleCpu / options.seconds,
               QStringLiteral("%"));
    report.add(QStringLiteral("station CPU / empty timer CPU"),
               idleCpu > 0 ? stationCpu / idleCpu : -1, QStringLiteral("x"), kCpuRatioTarget);
    report.add(QStringLiteral("station peak resident memory"), peakMiB, QStringLiteral("MiB"),
               kPeakResidentTargetMiB);
    report.add(QStringLiteral("station SIGTERM to exit"), stopMs, QStringLiteral("ms"),
               kStopTargetMs);
    report.add(QStringLiteral("telegrams written in the run"), static_cast<double>(written),
               QString());
    // The station opens the port a moment after the device starts writing: a telegram or two
    // before that is lost on the line, not by the station.
    report.add(QStringLiteral("telegrams written but not recorded"),
               static_cast<double>(writtenInAll) - static_cast<double>(rows), QString());
    report.print();
    if (!options.jsonPath.isEmpty())
        report.writeJson(options.jsonPath);
    if (!stationRan) {
        std::fputs("bench_station: the station ended during the run\n", stderr);
        return 1;
    }
    return options.strict && !report.allMet() ? 1 : 0;
}
