// The module the station loads for its network side (stationnetwork.h): the MQTT publisher, the
// database's writer, the /metrics endpoint and the live page behind the station's interfaces.

#include "station/stationnetwork.h"

#include "core/config-tavelkorn.h"
#if TAVELKORN_HAVE_MQTT
#include "publish/mqttbrokerpublisher.h"
#endif
#if TAVELKORN_HAVE_METRICS
#include "publish/metricsendpoint.h"
#include "publish/tsdbpublisher.h"
#include "publish/webpage.h"
#endif

#include <QObject>

namespace {

#if TAVELKORN_HAVE_METRICS
// Puts a MetricsEndpoint behind the StationMetricsServer interface, so the station only deals with
// stationnetwork.h types. The snapshot function is handed to the endpoint unchanged.
class ModuleMetricsServer final : public StationMetricsServer
{
public:
    explicit ModuleMetricsServer(StationNetwork::Snapshot snapshot)
        : m_endpoint(std::move(snapshot))
    {}

    // Passes on whatever the endpoint's listen returns; the station takes 0 to mean the address
    // could not be bound.
    int listen(const ListenAddress &address) override { return m_endpoint.listen(address); }

private:
    MetricsEndpoint m_endpoint;
};

class ModuleWebServer final : public StationWebServer
{
public:
    explicit ModuleWebServer(WebSource source) : m_page(std::move(source)) {}

    // Serves /metrics on the page's own server, for when page and metrics share one address. The
    // lambda owns its copy of the snapshot function and calls it for every request, so each
    // response reflects the station at that moment.
    void addMetrics(StationNetwork::Snapshot snapshot) override
    {
        m_page.server().route(QByteArrayLiteral("/metrics"),
                              [snapshot = std::move(snapshot)](const HttpRequest &) {
                                  return metricsResponse(snapshot());
                              });
    }
    int listen(const ListenAddress &address) override { return m_page.listen(address); }
    void telegrams(const std::vector<Reading> &telegrams) override { m_page.telegrams(telegrams); }

private:
    WebPage m_page;
};
#endif

} // namespace

// The plugin's root object. Q_PLUGIN_METADATA and Q_INTERFACES let QPluginLoader::instance()
// create it and let qobject_cast reach StationNetwork. Each factory returns nullptr when its
// feature was built out, and the station then stops with its failure code.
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

    std::unique_ptr<StationWebServer> createWebServer(WebSource source) override
    {
#if TAVELKORN_HAVE_METRICS
        return std::make_unique<ModuleWebServer>(std::move(source));
#else
        Q_UNUSED(source);
        return nullptr;
#endif
    }

    // Database writing depends on the same build switch as metrics and the page, not on the MQTT
    // one.
    std::unique_ptr<DatabasePublisher> createDatabasePublisher(TsdbSettings settings) override
    {
#if TAVELKORN_HAVE_METRICS
        return createTsdbPublisher(std::move(settings));
#else
        Q_UNUSED(settings);
        return nullptr;
#endif
    }
};

#include "networkmodule.moc"
