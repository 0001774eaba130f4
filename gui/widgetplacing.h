#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

// How the classic window places and labels its controls: pixel fonts of the families it asks
// for, fixed positions and sizes, accessible names.

QFont pixelFont(const QStringList &families, int pixels, bool bold);
// "MS Sans Serif" where it exists; Liberation Sans has Arial's metrics.
QFont sansFont(int pixels, bool bold = false);
QFont arialFont(int pixels, bool bold);

void setTextColor(QWidget *widget, const QColor &color);
void describe(QWidget *widget, const QString &name, const QString &description = {});
// A top-level window in the middle of the primary screen, its frame included.
void centreOnScreen(QWidget &window);

// The widget named, at its place, of its size (its own size hint when none is given).
template <typename W> W *place(W *widget, const char *name, QPoint at, QSize size = {})
{
    widget->setObjectName(QLatin1String(name));
    widget->move(at);
    if (size.isValid())
        widget->setFixedSize(size);
    else
        widget->adjustSize();
    return widget;
}
