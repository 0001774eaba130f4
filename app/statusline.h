#pragma once

#include <QColor>
#include <QString>

#include "linkstate.h"

// What the status line shows for the state of the link: German texts and the colors.
struct StatusLine
{
    QString text;
    QColor color;
    QString hint; // tooltip: why the port is not open, empty when it is
};

inline constexpr QColor kConnectedColor{0, 128, 0};
inline constexpr QColor kDisconnectedColor{255, 0, 0};

StatusLine statusLine(const LinkState &state);
// Why a port did not open, in words for the user.
QString openErrorHint(OpenError error);
