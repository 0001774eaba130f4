#pragma once

#include <QColor>
#include <QString>

#include "core/linktexts.h"
#include "serial/linkstate.h"

struct PublishingState;
struct RemoteState;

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

// The same for a station on a broker: which station and broker, green while both are there;
// red, with the reason, when the broker or the station is away.
StatusLine remoteStatusLine(const RemoteState &state, int silentSeconds = 0);

// The port list's entry of a station: "keller (Station, MQTT broker:1883)".
QString stationEntry(const QString &station, const RemoteState &state);

// The tooltip's line about the window's own device on a broker: the name and the broker, whether
// it is connected, and the seconds dropped while it was away, if any.
QString publishingHint(const PublishingState &state);
