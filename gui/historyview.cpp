#include "gui/historyview.h"

#include "history/eventspans.h"
#include "history/history.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr QColor kBackground{255, 255, 255};
constexpr QColor kGridColor{225, 225, 225};
constexpr QColor kAxisTextColor{60, 60, 60};
constexpr QColor kMajorGridColor{170, 170, 170};
constexpr QColor kNominalColor{0, 128, 0};
constexpr QColor kBandColor{200, 0, 0};
constexpr QColor kEnvelopeColor{150, 180, 230};
constexpr QColor kMeanColor{0, 40, 140};
constexpr QColor kEventColor{255, 200, 200};
constexpr QColor kPointerColor{120, 120, 120};
constexpr int kTickLength = 4;
constexpr int kLabelGap = 4;
constexpr double kWheelNotch = 120.0;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 200;

} // namespace

HistoryView::HistoryView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryView::setHistory(const History *history)
{
    m_history = history;
    historyChanged();
}

void HistoryView::historyChanged()
{
    m_pixelsStale = true;
    update();
}

void HistoryView::setRange(const TimeRange &range)
{
    moveTo(range, false);
}

TimeRange HistoryView::dataRange() const
{
    if (!m_history || m_history->empty())
        return {};
    const std::int64_t toMs = m_history->keptToMs(Resolution::Second);
    // The minutes reach further back; a history that was fed only seconds has them too.
    const std::int64_t fromMs = std::min(m_history->firstDataMs(Resolution::Minute),
                                         m_history->firstDataMs(Resolution::Second));
    return {fromMs, toMs};
}

Resolution HistoryView::resolution() const
{
    if (m_history && !m_history->empty() &&
        m_range.fromMs >= m_history->keptFromMs(Resolution::Second))
        return Resolution::Second;
    return Resolution::Minute;
}

void HistoryView::setNominalHz(double nominalHz)
{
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
    return m_holdBand ? bandValueRange(m_nominalHz) : fittedValueRange(pixels(), m_nominalHz);
}

QImage HistoryView::picture()
{
    return grab().toImage();
}

void HistoryView::refreshPixels() const
{
    const int width = plotRect().width();
    if (!m_pixelsStale && m_pixelsRange == m_range && m_pixelsWidth == width)
        return;
    m_pixels = m_history ? m_history->envelope(resolution(), m_range.fromMs, m_range.toMs, width)
                         : std::vector<EnvelopePixel>(static_cast<std::size_t>(std::max(0, width)));
    m_pixelsRange = m_range;
    m_pixelsWidth = width;
    m_pixelsStale = false;
}

void HistoryView::moveTo(const TimeRange &range, bool byUser)
{
    const TimeRange data = dataRange();
    const TimeRange kept =
        data.spanMs() > 0 ? keptInside(range, data.fromMs, data.toMs) : range;
    if (kept == m_range)
        return;
    m_range = kept;
    update();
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
    moveTo({data.fromMs, data.fromMs + m_range.spanMs()}, true);
}

void HistoryView::showEnd()
{
    const TimeRange data = dataRange();
    moveTo({data.toMs - m_range.spanMs(), data.toMs}, true);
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
    drawPointer(painter);
}

void HistoryView::drawBackground(QPainter &painter) const
{
    painter.fillRect(rect(), palette().window());
    painter.fillRect(plotRect(), kBackground);
}

void HistoryView::drawEvents(QPainter &painter) const
{
    const QRect plot = plotRect();
    const std::int64_t openEndMs = m_history ? m_history->keptToMs(Resolution::Second) : 0;
    for (const EventSpan &span : eventSpans(m_events, openEndMs)) {
        if (span.endMs < m_range.fromMs || span.startMs >= m_range.toMs)
            continue;
        const double left = std::max(0.0, xOfTime(m_range, plot.width(), span.startMs));
        const double right =
            std::min<double>(plot.width(), xOfTime(m_range, plot.width(), span.endMs));
        // At least a pixel, so a short event is seen at any zoom.
        painter.fillRect(QRectF(plot.left() + left, plot.top(), std::max(1.0, right - left),
                                plot.height()),
                         kEventColor);
    }
}

void HistoryView::drawGrid(QPainter &painter) const
{
    const QRect plot = plotRect();
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(kAxisTextColor);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    for (const TimeTick &tick : timeTicks(m_range, plot.width(), QTimeZone::systemTimeZone())) {
        const int x = plot.left() + static_cast<int>(xOfTime(m_range, plot.width(), tick.timeMs));
        painter.setPen(tick.major ? kMajorGridColor : kGridColor);
        painter.drawLine(x, plot.top() + 1, x, plot.bottom() - 1);
        painter.setPen(kAxisTextColor);
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + kTickLength);
        const int textWidth = metrics.horizontalAdvance(tick.label);
        painter.drawText(x - textWidth / 2, plot.bottom() + kTickLength + metrics.ascent(),
                         tick.label);
    }
    const ValueRange values = valueRange();
    for (const ValueTick &tick : valueTicks(values, plot.height(), QLocale())) {
        const int y = plot.top() + static_cast<int>(yOfValue(values, plot.height(), tick.hz));
        painter.setPen(kGridColor);
        painter.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        painter.setPen(kAxisTextColor);
        painter.drawLine(plot.left() - kTickLength, y, plot.left(), y);
        const int textWidth = metrics.horizontalAdvance(tick.label);
        painter.drawText(plot.left() - kTickLength - kLabelGap - textWidth,
                         y + metrics.ascent() / 2, tick.label);
    }
}

void HistoryView::drawBandLines(QPainter &painter) const
{
    const QRect plot = plotRect();
    const ValueRange values = valueRange();
    const auto line = [&](double hz, const QPen &pen) {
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
        const int top = plot.top() + static_cast<int>(std::floor(yOfValue(values, plot.height(), pixel.max)));
        const int bottom =
            plot.top() + static_cast<int>(std::floor(yOfValue(values, plot.height(), pixel.min)));
        painter.drawLine(x, top, x, std::max(top, bottom));
    }
    painter.restore();
}

void HistoryView::drawMean(QPainter &painter) const
{
    const QRect plot = plotRect();
    const ValueRange values = valueRange();
    painter.save();
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(kMeanColor, 1));
    // A gap breaks the line: each run of columns with data is a line of its own.
    QPainterPath path;
    bool inRun = false;
    const std::vector<EnvelopePixel> &columns = pixels();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].hasData) {
            inRun = false;
            continue;
        }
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
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches == 0.0)
        return;
    const double x = std::clamp<double>(event->position().x() - plot.left(), 0.0, plot.width());
    zoomAround(std::pow(kZoomStep, notches), timeOfX(m_range, plot.width(), x));
    event->accept();
}

void HistoryView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = event->position().toPoint();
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
    if (plot.contains(at) && column >= 0 && column < static_cast<int>(columns.size())) {
        m_pointerX = at.x();
        Q_EMIT pointed(timeOfX(m_range, plot.width(), column + 0.5),
                       columns[static_cast<std::size_t>(column)]);
    } else {
        m_pointerX.reset();
        Q_EMIT pointed(std::nullopt, {});
    }
    update();
}

void HistoryView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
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
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
