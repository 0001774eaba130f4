/*
 * Adapts an MqttPublisher to the BrokerPublisher interface. Each call is passed on to the one
 * publisher it owns, and the broker's display text and the station are read from that publisher's
 * settings. createMqttPublisher builds one and moves the settings in. The only other state is the
 * sinks: the connections that carry the publisher's log line and its changes to whoever drives the
 * interface.
 */
#include "publish/mqttbrokerpublisher.h"

#include <vector>

namespace {

class MqttBrokerPublisher final : public BrokerPublisher
{
public:
    explicit MqttBrokerPublisher(PublishSettings settings) : m_publisher(std::move(settings)) {}

    // Each call replaces the earlier sinks. Every stored connection is dropped first, so a call
    // with two empty functions detaches the caller completely. The publisher is the context of
    // every connection, so they also end when it is destroyed.
    void setSinks(LogSink log, Changed changed) override
    {
        for (const QMetaObject::Connection &connection : m_sinks)
            QObject::disconnect(connection);
        m_sinks.clear();
        if (log)
            m_sinks.push_back(QObject::connect(&m_publisher, &MqttPublisher::logLine, &m_publisher,
                                               std::move(log)));
        if (!changed)
            return;
        // connectedChanged and droppedSecondsChanged both carry an argument that the sink does not
        // take, so the lambda drops it. The lambda holds its own copy of changed, so it stays
        // valid after this call returns.
        m_sinks.push_back(QObject::connect(&m_publisher, &MqttPublisher::connectedChanged,
                                           &m_publisher, [changed] { changed(); }));
        m_sinks.push_back(QObject::connect(&m_publisher, &MqttPublisher::droppedSecondsChanged,
                                           &m_publisher, [changed] { changed(); }));
    }
    bool start() override { return m_publisher.start(); }
    void publish(const std::vector<Reading> &telegrams) override { m_publisher.publish(telegrams); }
    void publishEvent(const AlarmEvent &event, bool anyRunning) override
    {
        m_publisher.publishEvent(event, anyRunning);
    }
    void setDevice(const QString &port, std::uint32_t baudRate) override
    {
        m_publisher.setDevice(port, baudRate);
    }
    void setClocks(const ClockInfo &clocks) override { m_publisher.setClocks(clocks); }
    void stop() override { m_publisher.stop(); }
    bool isConnected() const override { return m_publisher.isConnected(); }
    std::uint64_t droppedSeconds() const override { return m_publisher.droppedSeconds(); }
    QString brokerDisplay() const override { return m_publisher.settings().broker.display(); }
    QString station() const override { return m_publisher.settings().station; }

private:
    MqttPublisher m_publisher;
    std::vector<QMetaObject::Connection> m_sinks;
};

} // namespace

std::unique_ptr<BrokerPublisher> createMqttPublisher(PublishSettings settings)
{
    return std::make_unique<MqttBrokerPublisher>(std::move(settings));
}
