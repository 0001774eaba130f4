#include "gui/readoutlabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLayout>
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

void ReadoutLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    const QStaticText &text = laidOut(m_text).text;
    QPainter painter(this);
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
            laid->glyphs.append(
                {indexes[i], positions[i], QRect(x0, y0, x1 - x0, y1 - y0) & rect()});
        }
    }
    const LaidOutText *kept = laid.get();
    m_laidOut.insert(text, laid.release());
    return *kept;
}

void ReadoutLabel::forgetLayouts()
{
    m_laidOut.clear();
}
