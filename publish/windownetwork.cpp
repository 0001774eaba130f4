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
    auto stations = watchStations(config.mqtt.url, config.mqtt.password, config.mqtt.caFile, why);
    if (!stations)
        return std::nullopt;
    if (config.publish)
        stations->setOwnStation(settings->station);
    monitor.setRemote(std::move(stations));
    if (!config.publish)
        return network;
    network.publisher =
        std::make_unique<MonitorPublisher>(monitor, createMqttPublisher(std::move(*settings)));
    return network;
}
