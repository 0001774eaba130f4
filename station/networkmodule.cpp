// The module the station loads for its network side (stationnetwork.h): the MQTT publisher and
// the /metrics endpoint behind the station's interfaces.

#include "station/stationnetwork.h"

#include "core/config-tavelkorn.h"
#if TAVELKORN_HAVE_MQTT
#include "publish/mqttbrokerpublisher.h"
#endif
#if TAVELKORN_HAVE_METRICS
#include "publish/metricsendpoint.h"
#endif

#include <QObject>

namespace {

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
    std::unique_ptr<BrokerPublisher> createPublisher(PublishSettings settings) override
    {
#if TAVELKORN_HAVE_MQTT
        return createMqttPublisher(std::move(settings));
#else
        Q_UNUSED(settings);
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
