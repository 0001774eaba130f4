#pragma once

#include <QColor>

class Tconfig;

// The color the window's status line is shown in.
QColor statusColor(const Tconfig &window);
