/*
 * Serves renderMetrics output at /metrics through an HttpServer the endpoint owns, taking a fresh
 * snapshot from the function at each request.
 */
#include "publish/metricsendpoint.h"

#include <QHostAddress>

MetricsEndpoint::MetricsEndpoint(Snapshot snapshot, HttpLimits limits, QObject *parent)
    : QObject(parent), m_snapshot(std::move(snapshot)),
      m_server(std::make_unique<HttpServer>(limits))
{
    // The lambda uses this; m_server is declared after m_snapshot, so the server and its route are
    // destroyed first.
    m_server->route(QByteArrayLiteral("/metrics"),
                    [this](const HttpRequest &) { return metricsResponse(m_snapshot()); });
}

HttpResponse metricsResponse(const MetricsSnapshot &snapshot)
{
    // No extra headers and no stream, so the answer is a plain response with a length.
    return HttpResponse{200,
                        QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                        renderMetrics(snapshot),
                        {},
                        {}};
}

MetricsEndpoint::~MetricsEndpoint() = default;

int MetricsEndpoint::listen(const ListenAddress &address)
{
    // A null address would be every interface to QTcpServer; the server refuses it.
    return m_server->listen(QHostAddress(address.host), static_cast<quint16>(address.port));
}
