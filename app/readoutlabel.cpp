#include "readoutlabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <memory>

namespace {

// Room a label gives its text before it lays it out, as QLabel measures a size hint.
constexpr int kMeasureExtent = 2000;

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
    m_text = text;
    // The readout keeps its place in a box without a layout; a layout is the only one that asks
    // for the size hint again, and telling the box on every reading would cost an event each time.
    if (parentWidget() && parentWidget()->layout())
        updateGeometry();
    // Painted at once, as QProgressBar paints a new value: a reading arrives once per poll and
    // there is nothing to gather it with, while a deferred paint costs the event loop a second
    // pass after every poll.
    repaint();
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
    const QStaticText &text = laidOut(m_text);
    const QRect area = contentsRect();
    // A label aligns the line's ascent and descent, without the leading below.
    const qreal room = area.height() - QFontMetricsF(font()).height();
    qreal top = area.top();
    if (m_alignment & Qt::AlignBottom)
        top += room;
    else if (m_alignment & Qt::AlignVCenter)
        top += room / 2;

    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(colorGroupOf(*this), QPalette::WindowText));
    painter.drawStaticText(QPointF(area.left(), top), text);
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

const QStaticText &ReadoutLabel::laidOut(const QString &text)
{
    if (const QStaticText *kept = m_laidOut.object(text))
        return *kept;
    auto laid = std::make_unique<QStaticText>(text);
    laid->setTextFormat(Qt::PlainText);
    // Laid out across the whole width with the label's own alignment, the glyphs land on the
    // pixels a QLabel puts them on; centring a narrower layout by hand rounds differently.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), m_alignment) &
                       Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(layoutDirection());
    laid->setTextOption(option);
    laid->setTextWidth(contentsRect().width());
    laid->prepare(QTransform(), font());
    const QStaticText *kept = laid.get();
    m_laidOut.insert(text, laid.release());
    return *kept;
}

void ReadoutLabel::forgetLayouts()
{
    m_laidOut.clear();
}
