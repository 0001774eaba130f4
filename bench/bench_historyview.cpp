// The history window's chart over a full day of seconds (Google Benchmark, offscreen): a frame
// drawn from scratch into a plot 1000 pixels wide, and frames of zooming and panning, each
// read afresh from the history's envelope levels. Targets: a frame of the day at most 5 ms,
// no zoom or pan frame over 16 ms (none dropped at 60 Hz). max_ms is the slowest frame by the
// clock, max_cpu_ms by this thread's own CPU time, which other work on a loaded machine does
// not stretch.

#include "gui/historyview.h"
#include "history/history.h"
#include "history/timeindex.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <time.h>

namespace {

// 2026-12-16T00:00:00Z
constexpr std::int64_t kDayStartMs = 1'797'379'200'000;
constexpr int kPlotWidth = 1000;
constexpr QSize kViewSize{kPlotWidth + HistoryView::kLeftMargin + HistoryView::kRightMargin, 400};
constexpr double kSwingHz = 0.05;
constexpr double kSwingPeriodS = 900.0;
constexpr double kNoiseHz = 0.01;
constexpr unsigned kSeed = 20261216;
constexpr double kPanShare = 0.02;
constexpr double kDayFrameTargetMs = 5.0;
constexpr double kFrameTargetMs = 16.0; // a frame at 60 Hz

const History &day()
{
    static const History history = [] {
        History filled;
        std::vector<Reading> readings;
        std::mt19937 random(kSeed);
        std::uniform_real_distribution<double> noise(-kNoiseHz, kNoiseHz);
        for (double t = 0.0; t < History::kSecondsKept;) {
            const double hz = 50.0 +
                              kSwingHz * std::sin(2.0 * std::numbers::pi * t / kSwingPeriodS) +
                              noise(random);
            const std::uint16_t count = countFromFrequency(hz);
            t += count / kTicksPerSecond;
            readings.push_back(
                {kDayStartMs + static_cast<std::int64_t>(t * kMillisecondsPerSecond), count});
        }
        filled.add(readings);
        return filled;
    }();
    return history;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FrameCost
{
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

class Chart
{
public:
    Chart() : m_image(kViewSize, QImage::Format_RGB32)
    {
        m_view.resize(kViewSize);
        m_view.setHistory(&day());
        m_view.setRange({kDayStartMs, kDayStartMs + kDayMs});
    }

    HistoryView &view() { return m_view; }
    // One frame as the screen would get it, the envelope read afresh.
    FrameCost frame()
    {
        const double cpuStart = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        m_view.historyChanged();
        QPainter painter(&m_image);
        m_view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(m_image.constBits());
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count(),
                threadCpuMs() - cpuStart};
    }

private:
    HistoryView m_view;
    QImage m_image;
};

struct Slowest
{
    FrameCost cost;
    void take(const FrameCost &frame)
    {
        cost.wallMs = std::max(cost.wallMs, frame.wallMs);
        cost.cpuMs = std::max(cost.cpuMs, frame.cpuMs);
    }
};

void report(benchmark::State &state, const Slowest &slowest, double targetMs)
{
    state.counters["max_ms"] = slowest.cost.wallMs;
    state.counters["max_cpu_ms"] = slowest.cost.cpuMs;
    state.counters["target_ms"] = targetMs;
}

void drawTheDay(benchmark::State &state)
{
    Chart chart;
    if (chart.view().plotRect().width() != kPlotWidth)
        state.SkipWithError("the plot is not 1000 pixels wide");
    Slowest slowest;
    for (auto _ : state)
        slowest.take(chart.frame());
    report(state, slowest, kDayFrameTargetMs);
}
BENCHMARK(drawTheDay)->Unit(benchmark::kMillisecond);

// In and out around the pointer, from the whole day to a few minutes and back.
void zoomFrames(benchmark::State &state)
{
    Chart chart;
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<double> where(0.0, 1.0);
    Slowest slowest;
    int step = 0;
    for (auto _ : state) {
        const TimeRange range = chart.view().range();
        const auto anchor =
            range.fromMs + static_cast<std::int64_t>(where(random) * range.spanMs());
        const bool in = (step++ / 20) % 2 == 0;
        chart.view().zoomAround(in ? HistoryView::kZoomStep : 1.0 / HistoryView::kZoomStep,
                                anchor);
        slowest.take(chart.frame());
    }
    report(state, slowest, kFrameTargetMs);
}
BENCHMARK(zoomFrames)->Unit(benchmark::kMillisecond)->Iterations(400);

// A six-hour view dragged across the day and back.
void panFrames(benchmark::State &state)
{
    Chart chart;
    chart.view().setRange({kDayStartMs, kDayStartMs + kDayMs / 4});
    Slowest slowest;
    int step = 0;
    for (auto _ : state) {
        const auto by = static_cast<std::int64_t>(chart.view().range().spanMs() * kPanShare);
        chart.view().panBy((step++ / 150) % 2 == 0 ? by : -by);
        slowest.take(chart.frame());
    }
    report(state, slowest, kFrameTargetMs);
}
BENCHMARK(panFrames)->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    day();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
