#include "statuscolor.h"

#include "configfrm.h"

#include <QLabel>

QColor statusColor(const Tconfig &window)
{
    return window.statuslabel->palette().color(QPalette::WindowText);
}
