// The comparison window over 10 stations that each deliver a poll's telegrams 20 times a second
// (a fake feed in this process, fed from simulated stations on one grid), Live, the frequency
// differences shown, with the last ten minutes of each station kept: CPU of the process, and the
// frames each of its two charts draws a second.
// The floor is the same process with the feed's timers running and no window following them,
// so the difference is what the window costs.

#include "bench/options.h"
#include "bench/report.h"
#include "gui/application.h"
#include "gui/comparisonview.h"
#include "gui/comparisonwindow.h"
#include "gui/historyview.h"
#include "gui/historywindow.h"
#include "tests/support/fakestationfeed.h"
#include "tests/support/processprobes.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kStations = 10;
constexpr int kPollMs = 50; // 20 polls a second
constexpr int kWarmUpMs = 3000;
constexpr double kFloorShare = 0.25; // of the main run
constexpr double kCpuTargetPercent = 20.0;
// What the window holds when it is measured: the telegrams it keeps of each station.
constexpr double kPastS = 10 * 60;

// Counts the paints of a widget.
class FrameCounter : public QObject
{
public:
    explicit FrameCounter(QWidget &widget) { widget.installEventFilter(this); }
    long frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

// Each station's telegrams, handed on a poll at a time as their end times pass.
class PolledStations : public QObject
{
public:
    PolledStations(FakeStationFeed &feed, const QStringList &names,
                   std::vector<std::vector<Reading>> telegrams)
        : m_feed(feed), m_names(names), m_telegrams(std::move(telegrams)),
          m_next(m_telegrams.size(), 0)
    {
        for (int i = 0; i < kStations; ++i) {
            auto *timer = new QTimer(this);
            timer->setInterval(kPollMs);
            connect(timer, &QTimer::timeout, this, [this, i] { poll(static_cast<std::size_t>(i)); });
            // The stations' polls spread over the interval, as unrelated stations' are.
            QTimer::singleShot(i * kPollMs / kStations, timer, qOverload<>(&QTimer::start));
        }
    }
    long delivered = 0;
    // From the first telegram again: the next poll hands on everything up to now at once.
    void rewind() { std::fill(m_next.begin(), m_next.end(), 0); }

private:
    void poll(std::size_t station)
    {
        const std::int64_t nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
        const std::vector<Reading> &all = m_telegrams[station];
        std::size_t &next = m_next[station];
        std::vector<Reading> chunk;
        while (next < all.size() && all[next].timeUs <= nowUs)
            chunk.push_back(all[next++]);
        if (!chunk.empty() && m_feed.send(m_names[static_cast<qsizetype>(station)], chunk))
            delivered += static_cast<long>(chunk.size());
    }

    FakeStationFeed &m_feed;
    QStringList m_names;
    std::vector<std::vector<Reading>> m_telegrams;
    std::vector<std::size_t> m_next;
};

double cpuPercentOver(int ms)
{
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(ms);
    return 100.0 * (processCpuSeconds() - cpu) / (static_cast<double>(clock.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.endsHere())
        return parsed.exitCode;
    const BenchOptions &options = parsed.options;
    TavelkornApplication app(argc, argv);

    QStringList names;
    std::vector<SimulatedStation> simulated;
    for (int i = 0; i < kStations; ++i) {
        names.append(QStringLiteral("station%1").arg(i, 2, 10, QLatin1Char('0')));
        simulated.push_back({i * 10'000, 15.0 * i});
    }
    const int floorMs = static_cast<int>(options.seconds * 1000 * kFloorShare);
    const double totalS = kPastS + (2 * kWarmUpMs + floorMs + options.seconds * 1000) / 1000.0 + 5.0;
    // The telegrams on the wall clock, as a live feed's, from ten minutes ago.
    const std::int64_t startUs =
        QDateTime::currentMSecsSinceEpoch() * 1000 - static_cast<std::int64_t>(kPastS * 1e6);
    FakeStationFeed feed;
    feed.setStations(names);
    PolledStations polls(feed, names, simulatedStations(1, startUs, totalS, simulated));

    runFor(kWarmUpMs);
    const double floorPercent = cpuPercentOver(floorMs);

    auto window = std::make_unique<ComparisonWindow>(feed);
    window->resize(1500, 900);
    window->setCompared(names);
    polls.rewind();
    window->show();
    if (!waitUntil([&] { return window->isVisible(); }, kWarmUpMs)) {
        std::fputs("bench_comparison: the window was not shown\n", stderr);
        return 1;
    }
    FrameCounter chartFrames(*window->findChild<HistoryView *>(QStringLiteral("chart")));
    FrameCounter differenceFrames(window->differences());
    runFor(kWarmUpMs);
    const long deliveredBefore = polls.delivered;
    const long chartBefore = chartFrames.frames;
    const long differencesBefore = differenceFrames.frames;
    const long long peakBefore = peakResidentBytes();
    const double windowPercent = cpuPercentOver(options.seconds * 1000);
    const double seconds = options.seconds;
    const bool live = window->history().isLive();

    Report report;
    report.setInfo(QStringLiteral("seconds"), options.seconds);
    report.setInfo(QStringLiteral("stations"), kStations);
    report.setInfo(QStringLiteral("polls per second per station"), 1000 / kPollMs);
    report.add(QStringLiteral("process CPU, feed only (floor)"), floorPercent, QStringLiteral("%"));
    report.add(QStringLiteral("process CPU, comparison window over 10 stations"), windowPercent,
               QStringLiteral("%"));
    report.add(QStringLiteral("the window adds"), windowPercent - floorPercent,
               QStringLiteral("% of a core"), kCpuTargetPercent);
    report.add(QStringLiteral("telegrams received per second"),
               static_cast<double>(polls.delivered - deliveredBefore) / seconds,
               QStringLiteral("1/s"));
    report.add(QStringLiteral("frequency chart frames per second"),
               static_cast<double>(chartFrames.frames - chartBefore) / seconds,
               QStringLiteral("1/s"));
    report.add(QStringLiteral("difference chart frames per second"),
               static_cast<double>(differenceFrames.frames - differencesBefore) / seconds,
               QStringLiteral("1/s"));
    report.add(QStringLiteral("peak resident memory"),
               static_cast<double>(std::max(peakBefore, peakResidentBytes())) / (1024.0 * 1024.0),
               QStringLiteral("MiB"));
    report.print();
    if (!options.jsonPath.isEmpty())
        report.writeJson(options.jsonPath);
    if (!live || polls.delivered == deliveredBefore) {
        std::fputs("bench_comparison: the window left Live or received nothing\n", stderr);
        return 1;
    }
    return options.strict && !report.allMet() ? 1 : 0;
}
