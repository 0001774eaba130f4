#include "gui/readoutlabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Room a label gives its text before it lays it out, as QLabel measures a size hint.
constexpr int kMeasureExtent = 2000;
// Antialiasing reaches a pixel beyond a glyph's outline; one more for rounding.
constexpr int kGlyphMargin = 2;

QPalette::ColorGroup colorGroupOf(const QWidget &widget)
{
    if (!widget.isEnabled())
        return QPalette::Disabled;
    return widget.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

template<typename T>
void appendBytes(QByteArray &bytes, const T &value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

ReadoutLabel::ReadoutLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{}

void ReadoutLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QRect changed = changedArea(m_text, text);
    m_text = text;
    // The readout keeps its place in a box without a layout; a layout is the only one that asks
    // for the size hint again, and telling the box on every reading would cost an event each time.
    if (parentWidget() && parentWidget()->layout())
        updateGeometry();
    // Painted at the end of the event loop's pass with whatever else changed in it; the xcb
    // benchmark shows no gain from painting at once.
    update(changed);
}

void ReadoutLabel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    forgetLayouts();
    update();
}

QSize ReadoutLabel::sizeHint() const
{
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, kMeasureExtent, kMeasureExtent),
                                                  Qt::AlignLeft | Qt::TextSingleLine, m_text);
    const QMargins margins = contentsMargins();
    return text.size().grownBy(margins);
}

QSize ReadoutLabel::minimumSizeHint() const
{
    return sizeHint();
}

// Filled with one opaque colour, the readout fills its background in its own paint event:
// the fill Qt makes before it costs a painter of its own on every reading.
bool ReadoutLabel::fillsOwnBackground() const
{
    if (!autoFillBackground() || testAttribute(Qt::WA_StyledBackground))
        return false;
    const QBrush background = palette().brush(backgroundRole());
    return background.style() == Qt::SolidPattern && background.isOpaque();
}

void ReadoutLabel::paintEvent(QPaintEvent *event)
{
    const bool filledBefore = !testAttribute(Qt::WA_OpaquePaintEvent);
    const bool fillsItself = fillsOwnBackground();
    if (fillsItself == filledBefore) {
        // From the next paint on; a background that no longer allows it is painted again whole.
        setAttribute(Qt::WA_OpaquePaintEvent, fillsItself);
        if (!fillsItself)
            update();
    }
    QPainter painter(this);
    if (!filledBefore) {
        const QBrush background = palette().brush(backgroundRole());
        for (const QRect &area : event->region())
            painter.fillRect(area, background);
    }
    if (m_text.isEmpty())
        return;
    const LaidOutText &laid = laidOut(m_text);
    const QStaticText &text = laid.text;
    if (drawTiles(painter, laid, event->rect()))
        return;
    painter.setFont(font());
    painter.setPen(palette().color(colorGroupOf(*this), QPalette::WindowText));
    painter.drawStaticText(textTopLeft(), text);
}

QPointF ReadoutLabel::textTopLeft() const
{
    const QRect area = contentsRect();
    // A label aligns the line's ascent and descent, without the leading below.
    const qreal room = area.height() - QFontMetricsF(font()).height();
    qreal top = area.top();
    if (m_alignment & Qt::AlignBottom)
        top += room;
    else if (m_alignment & Qt::AlignVCenter)
        top += room / 2;
    return {static_cast<qreal>(area.left()), top};
}

// Where the two texts' glyphs differ: a glyph drawn in one and not at the same place in the
// other. Everything outside looks the same for both.
QRect ReadoutLabel::changedArea(const QString &before, const QString &after)
{
    if (before.isEmpty() || after.isEmpty())
        return rect();
    const QList<Glyph> old = laidOut(before).glyphs;
    const QList<Glyph> &now = laidOut(after).glyphs;
    QRect changed;
    for (const Glyph &glyph : old)
        if (!now.contains(glyph))
            changed |= glyph.area;
    for (const Glyph &glyph : now)
        if (!old.contains(glyph))
            changed |= glyph.area;
    // Another text with the same glyphs where they are: a font that lacks its characters draws
    // them all alike, so the whole is repainted rather than nothing.
    return changed.isEmpty() ? rect() : changed;
}

// The glyphs as copies of their kept pixels, where that gives what drawing the text gives: the
// background filled before the paint event is one opaque colour a tile can hold, the device is
// the image of the widgets' pixels at their own size, whose format the tiles are kept in, and no
// two glyphs change the same pixel, so each one blends with the background alone.
bool ReadoutLabel::drawTiles(QPainter &painter, const LaidOutText &laid, const QRect &area)
{
    if (!laid.font.isValid() || !fillsOwnBackground())
        return false;
    const QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice()
                                                        : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QBrush background = palette().brush(backgroundRole());
    const auto *image = static_cast<const QImage *>(device);
    // Scaled for a high-density display, a glyph drawn alone lands on other pixels than in the
    // text.
    if (image->devicePixelRatio() != 1 || !painter.worldTransform().isIdentity())
        return false;
    const TileLook look{image->format(),
                        palette().color(colorGroupOf(*this), QPalette::WindowText).rgba(),
                        background.color().rgba()};
    if (look != m_tileLook) {
        m_tiles.clear();
        m_tileLook = look;
    }
    constexpr int kDrawnAtOnce = 32;
    QVarLengthArray<std::pair<QPoint, QImage>, kDrawnAtOnce> drawn;
    for (const Glyph &glyph : laid.glyphs) {
        if (!glyph.ink.intersects(area))
            continue;
        const Tile *tile = tileOf(laid, glyph);
        if (!tile)
            return false;
        const QRect where = placed(*tile, glyph);
        const QImage pixels = tile->pixels; // the neighbours' tiles may push it out of the cache
        for (const Glyph &other : laid.glyphs) {
            if (&other == &glyph || !other.ink.intersects(glyph.ink))
                continue;
            const Tile *near = tileOf(laid, other);
            if (!near || placed(*near, other).intersects(where))
                return false;
        }
        if (!pixels.isNull())
            drawn.append({where.topLeft(), pixels});
    }
    for (const auto &[where, pixels] : drawn)
        painter.drawImage(where, pixels);
    return true;
}

QRect ReadoutLabel::placed(const Tile &tile, const Glyph &glyph)
{
    const QPoint pixel(static_cast<int>(std::floor(glyph.origin.x())),
                       static_cast<int>(std::floor(glyph.origin.y())));
    return QRect(pixel + tile.offset, tile.pixels.size());
}

const ReadoutLabel::Tile *ReadoutLabel::tileOf(const LaidOutText &laid, const Glyph &glyph)
{
    if (const Tile *kept = m_tiles.object(glyph.tile))
        return kept;
    const QPoint pixel(static_cast<int>(std::floor(glyph.origin.x())),
                       static_cast<int>(std::floor(glyph.origin.y())));
    const QRect room = glyph.ink.translated(-pixel);
    QImage drawn(room.size(), m_tileLook.format);
    if (drawn.isNull())
        return nullptr;
    {
        // As the widget is painted: the background's fill, then the glyph where it falls within
        // a pixel.
        QPainter painter(&drawn);
        painter.translate(-room.topLeft());
        painter.fillRect(room, QColor::fromRgba(m_tileLook.background));
        painter.setPen(QColor::fromRgba(m_tileLook.pen));
        QGlyphRun run;
        run.setRawFont(laid.font);
        run.setGlyphIndexes({glyph.index});
        run.setPositions({glyph.origin - pixel});
        painter.drawGlyphRun(QPointF(), run);
    }
    // Only the pixels the glyph changed, so that its neighbours' stay theirs.
    QRect changed;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != m_tileLook.background)
                changed |= QRect(x, y, 1, 1);
    auto tile = std::make_unique<Tile>();
    if (!changed.isEmpty()) {
        tile->pixels = drawn.copy(changed);
        tile->offset = room.topLeft() + changed.topLeft();
    }
    const Tile *kept = tile.get();
    const qsizetype bytes = std::max<qsizetype>(tile->pixels.sizeInBytes(), 1);
    if (!m_tiles.insert(glyph.tile, tile.release(), bytes))
        return nullptr;
    return kept;
}

void ReadoutLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        forgetLayouts();
    QWidget::changeEvent(event);
}

void ReadoutLabel::resizeEvent(QResizeEvent *event)
{
    // The text is aligned within the width it was laid out for.
    forgetLayouts();
    QWidget::resizeEvent(event);
}

const ReadoutLabel::LaidOutText &ReadoutLabel::laidOut(const QString &text)
{
    if (const LaidOutText *kept = m_laidOut.object(text))
        return *kept;
    auto laid = std::make_unique<LaidOutText>();
    // Laid out across the whole width with the label's own alignment, the glyphs land on the
    // pixels a QLabel puts them on; centring a narrower layout by hand rounds differently.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), m_alignment) &
                       Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(layoutDirection());
    const qreal width = contentsRect().width();
    laid->text.setText(text);
    laid->text.setTextFormat(Qt::PlainText);
    laid->text.setTextOption(option);
    laid->text.setTextWidth(width);
    laid->text.prepare(QTransform(), font());

    // The same line as the static text lays out, for where each glyph lands.
    QTextLayout layout(text, font());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF());
    layout.endLayout();
    const QPointF topLeft = textTopLeft();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QRectF ink = raw.boundingRect(indexes[i]).translated(positions[i] + topLeft);
            const qreal left = std::min(ink.left(), positions[i].x() + topLeft.x());
            const qreal right =
                std::max(ink.right(), positions[i].x() + topLeft.x() + advances[i].x());
            const int x0 = static_cast<int>(std::floor(left)) - kGlyphMargin;
            const int x1 = static_cast<int>(std::ceil(right)) + kGlyphMargin;
            // Above and below its ink a glyph leaves the background: a digit that changes
            // repaints, and sends to the display, the rows it covers, not the whole height.
            const int y0 = static_cast<int>(std::floor(ink.top())) - kGlyphMargin;
            const int y1 = static_cast<int>(std::ceil(ink.bottom())) + kGlyphMargin;
            QRect inkArea;
            if (!ink.isEmpty()) {
                const int left0 = static_cast<int>(std::floor(ink.left())) - kGlyphMargin;
                const int right0 = static_cast<int>(std::ceil(ink.right())) + kGlyphMargin;
                // Not cut to the widget: the glyph's pixels serve wherever it stands.
                inkArea = QRect(left0, y0, right0 - left0, y1 - y0);
            }
            const QPointF origin = positions[i] + topLeft;
            QByteArray tile;
            appendBytes(tile, indexes[i]);
            appendBytes(tile, origin.x() - std::floor(origin.x()));
            appendBytes(tile, origin.y() - std::floor(origin.y()));
            laid->glyphs.append({indexes[i], positions[i], QRect(x0, y0, x1 - x0, y1 - y0) & rect(),
                                 inkArea, origin, tile});
        }
    }
    // Kept pixels name their glyph by its index in the one font the text is drawn with.
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() == 1)
        laid->font = runs.front().rawFont();
    const LaidOutText *kept = laid.get();
    m_laidOut.insert(text, laid.release());
    return *kept;
}

void ReadoutLabel::forgetLayouts()
{
    m_laidOut.clear();
    m_tiles.clear();
}
