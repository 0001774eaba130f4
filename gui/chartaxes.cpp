/*
 * Draws the frame, grids, ticks and labels around a plot rectangle and shades time spans inside
 * it, placing everything by xOfTime and yOfValue from the plot's left and top edges.
 */
#include "gui/chartaxes.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRect>
#include <QTimeZone>

#include <algorithm>

namespace {

constexpr int kTickLength = 4;
constexpr int kLabelGap = 4;

} // namespace

void drawTimeAxis(QPainter &painter, const QRect &plot, const TimeRange &range,
                  const QFontMetrics &metrics)
{
    painter.setPen(kChartAxisTextColor);
    // Shrunk by one so the outline's right and bottom edges fall on the plot's last pixels instead
    // of one past them.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    for (const TimeTick &tick : timeTicks(range, plot.width(), QTimeZone::systemTimeZone())) {
        const int x = plot.left() + static_cast<int>(xOfTime(range, plot.width(), tick.timeMs));
        painter.setPen(tick.major ? kChartMajorGridColor : kChartGridColor);
        // Grid lines stop a pixel inside top and bottom so they leave the frame intact.
        painter.drawLine(x, plot.top() + 1, x, plot.bottom() - 1);
        painter.setPen(kChartAxisTextColor);
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + kTickLength);
        const int textWidth = metrics.horizontalAdvance(tick.label);
        // Centred under the tick, with the baseline one ascent below the tick's end so the text's
        // top meets it.
        painter.drawText(x - textWidth / 2, plot.bottom() + kTickLength + metrics.ascent(),
                         tick.label);
    }
}

void drawValueAxis(QPainter &painter, const QRect &plot, const ValueRange &values,
                   const QFontMetrics &metrics, const QString &suffix)
{
    for (const ValueTick &tick : valueTicks(values, plot.height(), QLocale())) {
        const int y = plot.top() + static_cast<int>(yOfValue(values, plot.height(), tick.hz));
        painter.setPen(kChartGridColor);
        painter.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        painter.setPen(kChartAxisTextColor);
        painter.drawLine(plot.left() - kTickLength, y, plot.left(), y);
        const QString label = suffix.isEmpty() ? tick.label : tick.label + suffix;
        const int textWidth = metrics.horizontalAdvance(label);
        // Right-aligned to end kLabelGap left of the tick, and lowered by half an ascent so the
        // label sits about centred on its grid line.
        painter.drawText(plot.left() - kTickLength - kLabelGap - textWidth,
                         y + metrics.ascent() / 2, label);
    }
}

void markTimeSpan(QPainter &painter, const QRect &plot, const TimeRange &range,
                  std::int64_t startMs, std::int64_t endMs, const QColor &color)
{
    if (endMs < range.fromMs || startMs >= range.toMs)
        return;
    const double left = std::max(0.0, xOfTime(range, plot.width(), startMs));
    const double right = std::min<double>(plot.width(), xOfTime(range, plot.width(), endMs));
    // Clamped to the plot; when both ends map within a pixel of each other, the fill is still one
    // pixel wide.
    painter.fillRect(
        QRectF(plot.left() + left, plot.top(), std::max(1.0, right - left), plot.height()), color);
}
