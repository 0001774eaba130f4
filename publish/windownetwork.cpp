#include "windownetwork.h"

#include "brokerurl.h"
#include "monitor.h"
#include "windowconfig.h"

std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config, QString &why)
{
    WindowNetwork network;
    auto stations = watchStations(config.mqttUrl, config.password, config.caFile, why);
    if (!stations)
        return std::nullopt;
    if (config.publish)
        stations->setOwnStation(config.station);
    monitor.setRemote(std::move(stations));
    if (!config.publish)
        return network;
    PublishSettings settings;
    settings.broker = *parseBrokerUrl(config.mqttUrl, why);
    settings.password = config.password;
    settings.caFile = config.caFile;
    settings.station = config.station;
    settings.discoveryPrefix = config.discoveryPrefix;
    network.publisher =
        std::make_unique<MonitorPublisher>(monitor, createMqttPublisher(std::move(settings)));
    return network;
}
