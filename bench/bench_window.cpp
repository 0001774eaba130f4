// The real window against the simulated device on a pseudo-terminal: latency from a telegram's
// write to the readout showing it, CPU per minute of the process and of the GUI thread, peak
// memory, cost of a chart sample and of painting the window, and start-up time. Prints a table
// with the targets and writes the figures as JSON.
//
// The device runs in a child process (DeviceChild), so the CPU figures are the window's alone;
// the child's own CPU is reported beside them.
//
// Latency: each telegram's count says which one it is (a cycle of 100 counts, 2 s at 50/s);
// the child logs when it wrote each. A slot connected to the link's receiveData after the
// window's own handler sees the readout text right after the window set it; an event filter on
// the readout stamps each paint that shows a new text, whenever it comes (the readout paints at
// once, before that slot runs). Both cost a string compare and a lookup per receive chunk and
// nothing else, so they do not shift the CPU figures. Only telegrams that reach the readout
// count: of the two or three that arrive within one polling period the window shows the last,
// so the figure is the age of the newest reading when it appears.
//
// CPU: after the main run, shorter runs with the charts stopped and/or the device silent show
// where the share goes, and the GUI thread's wakeups (voluntary context switches) times what
// this machine charges for one idle wakeup give the floor under it.
//
// Chart samples and paints are timed by direct calls after the run, with the charts' timers
// stopped; the max includes any preemption by other processes on the machine.
//
// Options: BENCH_SECONDS (60), BENCH_RATE (50 telegrams per second), BENCH_STRICT=1 to exit
// with failure when a target is missed; --json <file> for the figures.

#include "application.h"
#include "commportdriver.h"
#include "configfrm.h"
#include "demoinventory.h"
#include "devicechild.h"
#include "frequency.h"
#include "localreadout.h"
#include "readoutlabel.h"
#include "simscope.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kDefaultRate = 50;
constexpr int kWarmUpMs = 3000;
constexpr int kStartupRuns = 5;
constexpr int kStartupTimeoutMs = 30'000;
constexpr int kShownTimeoutMs = 10'000;
constexpr int kSamplesPerChart = 2000;
constexpr int kWindowPaints = 200;
constexpr int kChanges = 500;
constexpr int kDrainMs = 500;
constexpr int kMinBreakdownMs = 5000;
constexpr int kMaxBreakdownMs = 10'000;
constexpr int kBreakdownShare = 6; // of the main run's length
constexpr int kCpuWindowMs = 10'000;
constexpr int kMsPerSecond = 1000;
constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;
constexpr double kUsPerSecond = 1e6;
constexpr double kNsPerUs = 1e3;
constexpr double kSecondsPerMinute = 60;
constexpr double kPercent = 100;
constexpr double kKiBPerMiB = 1024;
constexpr double kP50 = 0.50;
constexpr double kP99 = 0.99;

// Targets.
constexpr double kLatencyP99TargetMs = 60;
constexpr double kCpuTargetPercentOfCore = 0.5;
constexpr double kChartSampleTargetUs = 100;
constexpr double kPeakMemoryTargetMiB = 80;
constexpr double kStartupTargetMs = 500;

const char *const kStartupProbe = "--startup-probe";

int envInt(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

double secondsOf(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / kUsPerSecond;
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / kNsPerSecond;
}

struct CpuSnapshot
{
    double process = 0; // user + system, all threads
    double guiThread = 0;
    long guiWakeups = 0; // voluntary context switches: each is a sleep in the event loop
    std::int64_t wallNs = 0;

    static CpuSnapshot now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        rusage thread{};
        ::getrusage(RUSAGE_THREAD, &thread);
        return {secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), threadCpuSeconds(),
                thread.ru_nvcsw, monotonicNs()};
    }
};

// What this machine charges a thread for waking from a sleep as long as the program's timer
// periods, doing nothing: the floor under any event loop's CPU figure. Virtual machines charge
// tens of microseconds.
double idleWakeupCostUs()
{
    constexpr int kWakeups = 20;
    constexpr timespec kSleep{0, 50'000'000};
    const double before = threadCpuSeconds();
    for (int i = 0; i < kWakeups; ++i)
        ::nanosleep(&kSleep, nullptr);
    return (threadCpuSeconds() - before) / kWakeups * kUsPerSecond;
}

double peakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / kKiBPerMiB;
}

struct Summary
{
    std::size_t count = 0;
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles.
Summary summarise(std::vector<double> values)
{
    Summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto rank = [&values](double p) {
        const auto n = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::clamp<std::size_t>(n, 1, values.size()) - 1];
    };
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(s.count);
    s.p50 = rank(kP50);
    s.p99 = rank(kP99);
    s.max = values.back();
    return s;
}

// Sleeps between events (a timed processEvents() would spin); a timer wakes it to look again.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    constexpr int kLookAgainMs = 1;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer lookAgain;
    lookAgain.start(kLookAgainMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the event loop only, as the program does between events.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct CpuShare
{
    double process = 0; // percent of one core
    double guiThread = 0;
    double wakeupsPerSecond = 0;
};

CpuShare measureCpu(int ms)
{
    const CpuSnapshot before = CpuSnapshot::now();
    runFor(ms);
    const CpuSnapshot after = CpuSnapshot::now();
    const double wall = static_cast<double>(after.wallNs - before.wallNs) / kNsPerSecond;
    return {(after.process - before.process) / wall * kPercent,
            (after.guiThread - before.guiThread) / wall * kPercent,
            static_cast<double>(after.guiWakeups - before.guiWakeups) / wall};
}

// Stamps the moment the window's first frame is complete: the first paint of the window, then
// the end of that backing-store pass (a zero timer runs after it).
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget &window) { window.installEventFilter(this); }

    std::optional<std::int64_t> shownAtNs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { shownAtNs = monotonicNs(); });
        }
        return false;
    }

private:
    bool m_painted = false;
};

// Latency from the device's write to the readout: see the comment at the top.
class ReadoutWatch : public QObject
{
public:
    ReadoutWatch(Tconfig &window, const DeviceChild &device)
        : m_label(*window.freqlbl), m_device(device)
    {
        for (int i = 0; i < DeviceChild::kCycle; ++i)
            m_indexOfText.insert(localReadoutText(frequencyFromCount(DeviceChild::countOf(i))), i);
        connect(window.comport, &CommPortDriver::receiveData, this, [this] { afterReceive(); });
        m_label.installEventFilter(this);
    }

    void setRecording(bool on) { m_recording = on; }
    std::vector<double> toTextMs;
    std::vector<double> toPaintMs;
    std::uint64_t readings = 0;
    std::uint64_t unknownTexts = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const QString text = m_label.text();
        if (text == m_lastPaintedText)
            return false;
        m_lastPaintedText = text;
        const auto found = m_indexOfText.constFind(text);
        if (m_recording && found != m_indexOfText.cend())
            toPaintMs.push_back(msSinceWritten(*found));
        return false;
    }

private:
    void afterReceive()
    {
        const QString text = m_label.text();
        if (text == m_lastText)
            return;
        m_lastText = text;
        const auto found = m_indexOfText.constFind(text);
        if (found == m_indexOfText.cend()) {
            ++unknownTexts;
            return;
        }
        if (m_recording) {
            ++readings;
            toTextMs.push_back(msSinceWritten(*found));
        }
    }

    double msSinceWritten(int index) const
    {
        return static_cast<double>(monotonicNs() - m_device.writtenAtNs(index)) / kNsPerMs;
    }

    ReadoutLabel &m_label;
    const DeviceChild &m_device;
    QHash<QString, int> m_indexOfText;
    QString m_lastText;
    QString m_lastPaintedText;
    bool m_recording = false;
};

// A fresh process that builds the window on the device and reports when its first frame was
// done; started by the benchmark before it opens the port itself.
int runStartupProbe(int argc, char **argv, std::int64_t mainAtNs)
{
    if (argc < 4)
        return 2;
    const QString devicePath = QString::fromLocal8Bit(argv[2]);
    const QString ptyName = QString::fromLocal8Bit(argv[3]);
    TavelkornApplication app(argc, argv);
    DemoInventory inventory(devicePath, ptyName);
    Tconfig window(inventory);
    FirstFrame first(window);
    window.show();
    if (!waitUntil([&first] { return first.shownAtNs.has_value(); }, kShownTimeoutMs))
        return 1;
    std::printf("%lld %lld %d %.1f\n", static_cast<long long>(mainAtNs),
                static_cast<long long>(*first.shownAtNs), window.comport->IsOpen() ? 1 : 0,
                peakResidentMiB());
    return 0;
}

struct Startup
{
    Summary toShownMs;     // from starting the process
    Summary mainToShownMs; // from entering main()
    double peakMiB = 0;    // largest of the fresh processes
    bool allOpened = true;
    int failures = 0;
};

Startup measureStartup(const DeviceChild &device)
{
    std::vector<double> total;
    std::vector<double> fromMain;
    Startup startup;
    for (int run = 0; run < kStartupRuns; ++run) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::int64_t startedAtNs = monotonicNs();
        probe.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kStartupProbe), device.devicePath(), device.ptyName()});
        if (!probe.waitForFinished(kStartupTimeoutMs) || probe.exitCode() != 0) {
            ++startup.failures;
            continue;
        }
        long long mainAt = 0;
        long long shownAt = 0;
        int opened = 0;
        double peak = 0;
        if (std::sscanf(probe.readAllStandardOutput().constData(), "%lld %lld %d %lf", &mainAt,
                        &shownAt, &opened, &peak) != 4) {
            ++startup.failures;
            continue;
        }
        total.push_back(static_cast<double>(shownAt - startedAtNs) / kNsPerMs);
        fromMain.push_back(static_cast<double>(shownAt - mainAt) / kNsPerMs);
        startup.allOpened = startup.allOpened && opened == 1;
        startup.peakMiB = std::max(startup.peakMiB, peak);
    }
    startup.toShownMs = summarise(total);
    startup.mainToShownMs = summarise(fromMain);
    return startup;
}

// Times sample(), with positions as the readout gives them: a walk around the middle with now
// and then a jump, some beyond the edges. A sample paints the chart on screen at once, so the
// figure includes that paint and its flush.
Summary measureSamples(SimScope &scope)
{
    constexpr int kMaxStep = 3;
    constexpr int kJumpPercent = 2;
    constexpr int kBeyondEdges = 30;
    std::mt19937 random(static_cast<unsigned>(scope.width()));
    std::uniform_int_distribution<int> step(-kMaxStep, kMaxStep);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> anywhere(-kBeyondEdges, 100 + kBeyondEdges);
    qint32 position = SimScope::kBaseLinePercent;
    std::vector<double> us;
    us.reserve(kSamplesPerChart);
    for (int i = 0; i < kSamplesPerChart; ++i) {
        position = percent(random) < kJumpPercent ? anywhere(random)
                                                  : std::clamp(position + step(random), 0, 100);
        scope.setPosition(position);
        const std::int64_t t0 = monotonicNs();
        scope.sample();
        const std::int64_t t1 = monotonicNs();
        us.push_back(static_cast<double>(t1 - t0) / kNsPerUs);
        QCoreApplication::processEvents();
    }
    return summarise(us);
}

Summary measurePaints(QWidget &widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> ms;
    for (int i = 0; i < kWindowPaints; ++i) {
        const std::int64_t t0 = monotonicNs();
        widget.render(&image);
        ms.push_back(static_cast<double>(monotonicNs() - t0) / kNsPerMs);
    }
    return summarise(ms);
}

// A change that paints at once, with the paint through the backing store and the flush.
Summary measureChanges(const std::function<void(int)> &change)
{
    std::vector<double> ms;
    for (int i = 0; i < kChanges; ++i) {
        const std::int64_t t0 = monotonicNs();
        change(i);
        ms.push_back(static_cast<double>(monotonicNs() - t0) / kNsPerMs);
    }
    return summarise(ms);
}

struct Row
{
    QString name;
    double value = 0;
    QString unit;
    std::optional<double> target; // upper bound
};

class Report
{
public:
    void add(const QString &name, double value, const QString &unit,
             std::optional<double> target = std::nullopt)
    {
        m_rows.push_back({name, value, unit, target});
    }
    void setInfo(const QString &key, const QJsonValue &value) { m_info.insert(key, value); }

    bool allMet() const
    {
        return std::all_of(m_rows.begin(), m_rows.end(),
                           [](const Row &r) { return !r.target || r.value <= *r.target; });
    }

    void print() const
    {
        std::printf("\n%-54s %12s %-6s %10s  %s\n", "figure", "value", "unit", "target", "");
        for (const Row &r : m_rows) {
            const QString target =
                r.target ? QStringLiteral("<= %1").arg(*r.target, 0, 'g', 4) : QString();
            const char *verdict = !r.target ? "" : r.value <= *r.target ? "PASS" : "MISS";
            std::printf("%-54s %12.3f %-6s %10s  %s\n", qPrintable(r.name), r.value,
                        qPrintable(r.unit), qPrintable(target), verdict);
        }
    }

    bool writeJson(const QString &path) const
    {
        QJsonArray rows;
        for (const Row &r : m_rows) {
            QJsonObject row{{"name", r.name}, {"value", r.value}, {"unit", r.unit}};
            if (r.target) {
                row.insert("target", *r.target);
                row.insert("pass", r.value <= *r.target);
            }
            rows.append(row);
        }
        QJsonObject root = m_info;
        root.insert("figures", rows);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(QJsonDocument(root).toJson());
        return true;
    }

private:
    std::vector<Row> m_rows;
    QJsonObject m_info;
};

QString jsonPathFrom(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--json")
            return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    const std::int64_t mainAtNs = monotonicNs();
    if (argc > 1 && QByteArray(argv[1]) == kStartupProbe)
        return runStartupProbe(argc, argv, mainAtNs);

    const int seconds = envInt("BENCH_SECONDS", kDefaultSeconds);
    const int rate = envInt("BENCH_RATE", kDefaultRate);
    const bool strict = envInt("BENCH_STRICT", 0) == 1;
    const QString jsonPath = jsonPathFrom(argc, argv);

    const double wakeupCostUs = idleWakeupCostUs();

    // Before QApplication: the child is a fork of this process and must not inherit threads.
    DeviceChild device;
    if (!device.start(rate)) {
        std::fprintf(stderr, "bench_window: the simulated device did not start\n");
        return 1;
    }

    TavelkornApplication app(argc, argv);
    Report report;
    report.setInfo("platform", QGuiApplication::platformName());
    report.setInfo("seconds", seconds);
    report.setInfo("telegrams_per_second", rate);
    std::printf("bench_window: %d s at %d telegrams/s on the %s platform, device %s\n", seconds,
                rate, qPrintable(QGuiApplication::platformName()), qPrintable(device.ptyName()));

    const Startup startup = measureStartup(device);
    if (startup.failures > 0 || !startup.allOpened)
        std::fprintf(stderr, "bench_window: %d start-up runs failed, port opened in all: %s\n",
                     startup.failures, startup.allOpened ? "yes" : "no");

    DemoInventory inventory(device.devicePath(), device.ptyName());
    Tconfig window(inventory);
    ReadoutWatch watch(window, device);
    FirstFrame first(window);
    window.show();
    if (!waitUntil([&first] { return first.shownAtNs.has_value(); }, kShownTimeoutMs) ||
        !window.comport->IsOpen()) {
        std::fprintf(stderr, "bench_window: the window did not show or did not open the port\n");
        return 1;
    }

    runFor(kWarmUpMs);
    const std::uint64_t writtenBefore = device.written();
    const CpuSnapshot before = CpuSnapshot::now();
    watch.setRecording(true);
    // In windows, to show how much the share moves over the run on this machine.
    std::vector<double> windowShares;
    for (int left = seconds * kMsPerSecond; left > 0; left -= kCpuWindowMs)
        windowShares.push_back(measureCpu(std::min(left, kCpuWindowMs)).process);
    watch.setRecording(false);
    const CpuSnapshot after = CpuSnapshot::now();
    const std::uint64_t written = device.written() - writtenBefore;

    const double wall = static_cast<double>(after.wallNs - before.wallNs) / kNsPerSecond;
    const double processCpu = after.process - before.process;
    const double guiCpu = after.guiThread - before.guiThread;
    const double wakeupsPerSecond =
        static_cast<double>(after.guiWakeups - before.guiWakeups) / wall;
    const double wakeupFloor = wakeupsPerSecond * wakeupCostUs / kUsPerSecond * kPercent;

    // Where the CPU goes: the same loop with parts of the work taken away.
    const int breakdownMs =
        std::clamp(seconds * kMsPerSecond / kBreakdownShare, kMinBreakdownMs, kMaxBreakdownMs);
    device.setPaused(true);
    runFor(kDrainMs);
    const CpuShare chartsOnly = measureCpu(breakdownMs);
    window.scope->setActive(false);
    window.scope2->setActive(false);
    const CpuShare idleLink = measureCpu(breakdownMs);
    device.setPaused(false);
    const CpuShare linkAndReadout = measureCpu(breakdownMs);
    device.setPaused(true);
    runFor(kDrainMs);
    // The floor under all of it: this process's event loop woken as often by a timer that does
    // nothing, with the link closed.
    window.comport->Close();
    QTimer emptyTick;
    emptyTick.setTimerType(Qt::CoarseTimer);
    emptyTick.start(CommPortDriver::kPollingDelayMs);
    const CpuShare emptyLoop = measureCpu(breakdownMs);
    emptyTick.stop();

    // Away from the live run: the timers are stopped, so the direct calls are the only samples.
    const Summary scopeSample = measureSamples(*window.scope);
    const Summary scope2Sample = measureSamples(*window.scope2);
    const Summary windowPaint = measurePaints(window);
    const Summary scopePaint = measurePaints(*window.scope);
    const Summary scope2Paint = measurePaints(*window.scope2);
    QStringList readouts;
    for (int i = 0; i < DeviceChild::kCycle; ++i)
        readouts << localReadoutText(frequencyFromCount(DeviceChild::countOf(i)));
    const Summary readoutChange =
        measureChanges([&](int i) { window.freqlbl->setText(readouts[i % readouts.size()]); });
    const double peakMiB = peakResidentMiB();

    const double deviceSeconds = device.runningSeconds();
    const double deviceCpu = device.stop();

    const Summary toPaint = summarise(watch.toPaintMs);
    const Summary toText = summarise(watch.toTextMs);
    report.add("latency write -> readout painted, p50", toPaint.p50, "ms");
    report.add("latency write -> readout painted, p99", toPaint.p99, "ms", kLatencyP99TargetMs);
    report.add("latency write -> readout painted, max", toPaint.max, "ms");
    report.add("latency write -> readout text set, p50", toText.p50, "ms");
    report.add("latency write -> readout text set, p99", toText.p99, "ms");
    report.add("readings shown per second", static_cast<double>(watch.readings) / wall, "1/s");
    report.add("telegrams written per second", static_cast<double>(written) / wall, "1/s");
    report.add("process CPU per minute (user+sys)", processCpu / wall * kSecondsPerMinute, "s");
    report.add("process CPU, share of one core", processCpu / wall * kPercent, "%",
               kCpuTargetPercentOfCore);
    const Summary windows = summarise(windowShares);
    report.add("  process CPU in 10 s windows, lowest",
               *std::min_element(windowShares.begin(), windowShares.end()), "%");
    report.add("  process CPU in 10 s windows, median", windows.p50, "%");
    report.add("  process CPU in 10 s windows, highest", windows.max, "%");
    report.add("GUI thread CPU per minute", guiCpu / wall * kSecondsPerMinute, "s");
    report.add("GUI thread CPU, share of one core", guiCpu / wall * kPercent, "%");
    report.add("GUI thread wakeups per second", wakeupsPerSecond, "1/s");
    report.add("idle wakeup cost on this machine", wakeupCostUs, "us");
    report.add("  of the share: wakeups x idle cost", wakeupFloor, "%");
    const auto addBreakdown = [&report](const QString &what, const CpuShare &share) {
        report.add("  breakdown: " + what, share.process, "%");
        report.add("  breakdown: " + what + ", wakeups", share.wakeupsPerSecond, "1/s");
    };
    addBreakdown("charts running, no telegrams", chartsOnly);
    addBreakdown("charts stopped, no telegrams", idleLink);
    addBreakdown("charts stopped, telegrams", linkAndReadout);
    addBreakdown("floor: link closed, an empty timer at the poll rate", emptyLoop);
    report.add("device child CPU per minute (not in above)",
               deviceCpu / deviceSeconds * kSecondsPerMinute, "s");
    report.add("chart sample, scope (short), mean", scopeSample.mean, "us", kChartSampleTargetUs);
    report.add("chart sample, scope (short), p99", scopeSample.p99, "us");
    report.add("chart sample, scope (short), max", scopeSample.max, "us");
    report.add("chart sample, scope2 (long), mean", scope2Sample.mean, "us", kChartSampleTargetUs);
    report.add("chart sample, scope2 (long), p99", scope2Sample.p99, "us");
    report.add("chart sample, scope2 (long), max", scope2Sample.max, "us");
    report.add("paint whole window, mean", windowPaint.mean, "ms");
    report.add("paint whole window, max", windowPaint.max, "ms");
    report.add("new reading on screen (text, paint, flush), mean", readoutChange.mean, "ms");
    report.add("paint scope alone, mean", scopePaint.mean, "ms");
    report.add("paint scope2 alone, mean", scope2Paint.mean, "ms");
    report.add("peak resident memory (ru_maxrss)", peakMiB, "MiB", kPeakMemoryTargetMiB);
    report.add("peak resident memory, fresh process", startup.peakMiB, "MiB");
    report.add("start -> window shown, median", startup.toShownMs.p50, "ms", kStartupTargetMs);
    report.add("start -> window shown, max", startup.toShownMs.max, "ms");
    report.add("main() -> window shown, median", startup.mainToShownMs.p50, "ms");

    report.setInfo("latency_samples", static_cast<qint64>(toPaint.count));
    report.setInfo("unknown_readout_texts", static_cast<qint64>(watch.unknownTexts));
    report.setInfo("startup_runs", static_cast<qint64>(startup.toShownMs.count));
    report.setInfo("measured_seconds", wall);
    report.print();
    if (!jsonPath.isEmpty() && !report.writeJson(jsonPath))
        std::fprintf(stderr, "bench_window: cannot write %s\n", qPrintable(jsonPath));

    if (toPaint.count == 0 || startup.toShownMs.count == 0) {
        std::fprintf(stderr, "bench_window: no readings or no start-up figures\n");
        return 1;
    }
    return strict && !report.allMet() ? 1 : 0;
}
