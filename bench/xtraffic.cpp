/*
 * Counts traffic on Qt's X11 connection: requestsSoFar reads the next request sequence number
 * through a no-op request, and a native event filter counts every event Qt receives, both in total
 * and by response type. On another platform no connection is found, no filter is installed, and
 * both counters return nothing.
 */
#include "bench/xtraffic.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

constexpr int kSentBit = 0x80;

} // namespace

XTraffic::XTraffic()
{
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        m_connection = x11->connection();
        qGuiApp->installNativeEventFilter(this);
    }
}

XTraffic::~XTraffic()
{
    if (m_connection)
        qGuiApp->removeNativeEventFilter(this);
}

std::optional<long long> XTraffic::requestsSoFar()
{
    if (!m_connection)
        return std::nullopt;
    // A no-op gets the next sequence number without a round trip; it goes out with the next
    // flush.
    auto *connection = static_cast<xcb_connection_t *>(m_connection);
    const unsigned int sequence = xcb_no_operation(connection).sequence;
    ++m_probes;
    // Each call sends one no-op, so subtracting the calls made so far leaves the requests the rest
    // of the process sent; e.g. a sequence of 101 on the first call gives 100.
    return static_cast<long long>(sequence) - m_probes;
}

std::optional<long long> XTraffic::eventsSoFar() const
{
    if (!m_connection)
        return std::nullopt;
    return m_events;
}

bool XTraffic::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    ++m_events;
    // The top bit marks an event that another client sent with SendEvent; masking it files such
    // events under their plain type.
    ++m_byType[event->response_type & ~kSentBit];
    // Returning false lets Qt handle every event as usual.
    return false;
}
