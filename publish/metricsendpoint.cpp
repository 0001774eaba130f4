#include "publish/metricsendpoint.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>

MetricsEndpoint::MetricsEndpoint(Snapshot snapshot, QObject *parent)
    : QObject(parent), m_snapshot(std::move(snapshot)), m_server(std::make_unique<QHttpServer>())
{
    m_server->route(QStringLiteral("/metrics"), [this] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   renderMetrics(m_snapshot()));
    });
}

MetricsEndpoint::~MetricsEndpoint() = default;

int MetricsEndpoint::listen(const ListenAddress &address)
{
    return m_server->listen(QHostAddress(address.host), static_cast<quint16>(address.port));
}
