// The module the station loads for its network side (stationnetwork.h): the MQTT publisher and
// the /metrics endpoint behind the station's interfaces.

#include "station/stationnetwork.h"

#include "core/config-tavelkorn.h"
#if TAVELKORN_HAVE_MQTT
#include "publish/mqttpublisher.h"
#endif
#if TAVELKORN_HAVE_METRICS
#include "publish/metricsendpoint.h"
#endif

#include <QObject>

namespace {

#if TAVELKORN_HAVE_MQTT
class ModulePublisher final : public StationPublisher
{
public:
    ModulePublisher(PublishSettings settings, StationLogSink log)
        : m_publisher(std::move(settings)), m_log(std::move(log))
    {
        QObject::connect(&m_publisher, &MqttPublisher::logLine, &m_publisher,
                         [this](const QString &line) { m_log(line); });
    }

    bool start() override { return m_publisher.start(); }
    void publish(const std::vector<Reading> &telegrams) override { m_publisher.publish(telegrams); }
    void publishEvent(const AlarmEvent &event) override { m_publisher.publishEvent(event); }
    void stop() override { m_publisher.stop(); }
    bool isConnected() const override { return m_publisher.isConnected(); }
    std::uint64_t droppedSeconds() const override { return m_publisher.droppedSeconds(); }

private:
    MqttPublisher m_publisher;
    StationLogSink m_log;
};
#endif

#if TAVELKORN_HAVE_METRICS
class ModuleMetricsServer final : public StationMetricsServer
{
public:
    explicit ModuleMetricsServer(StationNetwork::Snapshot snapshot)
        : m_endpoint(std::move(snapshot))
    {}

    int listen(const ListenAddress &address) override { return m_endpoint.listen(address); }

private:
    MetricsEndpoint m_endpoint;
};
#endif

} // namespace

class NetworkModule : public QObject, public StationNetwork
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TAVELKORN_STATION_NETWORK_IID)
    Q_INTERFACES(StationNetwork)

public:
    std::unique_ptr<StationPublisher> createPublisher(PublishSettings settings,
                                                      StationLogSink log) override
    {
#if TAVELKORN_HAVE_MQTT
        return std::make_unique<ModulePublisher>(std::move(settings), std::move(log));
#else
        Q_UNUSED(settings);
        Q_UNUSED(log);
        return nullptr;
#endif
    }

    std::unique_ptr<StationMetricsServer> createMetricsServer(Snapshot snapshot) override
    {
#if TAVELKORN_HAVE_METRICS
        return std::make_unique<ModuleMetricsServer>(std::move(snapshot));
#else
        Q_UNUSED(snapshot);
        return nullptr;
#endif
    }
};

#include "networkmodule.moc"
