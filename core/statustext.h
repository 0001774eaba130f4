#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "acquisition/hostclock.h"
#include "acquisition/publishing.h"

struct AlarmLevel;
struct LinkState;
struct RemoteState;
struct AlarmEvent;

// What the status line says about the source a window shows, in German: the line itself, whether
// the source delivers (the window colours it green, else red), and the tooltip's reason.
struct StatusText
{
    QString text;
    bool connected = false;
    QString hint; // why the port is not open, or why an open one brings nothing
};

// silentSeconds: how long an open link has brought no valid telegram (SilenceWatch); from 1 on the
// hint says so.
StatusText linkStatusText(const LinkState &state, int silentSeconds = 0);

// The same for a station on a broker: which station and broker, delivering while both are there;
// the reason when the broker or the station is away.
StatusText remoteStatusText(const RemoteState &state, int silentSeconds = 0);

// The port list's entry of a station: "keller (Station, MQTT broker:1883)".
QString stationEntry(const QString &station, const RemoteState &state);

// The tooltip's line about the window's own device on a broker: the name and the broker, whether
// it is connected, and the seconds dropped while it was away, if any.
QString publishingHint(const PublishingState &state);

// The whole status line of a window: its source's line, and in the tooltip why the port list
// could not be read, the source's reason, the window's own publishing (when it publishes) and
// the events that run, numbers in the user's locale.
struct StatusParts
{
    StatusText source;
    QString inventoryHint;
    std::optional<PublishingState> publishing; // none or inactive: not publishing
    const std::vector<AlarmEvent> *events = nullptr;
    const std::vector<AlarmLevel> *levels = nullptr;
    // The clocks of the window's own device while its link is open: the meter's rate and the
    // host clock's state, once either is known.
    bool showClocks = false;
    std::optional<double> meterPpm;
    std::optional<HostClockState> hostClock;
};
StatusText composeStatus(const StatusParts &parts);
