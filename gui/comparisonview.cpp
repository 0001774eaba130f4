/*
 * Draws the compared stations' difference lines over the time range the chart above shows.
 * setRange, setTraces and setMarks store what the window hands over and schedule a repaint, and
 * paintEvent builds the whole picture from that state. valueRange scans only the points inside the
 * range for the vertical scale. drawTrace reduces each pixel column to one vertical stroke, plus a
 * joining line from the column before.
 */
#include "gui/comparisonview.h"

#include "gui/chartaxes.h"
#include "gui/historyview.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr QColor kZeroColor{0, 128, 0};
constexpr int kTraceWidth = 2;
constexpr int kMinimumHeight = 120;
constexpr double kRoom = 0.1; // of the span, above and below
constexpr std::int64_t kUsPerMs = 1000;

} // namespace

ComparisonView::ComparisonView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    // paintEvent fills the whole widget itself before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ComparisonView::setRange(const TimeRange &range)
{
    // The window sets the range on every refresh; an unchanged range costs no repaint.
    if (range == m_range)
        return;
    m_range = range;
    update();
}

void ComparisonView::setTraces(std::vector<Trace> traces, const QString &unit,
                               const QString &caption)
{
    m_traces = std::move(traces);
    m_unit = unit;
    m_caption = caption;
    update();
}

void ComparisonView::setMarks(std::vector<Mark> marks)
{
    m_marks = std::move(marks);
    update();
}

QRect ComparisonView::plotRect() const
{
    // The same margins as the chart above, so their times line up.
    return rect().adjusted(HistoryView::kLeftMargin, HistoryView::kTopMargin + fontMetrics().height(),
                           -HistoryView::kRightMargin, -HistoryView::kBottomMargin);
}

ValueRange ComparisonView::valueRange() const
{
    std::optional<double> low;
    std::optional<double> high;
    // The range is kept in ms and the points in µs; a point counts when fromUs <= timeUs < toUs,
    // the same test drawTrace uses.
    const std::int64_t fromUs = m_range.fromMs * kUsPerMs;
    const std::int64_t toUs = m_range.toMs * kUsPerMs;
    for (const Trace &trace : m_traces)
        for (const ComparedPoint &point : trace.points) {
            if (point.timeUs < fromUs || point.timeUs >= toUs)
                continue;
            low = std::min(low.value_or(point.value), point.value);
            high = std::max(high.value_or(point.value), point.value);
        }
    // With no point in range the scale is ±kNarrowestSpan/2, that is -1 to +1.
    if (!low)
        return {-kNarrowestSpan / 2, kNarrowestSpan / 2};
    const double middle = (*low + *high) / 2;
    // Example: values from -3 to 5 give middle 1 and span 8 × 1.2 = 9.6, so -3.8 to 5.8; a flat 4
    // gives span 2 × 1.2 = 2.4, so 2.8 to 5.2.
    const double span = std::max(kNarrowestSpan, *high - *low) * (1 + 2 * kRoom);
    return {middle - span / 2, middle + span / 2};
}

void ComparisonView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect plot = plotRect();
    painter.fillRect(plot, kChartBackground);
    for (const Mark &mark : m_marks)
        markTimeSpan(painter, plot, m_range, mark.startMs, mark.endMs, kChartEventColor);
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(kChartAxisTextColor);
    painter.drawText(plot.left(), metrics.ascent(), m_caption);
    drawTimeAxis(painter, plot, m_range, metrics);
    const ValueRange values = valueRange();
    drawValueAxis(painter, plot, values, metrics, QStringLiteral(" ") + m_unit);
    // The zero line is drawn only when zero lies strictly inside the scale.
    if (values.lowHz < 0.0 && values.highHz > 0.0) {
        const double y = plot.top() + yOfValue(values, plot.height(), 0.0);
        painter.setPen(kZeroColor);
        painter.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right() - 1, y));
    }
    painter.save();
    // Lines are clipped to the plot less one pixel each side, so values beyond the scale stay
    // inside it; restore drops the clip again.
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    for (const Trace &trace : m_traces)
        drawTrace(painter, trace, values);
    painter.restore();
}

void ComparisonView::drawTrace(QPainter &painter, const Trace &trace,
                               const ValueRange &values) const
{
    const QRect plot = plotRect();
    const int width = plot.width();
    const std::int64_t fromUs = m_range.fromMs * kUsPerMs;
    const std::int64_t toUs = m_range.toMs * kUsPerMs;
    // One pixel column holds many telegrams: a line from the column before to its first value
    // (unless a segment starts there), and one from its least to its greatest, so the path has
    // a few points a column whatever the span.
    QPainterPath path;
    // -1 means no column is open yet, so the first closeColumn call draws nothing.
    int column = -1;
    double least = 0.0;
    double greatest = 0.0;
    const auto yOf = [&](double value) {
        return plot.top() + yOfValue(values, plot.height(), value);
    };
    const auto closeColumn = [&] {
        if (column < 0)
            return;
        // The +0.5 puts the stroke on the middle of the pixel column.
        const double x = plot.left() + column + 0.5;
        path.moveTo(x, yOf(least));
        path.lineTo(x, yOf(greatest));
    };
    std::optional<QPointF> previous;
    for (const ComparedPoint &point : trace.points) {
        // An out-of-range point forgets the previous one, so no joining line crosses the gap.
        if (point.timeUs < fromUs || point.timeUs >= toUs) {
            previous.reset();
            continue;
        }
        // Integer division truncates µs to whole ms before the time is mapped to x.
        const double x = xOfTime(m_range, width, point.timeUs / kUsPerMs);
        // Clamped so a point rounding past either edge lands in the first or last column; std::max
        // keeps the upper bound valid when the plot has no width.
        const int at = std::clamp(static_cast<int>(x), 0, std::max(0, width - 1));
        const QPointF here(plot.left() + at + 0.5, yOf(point.value));
        // Only the first point of a new column adds a joining line; later points in the same
        // column just widen its least and greatest.
        if (at != column) {
            closeColumn();
            column = at;
            least = greatest = point.value;
            if (previous && !point.segmentStart) {
                path.moveTo(*previous);
                path.lineTo(here);
            }
        } else {
            least = std::min(least, point.value);
            greatest = std::max(greatest, point.value);
        }
        // Updated on every point, so the next joining line starts from the last point of the
        // column before, not its first.
        previous = here;
    }
    closeColumn();
    painter.setPen(QPen(trace.color, kTraceWidth, trace.style));
    painter.drawPath(path);
}
