#include "publish/windownetwork.h"

#include "acquisition/monitor.h"
#include "core/windowconfig.h"
#include "publish/brokerurl.h"

std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config, QString &why)
{
    WindowNetwork network;
    network.stations = watchStations(config.mqttUrl, config.password, config.caFile, why);
    if (!network.stations)
        return std::nullopt;
    monitor.setRemote(network.stations.get());
    if (!config.publish)
        return network;
    network.stations->setOwnStation(config.station);
    PublishSettings settings;
    settings.broker = *parseBrokerUrl(config.mqttUrl, why);
    settings.password = config.password;
    settings.caFile = config.caFile;
    settings.station = config.station;
    settings.discoveryPrefix = config.discoveryPrefix;
    network.publisher = std::make_unique<MonitorPublisher>(monitor, std::move(settings));
    return network;
}
