// The real window against the simulated device on a pseudo-terminal: latency from a telegram's
// write to the readout showing it (readoutwatch.h), CPU per minute of the process and of the GUI
// thread (cpushare.h), peak memory, cost of a chart sample and of painting the window
// (paintcost.h), start-up time (startup.h), and what recording every telegram adds. Prints a table
// with the targets and writes the figures as JSON (report.h).
//
// The device runs in a child process (DeviceChild), so the CPU figures are the window's alone;
// the child's own CPU is reported beside them.
//
// CPU: the main run alternates with the floor, the same process on the same platform with the
// link closed, the charts stopped and an empty timer at the poll rate, so the ratio of the two
// holds while the machine's load wanders. On X11 (bench/run.sh starts an Xvfb) the X server's
// CPU over the same stretches and the requests sent to it are counted as well. After the main
// run, shorter runs with the charts stopped and/or the device silent show where the share goes.

#include "acquisition/monitor.h"
#include "bench/cpushare.h"
#include "bench/devicechild.h"
#include "bench/options.h"
#include "bench/paintcost.h"
#include "bench/pollparts.h"
#include "bench/readoutwatch.h"
#include "bench/report.h"
#include "bench/startup.h"
#include "bench/summary.h"
#include "core/localreadout.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "recording/recorder.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "tests/support/processprobes.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWarmUpMs = 3000;
constexpr int kDrainMs = 500;
constexpr int kMinBreakdownMs = 5000;
constexpr int kMaxBreakdownMs = 10'000;
constexpr int kBreakdownShare = 6; // of the main run's length
constexpr int kCpuWindowMs = 10'000;
constexpr int kFloorShare = 2; // a floor stretch is this much shorter than a main-run window
// After the link opens or closes and the charts start or stop, before a stretch is measured.
constexpr int kSettleMs = 500;
constexpr int kMsPerSecond = 1000;
constexpr double kUsPerSecond = 1e6;
constexpr double kSecondsPerMinute = 60;
constexpr double kPercent = 100;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

// Targets. The CPU target is a ratio to the floor: this machine's figures wander from run to
// run, and the X server is part of what a user pays on X11.
constexpr double kLatencyP99TargetMs = 60;
constexpr double kCpuToFloorTarget = 2.5;
constexpr double kXServerTargetPercentOfCore = 0.3;
constexpr double kWakeupsTargetPerSecond = 22; // 20 polls, anything above is ours
constexpr double kChartSampleTargetUs = 100;
constexpr double kPeakMemoryTargetMiB = 35;
constexpr double kStartupTargetMs = 500;
constexpr double kRecordingCostTargetPercent = 5;
// What the telegrams of the polls add with the charts stopped, beyond the same polls finding
// nothing: the path from the link to the readout on screen.
constexpr double kTelegramPathTargetPercent = 0.25;
constexpr double kPollsPerSecond = 1000.0 / CommPortDriver::kPollingDelayMs;

// The main run: the window as a user has it, the device sending, in windows; after each, a
// stretch of the floor.
struct LiveRun
{
    CpuShare cpu;
    CpuShare floor;
    std::vector<double> windowShares; // process CPU in each window
    double telegramsPerSecond = 0;
};

void runFloor(Tconfig &window, DeviceChild &device, CpuMeter &meter, CpuTotal &floor, int ms)
{
    device.setPaused(true);
    window.scope->setActive(false);
    window.scope2->setActive(false);
    window.comport->Close();
    QTimer emptyTick;
    emptyTick.setTimerType(Qt::CoarseTimer);
    emptyTick.start(CommPortDriver::kPollingDelayMs);
    runFor(kSettleMs);
    const CpuSnapshot before = meter.now();
    runFor(ms);
    floor.add(before, meter.now());
    emptyTick.stop();
    window.comport->Open();
    window.scope->setActive(true);
    window.scope2->setActive(true);
    device.setPaused(false);
    runFor(kSettleMs);
}

LiveRun measureLiveRun(Tconfig &window, ReadoutWatch &watch, DeviceChild &device, CpuMeter &meter,
                       int seconds)
{
    LiveRun run;
    CpuTotal live;
    CpuTotal floor;
    std::uint64_t written = 0;
    for (int left = seconds * kMsPerSecond; left > 0; left -= kCpuWindowMs) {
        const int ms = std::min(left, kCpuWindowMs);
        const std::uint64_t writtenBefore = device.written();
        const CpuSnapshot before = meter.now();
        watch.setRecording(true);
        runFor(ms);
        watch.setRecording(false);
        const CpuSnapshot after = meter.now();
        written += device.written() - writtenBefore;
        live.add(before, after);
        run.windowShares.push_back(shareBetween(before, after).process);
        runFloor(window, device, meter, floor, ms / kFloorShare);
    }
    run.cpu = live.share();
    run.floor = floor.share();
    run.telegramsPerSecond = static_cast<double>(written) / run.cpu.wallSeconds;
    return run;
}

// What recording every telegram adds: short stretches with and without, in turns of off-on-on-off,
// so that the machine's wander and any drift fall on both alike. A recorded chunk costs about a
// microsecond, so the difference is small beside the noise of a stretch: stretches of a second
// or so, because this machine's CPU figure wanders over tens of seconds, and the median over the
// turns, because one stretch that catches a spike of other work would otherwise decide it.
struct RecordingCost
{
    CpuShare off;
    CpuShare on;
    double addedPercent = 0; // median over the turns
    int turns = 0;
    qint64 rows = 0;
    double recordingSeconds = 0; // the stretches on and the settling after each start
    double usPerChunk = 0;       // the recorder's own work for one poll's chunk, timed alone
};

// The recorder's own work, timed alone on this thread: what the on/off turns cannot resolve on
// a machine whose CPU figure wanders by as much as the whole effect. Chunks of three telegrams,
// as a 50 ms poll gets them at 50 telegrams/s, into a file of its own, with the flush it makes
// each second. A lower bound: back to back, the code and data stay in the caches, where in the
// window each chunk comes 50 ms after the last.
constexpr int kTimedChunks = 20'000;
constexpr int kChunksPerFlush = Recorder::kFlushIntervalMs / CommPortDriver::kPollingDelayMs;

double recorderUsPerChunk(const QString &path)
{
    Recorder recorder;
    if (!recorder.start(path))
        return -1;
    constexpr std::array<std::uint16_t, 3> chunk{40000, 40013, 39987};
    const double before = threadCpuSeconds();
    for (int i = 0; i < kTimedChunks; ++i) {
        // The times as the stream makes them, so the figure covers what recording a chunk costs.
        recorder.record(readingsOfChunk(QDateTime::currentMSecsSinceEpoch(), chunk));
        if (i % kChunksPerFlush == 0)
            recorder.flush();
    }
    const double seconds = threadCpuSeconds() - before;
    recorder.stop();
    return seconds / kTimedChunks * kUsPerSecond;
}

constexpr int kRecordingTurns = 12;
constexpr int kStretchesPerTurn = 4; // off, on, on, off
constexpr int kRecordingSettleMs = 500;

RecordingCost measureRecordingCost(Tconfig &window, CpuMeter &meter, int totalMs)
{
    RecordingCost cost;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    // Whole seconds: each stretch then holds as many ticks of the charts and of the once-a-second
    // timers as any other, whatever its phase. With 1.25 s, the on stretches of every turn fell on
    // the same phase of the long chart's 1 s sample and were charged for it more often.
    const int ms = std::max(kMsPerSecond, totalMs / (kRecordingTurns * kStretchesPerTurn) /
                                              kMsPerSecond * kMsPerSecond);
    CpuTotal off;
    CpuTotal on;
    std::vector<double> added;
    for (int turn = 0; turn < kRecordingTurns; ++turn) {
        CpuTotal turnOff;
        CpuTotal turnOn;
        for (int i = 0; i < kStretchesPerTurn; ++i) {
            const bool recording = i == 1 || i == 2;
            if (recording != window.isRecording()) {
                if (recording)
                    window.startRecording(path);
                else
                    window.stopRecording();
                // Opening the file, the new title and the sync at the end are once per
                // recording, not per telegram: they settle outside the measured stretches.
                runFor(kRecordingSettleMs);
            }
            const CpuSnapshot before = meter.now();
            runFor(ms);
            const CpuSnapshot after = meter.now();
            (recording ? on : off).add(before, after);
            (recording ? turnOn : turnOff).add(before, after);
        }
        added.push_back((turnOn.share().process / turnOff.share().process - 1) * kPercent);
    }
    window.stopRecording();
    cost.off = off.share();
    cost.on = on.share();
    cost.addedPercent = summarise(added).p50;
    cost.turns = kRecordingTurns;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        cost.rows = file.readAll().count('\n') - 1; // without the header
    cost.recordingSeconds = cost.on.wallSeconds + kRecordingTurns * kRecordingSettleMs / 1e3;
    cost.usPerChunk = recorderUsPerChunk(dir.filePath(QStringLiteral("timed.csv")));
    return cost;
}

// Where the CPU goes: the same loop with parts of the work taken away.
struct Breakdown
{
    CpuShare chartsOnly;
    CpuShare idleLink;
    CpuShare linkAndReadout;
};

Breakdown measureBreakdown(Tconfig &window, DeviceChild &device, CpuMeter &meter, int ms)
{
    Breakdown b;
    device.setPaused(true);
    runFor(kDrainMs);
    b.chartsOnly = meter.measure(ms);
    window.scope->setActive(false);
    window.scope2->setActive(false);
    b.idleLink = meter.measure(ms);
    device.setPaused(false);
    b.linkAndReadout = meter.measure(ms);
    device.setPaused(true);
    runFor(kDrainMs);
    window.comport->Close();
    return b;
}

// Away from the live run: the timers are stopped, so the direct calls are the only samples.
struct Costs
{
    Summary scopeSample;
    Summary scope2Sample;
    Summary windowPaint;
    Summary scopePaint;
    Summary scope2Paint;
    Summary readoutChange;
};

Costs measureCosts(Tconfig &window)
{
    Costs c;
    c.scopeSample = measureSamples(*window.scope);
    c.scope2Sample = measureSamples(*window.scope2);
    c.windowPaint = measurePaints(window);
    c.scopePaint = measurePaints(*window.scope);
    c.scope2Paint = measurePaints(*window.scope2);
    QStringList readouts;
    for (int i = 0; i < DeviceChild::kCycle; ++i)
        readouts << localReadoutText(frequencyFromCount(DeviceChild::countOf(i)));
    c.readoutChange =
        measureChanges([&](int i) { window.freqlbl->setText(readouts[i % readouts.size()]); });
    return c;
}

void addPollParts(Report &report, const PollParts &parts)
{
    const auto add = [&report](const QString &what, double us) {
        report.add("poll of 3 telegrams, back to back: " + what, us, "us");
    };
    add("stream and decoder", parts.streamAndDecoder);
    add("monitor consumers", parts.consumers);
    add("  recorder (not recording)", parts.recorder);
    add("  silence watch", parts.silenceWatch);
    add("  event watch", parts.eventWatch);
    add("  history", parts.history);
    add("window: handler, paint, flush", parts.windowHandler);
    add("  readout text", parts.readoutText);
    add("  charts' current value", parts.chartValue);
}

void addRecordingFigures(Report &report, const RecordingCost &recording, const CpuShare &live,
                         double chunksPerSecond)
{
    report.add("recording off: process CPU, share of one core", recording.off.process, "%");
    report.add("recording on: process CPU, share of one core", recording.on.process, "%");
    report.add(QStringLiteral("recording adds to the process CPU, median of %1 turns")
                   .arg(recording.turns),
               recording.addedPercent, "%", kRecordingCostTargetPercent);
    report.add("recording: rows written per second",
               static_cast<double>(recording.rows) / recording.recordingSeconds, "1/s");
    report.add("recorder's own work per chunk of 3, back to back (lower bound)",
               recording.usPerChunk, "us");
    // At the live run's rate of chunks, against its process CPU.
    const double ownPercentOfCore =
        recording.usPerChunk * chunksPerSecond / kUsPerSecond * kPercent;
    report.add("  of the live run's process CPU", ownPercentOfCore / live.process * kPercent, "%");
}

void addFigures(Report &report, const ReadoutWatch &watch, const LiveRun &live, double wakeupCostUs,
                const Breakdown &breakdown, double deviceCpuPerMinute, const Costs &costs,
                double peakMiB, const Startup &startup)
{
    const Summary toPaint = summarise(watch.toPaintMs);
    const Summary toText = summarise(watch.toTextMs);
    const CpuShare &cpu = live.cpu;
    report.add("latency write -> readout painted, p50", toPaint.p50, "ms");
    report.add("latency write -> readout painted, p99", toPaint.p99, "ms", kLatencyP99TargetMs);
    report.add("latency write -> readout painted, max", toPaint.max, "ms");
    report.add("latency write -> readout text set, p50", toText.p50, "ms");
    report.add("latency write -> readout text set, p99", toText.p99, "ms");
    report.add("readings shown per second", static_cast<double>(watch.readings) / cpu.wallSeconds,
               "1/s");
    report.add("telegrams written per second", live.telegramsPerSecond, "1/s");
    const bool onX11 = cpu.xServer >= 0;
    report.add("process CPU per minute (user+sys)", cpu.process / kPercent * kSecondsPerMinute,
               "s");
    report.add("process CPU, share of one core", cpu.process, "%");
    report.add("floor: empty timer at the poll rate, link closed", live.floor.process, "%");
    report.add("process CPU / floor", cpu.process / live.floor.process, "x",
               onX11 ? std::optional(kCpuToFloorTarget) : std::nullopt);
    const Summary windows = summarise(live.windowShares);
    report.add("  process CPU in 10 s windows, lowest",
               *std::min_element(live.windowShares.begin(), live.windowShares.end()), "%");
    report.add("  process CPU in 10 s windows, median", windows.p50, "%");
    report.add("  process CPU in 10 s windows, highest", windows.max, "%");
    if (onX11) {
        report.add("X server CPU, share of one core", cpu.xServer, "%",
                   kXServerTargetPercentOfCore);
        report.add("  X server CPU during the floor", live.floor.xServer, "%");
        report.add("X requests sent per second", cpu.xRequestsPerSecond, "1/s");
        report.add("  X requests per second during the floor", live.floor.xRequestsPerSecond,
                   "1/s");
        report.add("X events handled per second", cpu.xEventsPerSecond, "1/s");
    }
    report.add("process wakeups per second, all threads", cpu.processWakeupsPerSecond, "1/s",
               kWakeupsTargetPerSecond);
    report.add("  of the floor", live.floor.processWakeupsPerSecond, "1/s");
    report.add("GUI thread CPU per minute", cpu.guiThread / kPercent * kSecondsPerMinute, "s");
    report.add("GUI thread CPU, share of one core", cpu.guiThread, "%");
    report.add("GUI thread wakeups per second", cpu.wakeupsPerSecond, "1/s");
    report.add("idle wakeup cost on this machine", wakeupCostUs, "us");
    report.add("  of the share: wakeups x idle cost",
               cpu.wakeupsPerSecond * wakeupCostUs / kUsPerSecond * kPercent, "%");
    const auto addBreakdown = [&report](const QString &what, const CpuShare &share) {
        report.add("  breakdown: " + what, share.process, "%");
        report.add("  breakdown: " + what + ", wakeups", share.processWakeupsPerSecond, "1/s");
    };
    addBreakdown("charts running, no telegrams", breakdown.chartsOnly);
    addBreakdown("charts stopped, no telegrams", breakdown.idleLink);
    addBreakdown("charts stopped, telegrams", breakdown.linkAndReadout);
    const double telegramPath = breakdown.linkAndReadout.process - breakdown.idleLink.process;
    report.add("telegram path: charts stopped, telegrams minus no telegrams", telegramPath, "%",
               onX11 ? std::optional(kTelegramPathTargetPercent) : std::nullopt);
    report.add("  per poll with telegrams",
               telegramPath / kPercent * kUsPerSecond / kPollsPerSecond, "us");
    report.add("  empty poll (wakeup, timer, read), per poll",
               breakdown.idleLink.process / kPercent * kUsPerSecond / kPollsPerSecond, "us");
    if (onX11) {
        const double xPath = breakdown.linkAndReadout.xServer - breakdown.idleLink.xServer;
        report.add("  X server CPU the telegrams add", xPath, "%");
        report.add("  X server CPU per poll with telegrams",
                   xPath / kPercent * kUsPerSecond / kPollsPerSecond, "us");
        report.add(
            "  X requests per poll with telegrams",
            (breakdown.linkAndReadout.xRequestsPerSecond - breakdown.idleLink.xRequestsPerSecond) /
                kPollsPerSecond,
            "1");
        report.add("  X requests per second, charts running, no telegrams",
                   breakdown.chartsOnly.xRequestsPerSecond, "1/s");
        report.add("  X server CPU, charts running, no telegrams", breakdown.chartsOnly.xServer,
                   "%");
    }
    report.add("device child CPU per minute (not in above)", deviceCpuPerMinute, "s");
    report.add("chart sample, scope (short), mean", costs.scopeSample.mean, "us",
               kChartSampleTargetUs);
    report.add("chart sample, scope (short), p99", costs.scopeSample.p99, "us");
    report.add("chart sample, scope (short), max", costs.scopeSample.max, "us");
    report.add("chart sample, scope2 (long), mean", costs.scope2Sample.mean, "us",
               kChartSampleTargetUs);
    report.add("chart sample, scope2 (long), p99", costs.scope2Sample.p99, "us");
    report.add("chart sample, scope2 (long), max", costs.scope2Sample.max, "us");
    report.add("paint whole window, mean", costs.windowPaint.mean, "ms");
    report.add("paint whole window, max", costs.windowPaint.max, "ms");
    report.add("new reading on screen (text, paint, flush), mean", costs.readoutChange.mean, "ms");
    report.add("paint scope alone, mean", costs.scopePaint.mean, "ms");
    report.add("paint scope2 alone, mean", costs.scope2Paint.mean, "ms");
    report.add("peak resident memory (ru_maxrss)", peakMiB, "MiB", kPeakMemoryTargetMiB);
    report.add("peak resident memory, fresh process", startup.peakMiB, "MiB");
    report.add("start -> window shown, median", startup.toShownMs.p50, "ms", kStartupTargetMs);
    report.add("start -> window shown, max", startup.toShownMs.max, "ms");
    report.add("main() -> window shown, median", startup.mainToShownMs.p50, "ms");

    report.setInfo("latency_samples", static_cast<qint64>(toPaint.count));
    report.setInfo("unknown_readout_texts", static_cast<qint64>(watch.unknownTexts));
    report.setInfo("startup_runs", static_cast<qint64>(startup.toShownMs.count));
    report.setInfo("measured_seconds", cpu.wallSeconds);
    report.setInfo("floor_seconds", live.floor.wallSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    const std::int64_t mainAtNs = monotonicNs();
    if (isStartupProbe(argc, argv))
        return runStartupProbe(argc, argv, mainAtNs);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedOptions parsed = parseOptions(arguments);
    if (parsed.endsHere()) {
        std::fprintf(parsed.exitCode == 0 ? stdout : stderr, "%s\n",
                     qPrintable(parsed.exitMessage));
        return parsed.exitCode;
    }
    const BenchOptions &options = parsed.options;

    const double wakeupCostUs = idleWakeupCostUs();

    // Before QApplication: the child is a fork of this process and must not inherit threads.
    DeviceChild device;
    if (!device.start(options.rate)) {
        std::fprintf(stderr, "bench_window: the simulated device did not start\n");
        return 1;
    }

    TavelkornApplication app(argc, argv);
    Report report;
    report.setInfo("platform", QGuiApplication::platformName());
    report.setInfo("seconds", options.seconds);
    report.setInfo("telegrams_per_second", options.rate);
    report.setInfo("x_server_pid", options.xServerPid);
    std::printf("bench_window: %d s at %d telegrams/s on the %s platform, device %s\n",
                options.seconds, options.rate, qPrintable(QGuiApplication::platformName()),
                qPrintable(device.ptyName()));

    const Startup startup = measureStartup(device);
    if (startup.failures > 0 || !startup.allOpened)
        std::fprintf(stderr, "bench_window: %d start-up runs failed, port opened in all: %s\n",
                     startup.failures, startup.allOpened ? "yes" : "no");

    DemoInventory inventory(device.devicePath(), device.ptyName());
    Monitor monitor(inventory);
    Tconfig window(monitor);
    ReadoutWatch watch(window, device);
    FirstFrame first(window);
    window.show();
    if (!waitForFirstFrame(first) || !window.comport->IsOpen()) {
        std::fprintf(stderr, "bench_window: the window did not show or did not open the port\n");
        return 1;
    }

    runFor(kWarmUpMs);
    CpuMeter meter(options.xServerPid);
    const LiveRun live = measureLiveRun(window, watch, device, meter, options.seconds);
    const int breakdownMs = std::clamp(options.seconds * kMsPerSecond / kBreakdownShare,
                                       kMinBreakdownMs, kMaxBreakdownMs);
    // As long as the live run, half of it recording.
    const RecordingCost recording =
        measureRecordingCost(window, meter, options.seconds * kMsPerSecond);
    const Breakdown breakdown = measureBreakdown(window, device, meter, breakdownMs);
    const Costs costs = measureCosts(window);
    const double peakMiB = static_cast<double>(peakResidentBytes()) / kBytesPerMiB;
    // After the peak is read: its own monitor and history are not the window's memory.
    const PollParts parts = measurePollParts(window, inventory);
    const double deviceSeconds = device.runningSeconds();
    const double deviceCpuPerMinute = device.stop() / deviceSeconds * kSecondsPerMinute;

    addFigures(report, watch, live, wakeupCostUs, breakdown, deviceCpuPerMinute, costs, peakMiB,
               startup);
    addPollParts(report, parts);
    addRecordingFigures(report, recording, live.cpu,
                        static_cast<double>(watch.readings) / live.cpu.wallSeconds);
    if (meter.xTraffic().available()) {
        // By type, over the whole run; 14 is NoExpose, extension events (such as the shared-memory
        // completion) have numbers from 64 on.
        QJsonObject byType;
        for (const auto &[type, count] : meter.xTraffic().eventsByType())
            byType.insert(QString::number(type), count);
        report.setInfo("x_events_by_type", byType);
        std::printf("X events by type over the whole run: %s\n",
                    QJsonDocument(byType).toJson(QJsonDocument::Compact).constData());
    }
    report.print();
    if (!options.jsonPath.isEmpty() && !report.writeJson(options.jsonPath))
        std::fprintf(stderr, "bench_window: cannot write %s\n", qPrintable(options.jsonPath));

    if (watch.toPaintMs.empty() || startup.toShownMs.count == 0) {
        std::fprintf(stderr, "bench_window: no readings or no start-up figures\n");
        return 1;
    }
    return options.strict && !report.allMet() ? 1 : 0;
}
