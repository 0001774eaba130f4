#pragma once

#include <QAbstractNativeEventFilter>

#include <map>
#include <optional>

// The traffic between this process and the X server: requests sent so far, read from the
// connection's sequence numbers (every flush of a window to the display is one or more of
// them), and the events that came back, by type. Nothing on a platform without an X connection.
class XTraffic : public QAbstractNativeEventFilter
{
public:
    XTraffic();
    ~XTraffic() override;

    bool available() const { return m_connection != nullptr; }
    std::optional<long long> requestsSoFar();
    std::optional<long long> eventsSoFar() const;
    // Events received so far by their type (the response type without the "sent" bit).
    const std::map<int, long long> &eventsByType() const { return m_byType; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void *m_connection = nullptr;
    long long m_probes = 0; // the requests the counter itself sent
    long long m_events = 0;
    std::map<int, long long> m_byType;
};
