/*
 * Joins a window to a broker's network of stations. It checks the MQTT settings and hands the
 * broker's station list to the monitor as its remote source. It then builds a WindowStations whose
 * combined feed and grid-event watch follow the own device and the broker feed. Only with publish
 * set does it add a MonitorPublisher for the own device. Each failing step sets `why` and returns
 * nothing.
 */
#include "publish/windownetwork.h"

#include "acquisition/monitor.h"
#include "core/windowconfig.h"
#include "publish/publishsettings.h"

WindowStations::WindowStations(Monitor &monitor, const Recorder &recorder)
    : own(monitor), gridEvents(recorder)
{}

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

    auto compared = std::make_unique<WindowStations>(monitor, monitor.recorder());
    compared->broker =
        std::make_unique<BrokerStationFeed>(settings->broker, settings->password, settings->caFile);
    // A broker feed that cannot start drops the whole network, although the remote stations have
    // already gone to the monitor by this point.
    if (!compared->broker->start(why))
        return std::nullopt;
    if (config.publish) {
        compared->own.setName(settings->station);
        compared->broker->setOwnStation(settings->station);
    }
    compared->feed.add(compared->own);
    compared->feed.add(*compared->broker);
    GridEventWatch &watch = compared->gridEvents.watch();
    watch.setLevels(config.alarmLevels);
    watch.setStepThresholdHz(config.stepThresholdHz);
    // Only the own feed is added here; the broker feed reaches the grid events through setBroker
    // just below.
    compared->gridEvents.addFeed(compared->own);
    compared->gridEvents.setBroker(compared->broker.get());
    compared->gridEvents.setComputing(config.publish);
    network.stations = std::move(compared);

    if (!config.publish)
        return network;
    network.publisher =
        std::make_unique<MonitorPublisher>(monitor, createMqttPublisher(std::move(*settings)));
    return network;
}
