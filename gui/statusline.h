#pragma once

#include <QColor>
#include <QString>

#include "core/statustext.h"

class QLabel;
struct LinkState;
struct RemoteState;

// The status line as the window shows it: the texts of core/statustext.h in green or red.
struct StatusLine
{
    QString text;
    QColor color;
    QString hint; // tooltip: why the port is not open, or why an open one brings nothing
};

inline constexpr QColor kConnectedColor{0, 128, 0};
inline constexpr QColor kDisconnectedColor{255, 0, 0};

StatusLine coloured(const StatusText &status);

// The link's line (linkStatusText) and a station's (remoteStatusText), coloured.
StatusLine statusLine(const LinkState &state, int silentSeconds = 0);
StatusLine remoteStatusLine(const RemoteState &state, int silentSeconds = 0);

// The line in the label, in its colour, the reason as its tooltip and its accessible description.
void showStatusLine(QLabel &label, const StatusLine &status);
