#pragma once

#include "publish/monitorpublisher.h"
#include "publish/mqttbrokerpublisher.h"
#include "publish/remotestations.h"

#include <QString>

#include <memory>
#include <optional>

class Monitor;
struct WindowConfig;

// The window's part in a network of stations: unless publish=no, its own device published under
// its name, which the list of the stations on its broker then leaves out.
struct WindowNetwork
{
    std::unique_ptr<MonitorPublisher> publisher; // none with publish=no
};

// The stations on the broker become the monitor's remote source, which the monitor keeps; made
// before the window, which opens the start-up port as it is made. Nothing, and the reason in `why`,
// when the URL or the client does not do.
std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config,
                                         QString &why);
