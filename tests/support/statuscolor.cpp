/*
 * Reads the WindowText color of the window's status label.
 */
#include "tests/support/statuscolor.h"

#include "gui/configfrm.h"

#include <QLabel>

QColor statusColor(const Tconfig &window)
{
    return window.statuslabel->palette().color(QPalette::WindowText);
}
