#include "publish/windownetwork.h"

#include "acquisition/monitor.h"
#include "core/windowconfig.h"
#include "publish/publishsettings.h"

std::optional<WindowNetwork> joinNetwork(Monitor &monitor, const WindowConfig &config, QString &why)
{
    auto settings = publishSettingsOf(config.mqtt);
    if (!settings) {
        why = QStringLiteral("kein Broker genannt");
        return std::nullopt;
    }
    WindowNetwork network;
    network.stations =
        watchStations(config.mqtt.url, config.mqtt.password, config.mqtt.caFile, why);
    if (!network.stations)
        return std::nullopt;
    monitor.setRemote(network.stations.get());
    if (!config.publish)
        return network;
    network.stations->setOwnStation(settings->station);
    network.publisher = std::make_unique<MonitorPublisher>(monitor, std::move(*settings));
    return network;
}
