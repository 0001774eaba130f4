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

void ReadoutLabel::paintEvent(QPaintEvent *event)
{
    if (m_text.isEmpty())
        return;
    const LaidOutText &laid = laidOut(m_text);
    const QStaticText &text = laid.text;
    QPainter painter(this);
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

// The glyphs as copies of their kept pixels, where those are the same as drawing the text: the
// background filled before the paint event is one opaque colour a tile can hold, and the tile's
// pixels land on whole pixels of the device, whose format they are kept in.
bool ReadoutLabel::drawTiles(QPainter &painter, const LaidOutText &laid, const QRect &area)
{
    if (!autoFillBackground() || testAttribute(Qt::WA_StyledBackground))
        return false;
    const QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice()
                                                        : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QBrush background = palette().brush(backgroundRole());
    if (background.style() != Qt::SolidPattern || !background.isOpaque())
        return false;
    const auto *image = static_cast<const QImage *>(device);
    const qreal ratio = image->devicePixelRatio();
    if (ratio != std::floor(ratio) || !painter.worldTransform().isIdentity())
        return false;
    const TileLook look{image->format(), ratio,
                        palette().color(colorGroupOf(*this), QPalette::WindowText).rgba(),
                        background.color().rgba()};
    if (look != m_tileLook) {
        m_tiles.clear();
        m_tileLook = look;
    }
    for (const Glyph &glyph : laid.glyphs) {
        if (!glyph.ink.intersects(area))
            continue;
        const QImage *tile = tileOf(laid, glyph);
        if (!tile)
            return false;
        painter.drawImage(glyph.ink.topLeft(), *tile);
    }
    return true;
}

const QImage *ReadoutLabel::tileOf(const LaidOutText &laid, const Glyph &glyph)
{
    if (const QImage *kept = m_tiles.object(glyph.tile))
        return kept;
    const qreal ratio = m_tileLook.devicePixelRatio;
    auto tile = std::make_unique<QImage>(glyph.ink.size() * ratio, m_tileLook.format);
    if (tile->isNull())
        return nullptr;
    tile->setDevicePixelRatio(ratio);
    {
        // As the widget is painted: the background's fill, then the whole text, here cut to the
        // tile, so that every glyph reaching into it is drawn as on the widget.
        QPainter painter(tile.get());
        painter.translate(-glyph.ink.topLeft());
        painter.fillRect(glyph.ink, QColor::fromRgba(m_tileLook.background));
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(m_tileLook.pen));
        painter.drawStaticText(textTopLeft(), laid.text);
    }
    const QImage *kept = tile.get();
    const qsizetype bytes = tile->sizeInBytes();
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
                inkArea = QRect(left0, y0, right0 - left0, y1 - y0) & rect();
            }
            laid->glyphs.append({indexes[i], positions[i], QRect(x0, y0, x1 - x0, y1 - y0) & rect(),
                                 inkArea, {}});
        }
    }
    // A tile's pixels are those of every glyph whose ink may reach into it, and of none other.
    for (Glyph &glyph : laid->glyphs) {
        if (glyph.ink.isEmpty())
            continue;
        appendBytes(glyph.tile, glyph.ink);
        for (const Glyph &other : std::as_const(laid->glyphs))
            if (other.ink.intersects(glyph.ink)) {
                appendBytes(glyph.tile, other.index);
                appendBytes(glyph.tile, other.position.x());
                appendBytes(glyph.tile, other.position.y());
            }
    }
    const LaidOutText *kept = laid.get();
    m_laidOut.insert(text, laid.release());
    return *kept;
}

void ReadoutLabel::forgetLayouts()
{
    m_laidOut.clear();
    m_tiles.clear();
}
