#pragma once

#include <QColor>
#include <QString>

#include "linkstate.h"
#include "linktexts.h"

// What the status line shows for the state of the link: German texts and the colors.
struct StatusLine
{
    QString text;
    QColor color;
    QString hint; // tooltip: why the port is not open, or why an open one brings nothing
};

inline constexpr QColor kConnectedColor{0, 128, 0};
inline constexpr QColor kDisconnectedColor{255, 0, 0};

// silentSeconds: how long an open link has brought no valid telegram (SilenceWatch); from 1 on the
// hint says so.
StatusLine statusLine(const LinkState &state, int silentSeconds = 0);
