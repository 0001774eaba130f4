#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "publish/httpserver.h"
#include "publish/metrics.h"

// The answer to a scrape, for a server that serves /metrics beside other routes.
HttpResponse metricsResponse(const MetricsSnapshot &snapshot);

// /metrics over HTTP, on the address it is given only and within the server's limits; what it
// serves comes from the snapshot function at each scrape.
class MetricsEndpoint : public QObject
{
    Q_OBJECT

public:
    using Snapshot = std::function<MetricsSnapshot()>;

    explicit MetricsEndpoint(Snapshot snapshot, HttpLimits limits = {}, QObject *parent = nullptr);
    ~MetricsEndpoint() override;

    // The port listened on (useful when 0 was asked for), or 0 when it cannot listen there.
    int listen(const ListenAddress &address);

private:
    Snapshot m_snapshot;
    std::unique_ptr<HttpServer> m_server;
};
