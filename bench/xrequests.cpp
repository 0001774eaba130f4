#include "xrequests.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

XRequestCounter::XRequestCounter()
{
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        m_connection = x11->connection();
}

std::optional<long long> XRequestCounter::sentSoFar()
{
    if (!m_connection)
        return std::nullopt;
    // A no-op gets the next sequence number without a round trip; it goes out with the next
    // flush.
    auto *connection = static_cast<xcb_connection_t *>(m_connection);
    const unsigned int sequence = xcb_no_operation(connection).sequence;
    ++m_probes;
    return static_cast<long long>(sequence) - m_probes;
}
