#include "gui/simscope.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kMsPerHundredth = 10;
// A zero period would sample on every pass of the event loop.
constexpr int kMinInterval = 1;
constexpr int kMaxInterval = std::numeric_limits<int>::max() / kMsPerHundredth;
constexpr qint64 kFullScale = 100;
constexpr qint64 kHalfScale = kFullScale / 2;

constexpr QRgb kBackgroundColor = qRgb(0, 0, 0);
constexpr QRgb kGridColor = qRgb(0, 128, 0);
constexpr QRgb kBaseLineColor = qRgb(255, 0, 0);
constexpr QRgb kTraceColor = qRgb(0, 255, 0);

qint64 floorMod(qint64 value, qint64 modulus)
{
    const qint64 rest = value % modulus;
    return rest < 0 ? rest + modulus : rest;
}

} // namespace

SimScope::SimScope(QWidget *parent) : QWidget(parent)
{
    // The picture covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Coarse, so Qt fires it in the same wakeup as the serial link's poll. A tick may move by a
    // few milliseconds, but the ticks keep their rate, so the time base does not stretch.
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(m_interval * kMsPerHundredth);
    connect(&m_timer, &QTimer::timeout, this, &SimScope::sample);
}

void SimScope::setActive(bool active)
{
    if (active == this->active())
        return;
    if (active)
        m_timer.start();
    else
        m_timer.stop();
}

bool SimScope::active() const
{
    return m_timer.isActive();
}

void SimScope::setInterval(int hundredths)
{
    const int interval = std::clamp(hundredths, kMinInterval, kMaxInterval);
    if (interval == m_interval)
        return;
    m_interval = interval;
    m_timer.setInterval(m_interval * kMsPerHundredth);
}

int SimScope::samplePeriodMs() const
{
    return m_timer.interval();
}

void SimScope::sample()
{
    const qint32 value = m_position;
    ensurePicture();
    m_gridPhase = (m_gridPhase + 1) % kSamplesPerGridLine;
    if (!m_picture.isNull()) {
        scrollPicture();
        drawNewStrip(m_lastSample, value);
        m_shownStale = true;
    }
    m_lastSample = value;
    keepSample();
    // Every pixel moves, as in the picture: the display scrolls what it shows by the same step
    // and only the new strip is painted, with the column its segment starts in (a steep
    // segment's first pixels land there). On X11 the server moves the rest itself instead of
    // being sent the whole chart, which the xcb benchmark shows cheaper without shared-memory
    // images (TavelkornApplication turns them off).
    scroll(-kUpdateTimeSteps, 0);
    update(QRect(width() - kUpdateTimeSteps - 1, 0, kUpdateTimeSteps + 1, height()));
    Q_EMIT sampled();
}

int SimScope::visibleSamples(int width)
{
    return width > 0 ? (width - 1) / kUpdateTimeSteps + 1 : 0;
}

void SimScope::keepSample()
{
    m_history.push_back({QDateTime::currentMSecsSinceEpoch(), m_value});
    forgetHiddenSamples();
}

void SimScope::forgetHiddenSamples()
{
    const auto visible = static_cast<std::size_t>(visibleSamples(width()));
    while (m_history.size() > visible)
        m_history.pop_front();
}

const QImage &SimScope::picture() const
{
    ensurePicture();
    if (m_picture.isNull())
        return m_picture;
    if (m_shownStale) {
        m_shown = m_picture.copy(QRect(QPoint(m_shownLeft, 0), shownSize()));
        m_shownStale = false;
    }
    return m_shown;
}

QSize SimScope::shownSize() const
{
    return m_picture.isNull() ? QSize()
                              : QSize(m_picture.width() - kSpareColumns, m_picture.height());
}

qint64 SimScope::rowOfPosition(qint64 position, int height)
{
    const qint64 scaled = position * height;
    const qint64 rest = floorMod(scaled, kFullScale);
    qint64 rounded = (scaled - rest) / kFullScale;
    if (rest > kHalfScale || (rest == kHalfScale && rounded % 2 != 0))
        ++rounded;
    return height - rounded;
}

QList<int> SimScope::horizontalGridRows(int height)
{
    QList<int> rows;
    const qint64 baseRow = rowOfPosition(kBaseLinePercent, height);
    for (auto row = floorMod(baseRow, kGridSize); row < height; row += kGridSize)
        rows.append(static_cast<int>(row));
    return rows;
}

QList<int> SimScope::verticalGridColumns(int width, int gridPhase)
{
    QList<int> columns;
    // At phase 0 a line sits on the right edge; each sample since has moved it left.
    const qint64 newest =
        static_cast<qint64>(width) - 1 - static_cast<qint64>(gridPhase) * kUpdateTimeSteps;
    for (auto column = floorMod(newest, kGridSize); column < width; column += kGridSize)
        columns.append(static_cast<int>(column));
    return columns;
}

std::optional<QLine> SimScope::clipSegment(qint64 x0, qint64 y0, qint64 x1, qint64 y1,
                                           const QSize &bounds)
{
    if (bounds.isEmpty())
        return std::nullopt;
    // Liang-Barsky against the pixel centres of the image. Doubles hold every row a 32-bit
    // position can give exactly, and the differences cannot overflow.
    const double startX = static_cast<double>(x0);
    const double startY = static_cast<double>(y0);
    const double dx = static_cast<double>(x1) - startX;
    const double dy = static_cast<double>(y1) - startY;
    double enter = 0.0;
    double leave = 1.0;
    const auto keepInside = [&enter, &leave](double towardsEdge, double room) {
        if (towardsEdge == 0.0)
            return room >= 0.0;
        const double t = room / towardsEdge;
        if (towardsEdge < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        return enter <= leave;
    };
    const double right = bounds.width() - 1;
    const double bottom = bounds.height() - 1;
    if (!keepInside(-dx, startX) || !keepInside(dx, right - startX) || !keepInside(-dy, startY) ||
        !keepInside(dy, bottom - startY))
        return std::nullopt;
    const auto pixel = [](double coordinate) {
        return static_cast<int>(std::lround(coordinate));
    };
    return QLine(pixel(startX + enter * dx), pixel(startY + enter * dy), pixel(startX + leave * dx),
                 pixel(startY + leave * dy));
}

void SimScope::paintEvent(QPaintEvent *event)
{
    ensurePicture();
    QPainter painter(this);
    painter.drawImage(event->rect(), m_picture, event->rect().translated(m_shownLeft, 0));
}

void SimScope::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensurePicture();
    forgetHiddenSamples();
}

void SimScope::ensurePicture() const
{
    if (shownSize() == size())
        return;
    m_shownStale = true;
    m_shownLeft = 0;
    if (size().isEmpty()) {
        m_picture = QImage();
        return;
    }
    m_picture = QImage(size() + QSize(kSpareColumns, 0), QImage::Format_RGB32);
    m_picture.fill(kBackgroundColor);
    QPainter painter(&m_picture);
    drawBackground(painter, size(), 0, m_gridPhase);
}

// Moves the shown columns on; the picture's columns move back to the left edge only when the
// spare ones are used up.
void SimScope::scrollPicture()
{
    const QSize shown = shownSize();
    const int shift = std::min(kUpdateTimeSteps, shown.width());
    if (m_shownLeft + shift + shown.width() > m_picture.width()) {
        const auto kept = static_cast<size_t>(shown.width()) * sizeof(QRgb);
        for (int row = 0; row < m_picture.height(); ++row) {
            auto *line = reinterpret_cast<QRgb *>(m_picture.scanLine(row));
            std::memmove(line, line + m_shownLeft, kept);
        }
        m_shownLeft = 0;
    }
    m_shownLeft += shift;
}

void SimScope::drawNewStrip(qint32 from, qint32 to)
{
    const QSize shown = shownSize();
    QPainter painter(&m_picture);
    painter.translate(m_shownLeft, 0);
    const int firstNewColumn = std::max(0, shown.width() - kUpdateTimeSteps);
    drawBackground(painter, shown, firstNewColumn, m_gridPhase);
    drawTrace(painter, shown, from, to);
}

void SimScope::drawBackground(QPainter &painter, const QSize &size, int firstColumn, int gridPhase)
{
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    painter.fillRect(QRect(QPoint(firstColumn, 0), QPoint(right, bottom)),
                     QColor(kBackgroundColor));

    painter.setPen(QColor(kGridColor));
    for (const int row : horizontalGridRows(size.height()))
        painter.drawLine(firstColumn, row, right, row);
    for (const int column : verticalGridColumns(size.width(), gridPhase))
        if (column >= firstColumn)
            painter.drawLine(column, 0, column, bottom);

    const qint64 baseRow = rowOfPosition(kBaseLinePercent, size.height());
    if (baseRow <= bottom) {
        painter.setPen(QColor(kBaseLineColor));
        painter.drawLine(firstColumn, static_cast<int>(baseRow), right, static_cast<int>(baseRow));
    }
}

void SimScope::drawTrace(QPainter &painter, const QSize &size, qint32 from, qint32 to)
{
    const qint64 newest = size.width() - 1;
    const auto segment = clipSegment(newest - kUpdateTimeSteps, rowOfPosition(from, size.height()),
                                     newest, rowOfPosition(to, size.height()), size);
    if (segment) {
        painter.setPen(QColor(kTraceColor));
        painter.drawLine(*segment);
    }
}
