/*
 * Helpers for the window's look: fonts are built from an ordered family list at a fixed pixel
 * size, text colour goes through the widget's palette, and a window is centred by its frame on the
 * primary screen.
 */
#include "gui/widgetplacing.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>

QFont pixelFont(const QStringList &families, int pixels, bool bold)
{
    QFont font;
    // Qt tries the families in this order and uses the first one it finds.
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont sansFont(int pixels, bool bold)
{
    return pixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")},
                     pixels, bold);
}

QFont arialFont(int pixels, bool bold)
{
    return pixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, pixels, bold);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Works on a copy of the palette and changes only WindowText, so the widget's other roles stay
    // as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void describe(QWidget *widget, const QString &name, const QString &description)
{
    widget->setAccessibleName(name);
    // An empty description leaves any description set earlier.
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window stays where it is.
    if (!screen)
        return;
    const QSize outer = window.frameGeometry().size();
    const QRect area = screen->geometry();
    // The max with 0 keeps a window wider or taller than the screen at its top-left corner: a
    // 2000-pixel frame on a 1920-pixel screen gets offset 0, not -40.
    window.move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                area.y() + std::max(0, (area.height() - outer.height()) / 2));
}
