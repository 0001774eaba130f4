#pragma once

#include "publish/monitorpublisher.h"
#include "publish/remotestations.h"

#include <QString>

#include <memory>
#include <optional>

class Monitor;
struct WindowConfig;

// The window's part in a network of stations: the stations on its broker to view and, unless
// publish=no, its own device published under its name, which its list then leaves out. The
// publisher goes first, as it ends what runs before the stations' client goes.
struct WindowNetwork
{
    std::unique_ptr<RemoteStations> stations;
    std::unique_ptr<MonitorPublisher> publisher; // none with publish=no
};

// The stations become the monitor's remote source; made before the window, which opens the
// start-up port as it is made. Nothing, and the reason in `why`, when the URL or the client does
// not do.
std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config,
                                         QString &why);
