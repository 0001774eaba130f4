/*
 * Draws one History over the range m_range as a chart. Each paint lays down, in this order, the
 * background, the event spans, the axes, the band lines, the min/max envelope, the mean line, the
 * overlays' mean lines and the pointer line, so each later layer lies over the earlier ones. The
 * pixel columns for the main history and every overlay are cached in mutable members by
 * refreshPixels. The cache is rebuilt only when the range, the plot width or the stale flag
 * changed, and historyChanged, setHistory, setOverlays and setFineEnvelope set that flag. Every
 * range move goes through moveTo, which keeps the range inside dataRange and emits rangeChanged;
 * moves made by the user can also emit leftTheEnd.
 */
#include "gui/historyview.h"

#include "gui/chartaxes.h"
#include "history/eventspans.h"
#include "history/history.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr QColor kNominalColor{0, 128, 0};
constexpr QColor kBandColor{200, 0, 0};
constexpr QColor kEnvelopeColor{150, 180, 230};
constexpr QColor kMeanColor{0, 40, 140};
constexpr QColor kPointerColor{120, 120, 120};
constexpr int kOverlayWidth = 2;
// angleDelta counts eighths of a degree, and one usual wheel notch is 120 of them; a delta of 240
// is 2 notches, and the zoom factor is 0.8² = 0.64.
constexpr double kWheelNotch = 120.0;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 200;

} // namespace

HistoryView::HistoryView(QWidget *parent) : QWidget(parent)
{
    // StrongFocus lets the chart take the keys that keyPressEvent handles; mouse tracking sends
    // move events with no button down, so the pointer line follows the mouse.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // drawBackground fills the whole rectangle, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryView::setHistory(const History *history)
{
    m_history = history;
    historyChanged();
}

void HistoryView::historyChanged()
{
    // Marking the cache stale forces the next pixels() call to read the history again, even when
    // range and width are unchanged.
    m_pixelsStale = true;
    update();
}

void HistoryView::setRange(const TimeRange &range)
{
    // A move not made by the user: it is kept inside the data and emits rangeChanged, but never
    // leftTheEnd.
    moveTo(range, false);
}

TimeRange HistoryView::dataRange() const
{
    std::optional<TimeRange> data;
    const auto include = [&data](const History *history) {
        if (!history || history->empty())
            return;
        // The end is where the second ring ends, while the start takes the earlier of the two
        // rings.
        const std::int64_t toMs = history->keptToMs(Resolution::Second);
        // The minutes reach further back; a history that was fed only seconds has them too.
        const std::int64_t fromMs = std::min(history->firstDataMs(Resolution::Minute),
                                             history->firstDataMs(Resolution::Second));
        // Takes the union over the main history and all overlays, so a range can reach any of
        // them.
        data = data ? TimeRange{std::min(data->fromMs, fromMs), std::max(data->toMs, toMs)}
                    : TimeRange{fromMs, toMs};
    };
    include(m_history);
    for (const Overlay &overlay : m_overlays)
        include(overlay.history);
    // With no history holding data, the result is a default TimeRange.
    return data.value_or(TimeRange{});
}

Resolution HistoryView::resolution() const
{
    // Only the start of the range is checked. A range that starts inside the kept seconds uses
    // seconds, whatever its end.
    if (m_history && !m_history->empty() &&
        m_range.fromMs >= m_history->keptFromMs(Resolution::Second))
        return Resolution::Second;
    return Resolution::Minute;
}

void HistoryView::setNominalHz(double nominalHz)
{
    // An unchanged value costs no repaint.
    if (nominalHz == m_nominalHz)
        return;
    m_nominalHz = nominalHz;
    update();
}

void HistoryView::setHoldBand(bool hold)
{
    if (hold == m_holdBand)
        return;
    m_holdBand = hold;
    update();
}

void HistoryView::setEvents(std::vector<AlarmEvent> events)
{
    m_events = std::move(events);
    update();
}

void HistoryView::setOverlays(std::vector<Overlay> overlays)
{
    m_overlays = std::move(overlays);
    historyChanged();
}

void HistoryView::setFineEnvelope(FineEnvelope fine)
{
    m_fine = std::move(fine);
    historyChanged();
}

const std::vector<EnvelopePixel> &HistoryView::overlayPixels(std::size_t overlay) const
{
    refreshPixels();
    // at() throws for an index past the overlays.
    return m_overlayPixels.at(overlay);
}

QRect HistoryView::plotRect() const
{
    return rect().adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

const std::vector<EnvelopePixel> &HistoryView::pixels() const
{
    refreshPixels();
    return m_pixels;
}

ValueRange HistoryView::valueRange() const
{
    // When the band is held, the scale ignores the data entirely.
    if (m_holdBand)
        return bandValueRange(m_nominalHz);
    if (m_overlays.empty())
        return fittedValueRange(pixels(), m_nominalHz);
    // The overlays are fitted in too: all the columns with data, side by side.
    std::vector<EnvelopePixel> all = pixels();
    for (const std::vector<EnvelopePixel> &overlay : m_overlayPixels)
        all.insert(all.end(), overlay.begin(), overlay.end());
    return fittedValueRange(all, m_nominalHz);
}

QImage HistoryView::picture()
{
    return grab().toImage();
}

void HistoryView::refreshPixels() const
{
    const int width = plotRect().width();
    // The cache is reused while nothing that shapes the columns has changed.
    if (!m_pixelsStale && m_pixelsRange == m_range && m_pixelsWidth == width)
        return;
    const auto envelopeOf = [&](const History *history) {
        if (!history)
            return std::vector<EnvelopePixel>(static_cast<std::size_t>(std::max(0, width)));
        // The fine envelope is asked first; if it returns nothing, the history's own envelope is
        // used.
        if (m_fine)
            if (std::optional<std::vector<EnvelopePixel>> fine = m_fine(*history, m_range, width))
                return std::move(*fine);
        return history->envelope(resolution(), m_range.fromMs, m_range.toMs, width);
    };
    m_pixels = envelopeOf(m_history);
    // Keeps one column vector for each overlay, even when the overlay count shrinks.
    m_overlayPixels.resize(m_overlays.size());
    for (std::size_t i = 0; i < m_overlays.size(); ++i)
        m_overlayPixels[i] = envelopeOf(m_overlays[i].history);
    m_pixelsRange = m_range;
    m_pixelsWidth = width;
    m_pixelsStale = false;
}

void HistoryView::moveTo(const TimeRange &range, bool byUser)
{
    const TimeRange data = dataRange();
    const TimeRange kept =
        data.spanMs() > 0 ? keptInside(range, data.fromMs, data.toMs) : range;
    // An unchanged range emits nothing.
    if (kept == m_range)
        return;
    m_range = kept;
    update();
    // Example: data ends at 1000 and the user pans to 800–900; the end is short of 1000, so
    // leftTheEnd goes out and the window leaves Live.
    if (byUser && m_range.toMs < data.toMs)
        Q_EMIT leftTheEnd();
    Q_EMIT rangeChanged(m_range);
}

void HistoryView::zoomAround(double factor, std::int64_t anchorMs)
{
    moveTo(zoomed(m_range, factor, anchorMs), true);
}

void HistoryView::panBy(std::int64_t byMs)
{
    moveTo(panned(m_range, byMs), true);
}

void HistoryView::showStart()
{
    const TimeRange data = dataRange();
    // Keeps the current span and puts it at the start of the data.
    moveTo({data.fromMs, data.fromMs + m_range.spanMs()}, true);
}

void HistoryView::showEnd()
{
    const TimeRange data = dataRange();
    moveTo({data.toMs - m_range.spanMs(), data.toMs}, true);
    // Emitted even when moveTo found the range unchanged, so End always asks for Live.
    Q_EMIT endRequested();
}

void HistoryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBackground(painter);
    drawEvents(painter);
    drawGrid(painter);
    drawBandLines(painter);
    drawEnvelope(painter);
    drawMean(painter);
    drawOverlays(painter);
    drawPointer(painter);
}

void HistoryView::drawBackground(QPainter &painter) const
{
    painter.fillRect(rect(), palette().window());
    painter.fillRect(plotRect(), kChartBackground);
}

void HistoryView::drawEvents(QPainter &painter) const
{
    // The second ring's kept end is passed as the open end; without a history, 0 is passed.
    const std::int64_t openEndMs = m_history ? m_history->keptToMs(Resolution::Second) : 0;
    for (const EventSpan &span : eventSpans(m_events, openEndMs))
        markTimeSpan(painter, plotRect(), m_range, span.startMs, span.endMs, kChartEventColor);
}

void HistoryView::drawGrid(QPainter &painter) const
{
    drawTimeAxis(painter, plotRect(), m_range, fontMetrics());
    drawValueAxis(painter, plotRect(), valueRange(), fontMetrics());
}

void HistoryView::drawBandLines(QPainter &painter) const
{
    const QRect plot = plotRect();
    const ValueRange values = valueRange();
    const auto line = [&](double hz, const QPen &pen) {
        // A line outside the value range is skipped rather than drawn outside the plot.
        if (hz < values.lowHz || hz > values.highHz)
            return;
        const double y = plot.top() + yOfValue(values, plot.height(), hz);
        painter.setPen(pen);
        painter.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right() - 1, y));
    };
    line(m_nominalHz, QPen(kNominalColor));
    const QPen band(kBandColor, 1, Qt::DashLine);
    line(m_nominalHz - kWideBandHz, band);
    line(m_nominalHz + kWideBandHz, band);
}

void HistoryView::drawEnvelope(QPainter &painter) const
{
    const QRect plot = plotRect();
    const ValueRange values = valueRange();
    painter.save();
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    painter.setPen(kEnvelopeColor);
    const std::vector<EnvelopePixel> &columns = pixels();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const EnvelopePixel &pixel = columns[i];
        if (!pixel.hasData)
            continue;
        const int x = plot.left() + static_cast<int>(i);
        // The max gives the top because yOfValue is taken from the plot's top edge; std::max keeps
        // a column with min equal to max one pixel high.
        const int top = plot.top() + static_cast<int>(std::floor(yOfValue(values, plot.height(), pixel.max)));
        const int bottom =
            plot.top() + static_cast<int>(std::floor(yOfValue(values, plot.height(), pixel.min)));
        painter.drawLine(x, top, x, std::max(top, bottom));
    }
    painter.restore();
}

void HistoryView::drawMean(QPainter &painter) const
{
    drawMeanLine(painter, pixels(), QPen(kMeanColor, 1));
}

void HistoryView::drawOverlays(QPainter &painter) const
{
    refreshPixels();
    for (std::size_t i = 0; i < m_overlays.size(); ++i)
        drawMeanLine(painter, m_overlayPixels[i],
                     QPen(m_overlays[i].color, kOverlayWidth, m_overlays[i].style));
}

void HistoryView::drawMeanLine(QPainter &painter, const std::vector<EnvelopePixel> &columns,
                               const QPen &pen) const
{
    const QRect plot = plotRect();
    const ValueRange values = valueRange();
    painter.save();
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    painter.setPen(pen);
    // A gap breaks the line: each run of columns with data is a line of its own.
    QPainterPath path;
    bool inRun = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].hasData) {
            inRun = false;
            continue;
        }
        // Each point sits at the middle of its column.
        const QPointF at(plot.left() + static_cast<double>(i) + 0.5,
                         plot.top() + yOfValue(values, plot.height(), columns[i].mean));
        if (inRun)
            path.lineTo(at);
        else
            path.moveTo(at);
        inRun = true;
    }
    painter.drawPath(path);
    painter.restore();
}

void HistoryView::drawPointer(QPainter &painter) const
{
    if (!m_pointerX)
        return;
    const QRect plot = plotRect();
    painter.setPen(QPen(kPointerColor, 1, Qt::DotLine));
    painter.drawLine(*m_pointerX, plot.top() + 1, *m_pointerX, plot.bottom() - 1);
}

void HistoryView::wheelEvent(QWheelEvent *event)
{
    const QRect plot = plotRect();
    // Each notch multiplies by kZoomStep: 120 gives 0.8, and −120 gives 1.25.
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches == 0.0)
        return;
    // x is clamped to the plot, so the anchor time never falls outside the range.
    const double x = std::clamp<double>(event->position().x() - plot.left(), 0.0, plot.width());
    zoomAround(std::pow(kZoomStep, notches), timeOfX(m_range, plot.width(), x));
    event->accept();
}

void HistoryView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = event->position().toPoint();
    // Dragging is measured from the press point and the range at that moment, so rounding does not
    // add up over many moves.
    m_dragRange = m_range;
    setCursor(Qt::ClosedHandCursor);
}

void HistoryView::mouseMoveEvent(QMouseEvent *event)
{
    const QRect plot = plotRect();
    const QPoint at = event->position().toPoint();
    if (m_dragFrom) {
        const double dx = at.x() - m_dragFrom->x();
        const auto byMs = static_cast<std::int64_t>(
            std::llround(-dx * static_cast<double>(m_dragRange.spanMs()) / plot.width()));
        moveTo(panned(m_dragRange, byMs), true);
    }
    const int column = at.x() - plot.left();
    const std::vector<EnvelopePixel> &columns = pixels();
    // The column must be in the plot and in the cache; the cache can be shorter than the plot is
    // now until it is refreshed.
    if (plot.contains(at) && column >= 0 && column < static_cast<int>(columns.size())) {
        m_pointerX = at.x();
        // The time reported is at the middle of the column.
        Q_EMIT pointed(timeOfX(m_range, plot.width(), column + 0.5),
                       columns[static_cast<std::size_t>(column)]);
    } else {
        m_pointerX.reset();
        Q_EMIT pointed(std::nullopt, {});
    }
    // Repaints so the pointer line moves or disappears.
    update();
}

void HistoryView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // After release, moves only update the pointer.
    m_dragFrom.reset();
    unsetCursor();
}

void HistoryView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_pointerX.reset();
    Q_EMIT pointed(std::nullopt, {});
    update();
}

void HistoryView::keyPressEvent(QKeyEvent *event)
{
    // At the end (following the newest data) zooming keeps the end where it is.
    const std::int64_t middle = m_range.toMs >= dataRange().toMs
                                    ? m_range.toMs
                                    : m_range.fromMs + m_range.spanMs() / 2;
    // The step is truncated to whole milliseconds.
    const auto step = static_cast<std::int64_t>(m_range.spanMs() * kPanShare);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAround(kZoomStep, middle);
        break;
    case Qt::Key_Minus:
        zoomAround(1.0 / kZoomStep, middle);
        break;
    case Qt::Key_Left:
        panBy(-step);
        break;
    case Qt::Key_Right:
        panBy(step);
        break;
    case Qt::Key_Home:
        showStart();
        break;
    case Qt::Key_End:
        showEnd();
        break;
    default:
        // Other keys go to the base class so they can reach the parents.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
