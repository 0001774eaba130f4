#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <vector>

#include "core/brokerurl.h"
#include "history/alarmdetector.h"
#include "measurement/frequencystats.h"
#include "measurement/reading.h"
#include "publish/mqttconnection.h"
#include "publish/payloads.h"
#include "publish/publishsettings.h"

#include <memory>

// Publishes a station's readings to an MQTT broker through an MqttConnection, whose own thread
// does all network work: publish() only hands messages over and never waits. Topics under
// <prefix>/<station>/: telegrams (every poll), frequency (every second), status (retained
// online/offline, offline also as the last will), info (retained). While the broker is away it
// is looked for again after 1 s, doubling to 60 s; the seconds' messages of up to
// kMaxWaitingSeconds wait and go out in order, older ones are dropped and counted. Events go to
// event as they start and end (up to kMaxWaitingEvents wait for the broker), the last of them
// also retained to last_event, and the retained problem says ON while any runs: Home
// Assistant's binary sensor beside the frequency, whose attributes are the last event.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxWaitingSeconds = 600;
    static constexpr int kKeepAliveSeconds = MqttConnection::kKeepAliveSeconds;
    static constexpr unsigned kFirstRetrySeconds = MqttConnection::kFirstRetrySeconds;
    static constexpr unsigned kLastRetrySeconds = MqttConnection::kLastRetrySeconds;
    // Home Assistant's "online" brings the discovery again at most this often; a burst of them
    // is answered once now and once when the pause is over.
    static constexpr int kDiscoveryPauseMs = 5000;
    // A second is over for good this long after its end: no later poll can bring a telegram of
    // it, since a poll's telegrams reach back less than this.
    static constexpr int kSecondGraceMs = 600;
    // Home Assistant shows the sensor unavailable when no second came for this long.
    static constexpr int kExpireAfterSeconds = 10;
    static constexpr std::size_t kMaxWaitingEvents = 100;
    // How long stop() waits for the broker to confirm the offline it says.
    static constexpr int kStopWaitMs = 2000;

    explicit MqttPublisher(PublishSettings settings, QObject *parent = nullptr);
    ~MqttPublisher() override; // says offline and disconnects

    // False, with the reason logged, when the client cannot even be set up.
    bool start();
    void publish(const std::vector<Reading> &telegrams);
    // An event that started or ended, and whether any runs after it: the retained problem.
    void publishEvent(const AlarmEvent &event, bool anyRunning);
    // Another port or rate: the retained info says so, over the connection there is.
    void setDevice(const QString &port, std::uint32_t baudRate);
    // The clocks in the retained info, sent again when they change.
    void setClocks(const ClockInfo &clocks);
    // Says offline, waits briefly for the broker to have it (and so all sent before), disconnects.
    // start() connects again.
    void stop();

    bool isConnected() const { return m_connected; }
    // The client, while started.
    const MqttConnection *connection() const { return m_connection.get(); }
    std::uint64_t droppedSeconds() const { return m_dropped; }
    std::uint64_t droppedEvents() const { return m_droppedEvents; }
    qsizetype waitingSeconds() const { return static_cast<qsizetype>(m_waiting.size()); }
    QString topic(const char *leaf) const;
    const PublishSettings &settings() const { return m_settings; }

Q_SIGNALS:
    void logLine(const QString &text);
    void connectedChanged(bool connected);
    void droppedSecondsChanged(std::uint64_t dropped);

private:
    void connectionChanged(bool connected);
    void received(const QString &topic, const QByteArray &payload);
    void announce();
    DiscoveryTopics discoveryTopics() const;
    ProblemTopics problemTopics() const;
    void publishDiscovery();
    void discoveryAsked();
    void endSecond();
    void endSecondIfOver();
    void sendWaiting();
    void sendProblem();
    void sendLastEvent();
    void sendInfo();
    bool send(const QByteArray &topic, const QByteArray &payload, bool retain, int qos);
    bool sendRetained(const QString &topic, const QByteArray &payload);

    PublishSettings m_settings;
    ClockInfo m_clocks;
    // The topics a second or a poll sends to, made once.
    QByteArray m_telegramsTopic;
    QByteArray m_frequencyTopic;
    QByteArray m_eventTopic;
    // The station's name as Home Assistant's discovery topics can hold it.
    QString m_discoveryId;
    std::unique_ptr<MqttConnection> m_connection;
    bool m_connected = false;
    std::int64_t m_second = -1; // UTC second of m_secondStats
    FrequencyStats m_secondStats;
    std::deque<QByteArray> m_waiting;
    std::uint64_t m_dropped = 0;
    std::deque<QByteArray> m_waitingEvents;
    std::uint64_t m_droppedEvents = 0;
    bool m_problem = false; // an event runs
    // The last event told, kept retained for Home Assistant's attributes; none yet in this run.
    QByteArray m_lastEvent;
    // Ends a second when no telegram after it comes.
    QTimer m_secondTimer;
    // When the discovery last went out, and the one that waits for the pause to be over.
    QElapsedTimer m_sinceDiscovery;
    QTimer m_discoveryTimer;
};
