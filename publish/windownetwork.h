#pragma once

#include "acquisition/combinedstationfeed.h"
#include "acquisition/ownstationfeed.h"
#include "publish/brokerstationfeed.h"
#include "publish/monitorpublisher.h"
#include "publish/mqttbrokerpublisher.h"
#include "publish/remotestations.h"
#include "publish/windowgridevents.h"

#include <QString>

#include <memory>
#include <optional>

class Monitor;
struct WindowConfig;

// What the window sets side by side: its own device, under the name it publishes under, and the
// broker's stations, as one feed; and the grid events found among those followed. A window that
// publishes its device computes them and publishes each; one that only views takes them from the
// broker.
struct WindowStations
{
    WindowStations(Monitor &monitor, const Recorder &recorder);

    OwnStationFeed own;
    std::unique_ptr<BrokerStationFeed> broker;
    CombinedStationFeed feed;
    WindowGridEvents gridEvents;
};

// The window's part in a network of stations: unless publish=no, its own device published under
// its name, which the list of the stations on its broker then leaves out.
struct WindowNetwork
{
    std::unique_ptr<MonitorPublisher> publisher; // none with publish=no
    std::unique_ptr<WindowStations> stations;
};

// The stations on the broker become the monitor's remote source, which the monitor keeps; made
// before the window, which opens the start-up port as it is made. Nothing, and the reason in `why`,
// when the URL or the client does not do.
std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config,
                                         QString &why);
