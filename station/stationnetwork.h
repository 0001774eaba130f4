#pragma once

#include <QString>
#include <QtPlugin>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "history/alarmdetector.h"
#include "measurement/reading.h"
#include "publish/metrics.h"
#include "publish/mqttpublisher.h"

// The station's network side: publishing to a broker and the /metrics endpoint. It lives in a
// module of its own that the station loads only when one of them is asked for, so a station
// that only records maps none of libmosquitto, OpenSSL and Qt Network. Only
// plain values and these interfaces cross the boundary: no signal, no QObject of either side.

using StationLogSink = std::function<void(const QString &line)>;

// A publisher as the station drives it, on the station's thread.
class StationPublisher
{
public:
    virtual ~StationPublisher() = default;

    // False, with the reason logged, when the client cannot even be set up.
    virtual bool start() = 0;
    virtual void publish(const std::vector<Reading> &telegrams) = 0;
    virtual void publishEvent(const AlarmEvent &event) = 0;
    // Says offline, waits briefly for it to go out, disconnects.
    virtual void stop() = 0;
    virtual bool isConnected() const = 0;
    virtual std::uint64_t droppedSeconds() const = 0;
};

class StationMetricsServer
{
public:
    virtual ~StationMetricsServer() = default;

    // The port listened on, or 0 when it cannot listen there.
    virtual int listen(const ListenAddress &address) = 0;
};

class StationNetwork
{
public:
    using Snapshot = std::function<MetricsSnapshot()>;

    virtual ~StationNetwork() = default;

    // Nothing when the module was built without the part.
    virtual std::unique_ptr<StationPublisher> createPublisher(PublishSettings settings,
                                                              StationLogSink log) = 0;
    virtual std::unique_ptr<StationMetricsServer> createMetricsServer(Snapshot snapshot) = 0;
};

#define TAVELKORN_STATION_NETWORK_IID "io.github.tavelkorn.StationNetwork/1"
Q_DECLARE_INTERFACE(StationNetwork, TAVELKORN_STATION_NETWORK_IID)
