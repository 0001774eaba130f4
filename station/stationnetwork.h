#pragma once

#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>

#include "publish/brokerpublisher.h"
#include "publish/databasepublisher.h"
#include "publish/metrics.h"
#include "publish/mqttpublisher.h"
#include "publish/websource.h"

struct Reading;

// The station's network side: publishing to a broker, writing to a database, the /metrics
// endpoint and the page. It lives
// in a module of its own that the station loads only when one of them is asked for, so a station
// that only records maps none of libmosquitto, OpenSSL and Qt Network. Only
// plain values and these interfaces cross the boundary: no signal, no QObject of either side.

class StationMetricsServer
{
public:
    virtual ~StationMetricsServer() = default;

    // The port listened on, or 0 when it cannot listen there.
    virtual int listen(const ListenAddress &address) = 0;
};

// The live page and its API; /metrics too when both are asked for on one address.
class StationWebServer
{
public:
    virtual ~StationWebServer() = default;

    virtual void addMetrics(std::function<MetricsSnapshot()> snapshot) = 0;
    virtual int listen(const ListenAddress &address) = 0;
    // A poll's telegrams, for the streams that asked for them.
    virtual void telegrams(const std::vector<Reading> &telegrams) = 0;
};

class StationNetwork
{
public:
    using Snapshot = std::function<MetricsSnapshot()>;

    virtual ~StationNetwork() = default;

    // Nothing when the module was built without the part. It is driven on the station's
    // thread, by the same monitor's publisher as the window's.
    virtual std::unique_ptr<BrokerPublisher> createPublisher(PublishSettings settings) = 0;
    virtual std::unique_ptr<StationMetricsServer> createMetricsServer(Snapshot snapshot) = 0;
    virtual std::unique_ptr<StationWebServer> createWebServer(WebSource source) = 0;
    virtual std::unique_ptr<DatabasePublisher> createDatabasePublisher(TsdbSettings settings) = 0;
};

#define TAVELKORN_STATION_NETWORK_IID "io.github.tavelkorn.StationNetwork/3"
Q_DECLARE_INTERFACE(StationNetwork, TAVELKORN_STATION_NETWORK_IID)
