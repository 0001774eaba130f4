/*
 * Three timing loops over monotonic wall time: each repeats an action a fixed number of times,
 * records each duration, and hands the list to summarise.
 */
#include "bench/paintcost.h"

#include "bench/devicechild.h"
#include "gui/simscope.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kSamplesPerChart = 2000;
constexpr int kWindowPaints = 200;
constexpr int kChanges = 500;
constexpr double kNsPerMs = 1e6;
constexpr double kNsPerUs = 1e3;

} // namespace

Summary measureSamples(SimScope &scope)
{
    constexpr int kMaxStep = 3;
    constexpr int kJumpPercent = 2;
    constexpr int kBeyondEdges = 30;
    // Seeded from the widget's width, so a chart of the same width gets the same walk on every
    // run.
    std::mt19937 random(static_cast<unsigned>(scope.width()));
    std::uniform_int_distribution<int> step(-kMaxStep, kMaxStep);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> anywhere(-kBeyondEdges, 100 + kBeyondEdges);
    qint32 position = SimScope::kBaseLinePercent;
    std::vector<double> us;
    us.reserve(kSamplesPerChart);
    for (int i = 0; i < kSamplesPerChart; ++i) {
        // Two percent of samples jump anywhere in -30 to 130. The rest step by at most 3 and are
        // clamped to 0 to 100, so 120 followed by a step of -2 comes back as 100.
        position = percent(random) < kJumpPercent ? anywhere(random)
                                                  : std::clamp(position + step(random), 0, 100);
        scope.setPosition(position);
        const std::int64_t t0 = monotonicNs();
        scope.sample();
        // The pass of the event loop that brings it on screen.
        QCoreApplication::processEvents();
        const std::int64_t t1 = monotonicNs();
        us.push_back(static_cast<double>(t1 - t0) / kNsPerUs);
    }
    return summarise(us);
}

Summary measurePaints(QWidget &widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    // Sized in device pixels and tagged with the ratio, so an 800 by 600 widget at ratio 2 renders
    // into 1600 by 1200 while painting in logical coordinates.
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

Summary measureChanges(const std::function<void(int)> &change)
{
    std::vector<double> ms;
    for (int i = 0; i < kChanges; ++i) {
        const std::int64_t t0 = monotonicNs();
        change(i);
        QCoreApplication::processEvents();
        ms.push_back(static_cast<double>(monotonicNs() - t0) / kNsPerMs);
    }
    return summarise(ms);
}
