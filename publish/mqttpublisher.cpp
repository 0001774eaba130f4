#include "publish/mqttpublisher.h"

#include "core/tavelkorn_version.h"
#include "publish/mqttclient.h"
#include "publish/payloads.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <utility>

#include <mosquitto.h>

namespace {

constexpr int kQos = 1;
// A poll's telegrams are sent only while connected and never kept for a later connection, and
// TCP already brings them once and in order: an acknowledgement of each would only wake the
// client's thread a second time per poll. The seconds, the events and the retained states keep
// theirs, so that what waited for the broker is not lost in a connection that just broke.
constexpr int kTelegramsQos = 0;
constexpr qint64 kMsPerSecond = 1000;
// OpenSSL reports one refusal in several lines; they make one message.
constexpr qint64 kTlsLogPauseMs = 900;
constexpr QLatin1StringView kOnline("online");
constexpr QLatin1StringView kOffline("offline");

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

MqttPublisher::MqttPublisher(PublishSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_telegramsTopic(utf8(topic("telegrams"))),
      m_frequencyTopic(utf8(topic("frequency"))), m_eventTopic(utf8(topic("event")))
{
    // Coarse, so it shares the wakeups of the link's poll.
    m_secondTimer.setTimerType(Qt::CoarseTimer);
    m_secondTimer.setInterval(static_cast<int>(kMsPerSecond));
    connect(&m_secondTimer, &QTimer::timeout, this, &MqttPublisher::endSecondIfOver);
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::topic(const char *leaf) const
{
    return QStringLiteral("%1/%2/%3")
        .arg(m_settings.broker.prefix, m_settings.station, QLatin1String(leaf));
}

bool MqttPublisher::start()
{
    if (m_client)
        return m_started;
    initialiseMosquitto();
    const QByteArray clientId = utf8(QStringLiteral("tavelkorn-%1").arg(m_settings.station));
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client) {
        Q_EMIT logLine(QStringLiteral("MQTT: der Client lässt sich nicht anlegen"));
        return false;
    }
    const BrokerUrl &broker = m_settings.broker;
    const QByteArray status = utf8(topic("status"));
    mosquitto_will_set(m_client, status.constData(), static_cast<int>(kOffline.size()),
                       kOffline.data(), kQos, true);
    if (const auto problem =
            setUpBrokerClient(m_client, broker, m_settings.password, m_settings.caFile)) {
        Q_EMIT logLine(QStringLiteral("MQTT: %1").arg(*problem));
        stop();
        return false;
    }
    mosquitto_reconnect_delay_set(m_client, kFirstRetrySeconds, kLastRetrySeconds, true);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttPublisher::onMessage);
    watchConnectionLog(m_client, m_settings.broker, true, &MqttPublisher::onLog);
    const QByteArray host = utf8(broker.host);
    // A broker that is not there yet is no failure: the client's thread keeps trying.
    mosquitto_connect_async(m_client, host.constData(), broker.port, kKeepAliveSeconds);
    if (mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) {
        Q_EMIT logLine(QStringLiteral("MQTT: der Netzwerk-Thread startet nicht"));
        stop();
        return false;
    }
    m_started = true;
    m_secondTimer.start();
    return true;
}

void MqttPublisher::stop()
{
    if (!m_client)
        return;
    if (m_started) {
        if (m_connected) {
            // Said on purpose, so the last will is not needed. Messages beyond the client's
            // in-flight window wait for the broker's receipts and would be lost with the
            // connection; the receipt of this last one says they are all out.
            m_stopping = true;
            // Only now: libmosquitto would otherwise call it for every message sent.
            mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
            const QByteArray status = utf8(topic("status"));
            int mid = -1;
            if (mosquitto_publish(m_client, &mid, status.constData(),
                                  static_cast<int>(kOffline.size()), kOffline.data(), kQos,
                                  true) == MOSQ_ERR_SUCCESS) {
                std::unique_lock lock(m_confirmedMutex);
                m_confirmedChanged.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] {
                    return std::find(m_confirmed.begin(), m_confirmed.end(), mid) !=
                           m_confirmed.end();
                });
            }
        }
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        m_stopping = false;
        const std::lock_guard lock(m_confirmedMutex);
        m_confirmed.clear();
    }
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_started = false;
    m_secondTimer.stop();
    if (m_connected) {
        m_connected = false;
        Q_EMIT connectedChanged(false);
    }
}

void MqttPublisher::publish(const std::vector<Reading> &telegrams)
{
    if (!m_client || telegrams.empty())
        return;
    if (m_connected)
        send(m_telegramsTopic, telegramsPayload(telegrams), false, kTelegramsQos);
    for (const Reading &telegram : telegrams) {
        const std::int64_t second = telegram.timeMs / kMsPerSecond;
        if (second != m_second) {
            endSecond();
            m_second = second;
        }
        m_secondStats.add(telegram.count);
    }
}

void MqttPublisher::publishEvent(const AlarmEvent &event, bool anyRunning)
{
    if (!m_client)
        return;
    const bool wasRunning = std::exchange(m_problem, anyRunning);
    m_waitingEvents.push_back(eventPayload(event));
    if (m_waitingEvents.size() > kMaxWaitingEvents) {
        m_waitingEvents.pop_front();
        if (m_droppedEvents++ == 0)
            Q_EMIT logLine(QStringLiteral("MQTT: der Puffer von %1 Ereignissen ist voll; die "
                                          "ältesten werden verworfen")
                               .arg(kMaxWaitingEvents));
    }
    sendWaiting();
    if (wasRunning != m_problem)
        sendProblem();
}

void MqttPublisher::setDevice(const QString &port, std::uint32_t baudRate)
{
    if (port == m_settings.port && baudRate == m_settings.baudRate)
        return;
    m_settings.port = port;
    m_settings.baudRate = baudRate;
    if (m_connected)
        sendInfo();
}

void MqttPublisher::sendInfo()
{
    sendRetained(topic("info"), infoPayload(m_settings.port, m_settings.baudRate,
                                            QLatin1String(kTavelkornVersion)));
}

void MqttPublisher::sendProblem()
{
    if (!m_connected)
        return;
    const char *state = m_problem ? kProblemOn : kProblemOff;
    sendRetained(topic("problem"), QByteArray(state));
}

void MqttPublisher::endSecond()
{
    if (m_second < 0 || m_secondStats.count() == 0)
        return;
    m_waiting.push_back(frequencyPayload(m_second * kMsPerSecond, m_secondStats));
    m_secondStats.clear();
    if (static_cast<int>(m_waiting.size()) > kMaxWaitingSeconds) {
        m_waiting.pop_front();
        if (m_dropped++ == 0)
            Q_EMIT logLine(QStringLiteral("MQTT: der Puffer von %1 Sekundenwerten ist voll; die "
                                          "ältesten werden verworfen")
                               .arg(kMaxWaitingSeconds));
        Q_EMIT droppedSecondsChanged(m_dropped);
    }
    sendWaiting();
}

void MqttPublisher::endSecondIfOver()
{
    if (m_second >= 0 &&
        QDateTime::currentMSecsSinceEpoch() >= (m_second + 1) * kMsPerSecond + kSecondGraceMs) {
        endSecond();
        m_second = -1;
    }
}

void MqttPublisher::sendWaiting()
{
    while (m_connected && !m_waiting.empty() &&
           send(m_frequencyTopic, m_waiting.front(), false, kQos))
        m_waiting.pop_front();
    while (m_connected && !m_waitingEvents.empty() &&
           send(m_eventTopic, m_waitingEvents.front(), false, kQos))
        m_waitingEvents.pop_front();
}

bool MqttPublisher::send(const QByteArray &topicName, const QByteArray &payload, bool retain,
                         int qos)
{
    return mosquitto_publish(m_client, nullptr, topicName.constData(),
                             static_cast<int>(payload.size()), payload.constData(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

bool MqttPublisher::sendRetained(const QString &topicName, const QByteArray &payload)
{
    return send(utf8(topicName), payload, true, kQos);
}

void MqttPublisher::onConnect(mosquitto *client, void *self, int result)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    if (result == 0)
        watchConnectionLog(client, publisher->m_settings.broker, false, &MqttPublisher::onLog);
    QMetaObject::invokeMethod(
        publisher, [publisher, result] { publisher->connected(result); }, Qt::QueuedConnection);
}

void MqttPublisher::onDisconnect(mosquitto *client, void *self, int result)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    watchConnectionLog(client, publisher->m_settings.broker, true, &MqttPublisher::onLog);
    QMetaObject::invokeMethod(
        publisher, [publisher, result] { publisher->disconnected(result); }, Qt::QueuedConnection);
}

void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    // Home Assistant says "online" when it starts, and forgets what it was told before.
    if (payload == QByteArray(kOnline.data(), kOnline.size()))
        QMetaObject::invokeMethod(
            publisher, [publisher] { publisher->publishDiscovery(); }, Qt::QueuedConnection);
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    if (!publisher->m_stopping)
        return;
    {
        const std::lock_guard lock(publisher->m_confirmedMutex);
        publisher->m_confirmed.push_back(mid);
    }
    publisher->m_confirmedChanged.notify_all();
}

void MqttPublisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (!isTlsFailure(level, text))
        return;
    auto *publisher = static_cast<MqttPublisher *>(self);
    const QString line = QString::fromUtf8(text);
    QMetaObject::invokeMethod(
        publisher,
        [publisher, line] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (now - publisher->m_lastTlsLogMs < kTlsLogPauseMs)
                return;
            publisher->m_lastTlsLogMs = now;
            Q_EMIT publisher->logLine(
                QStringLiteral("MQTT: die TLS-Verbindung zu %1 ist gescheitert (%2); neuer "
                               "Versuch mit wachsender Pause")
                    .arg(publisher->m_settings.broker.display(), line));
        },
        Qt::QueuedConnection);
}

void MqttPublisher::connected(int result)
{
    if (!m_client)
        return;
    if (result != 0) {
        Q_EMIT logLine(QStringLiteral("MQTT: %1 lehnt die Anmeldung ab: %2; neuer Versuch mit "
                                      "wachsender Pause")
                           .arg(m_settings.broker.display(),
                                QString::fromUtf8(mosquitto_connack_string(result))));
        return;
    }
    m_connected = true;
    Q_EMIT logLine(QStringLiteral("MQTT: verbunden mit %1").arg(m_settings.broker.display()));
    Q_EMIT connectedChanged(true);
    announce();
    sendWaiting();
}

void MqttPublisher::disconnected(int result)
{
    if (!m_connected)
        return;
    m_connected = false;
    Q_EMIT connectedChanged(false);
    if (result != 0)
        Q_EMIT logLine(QStringLiteral("MQTT: Verbindung zu %1 verloren; neuer Versuch nach %2 s "
                                      "bis %3 s")
                           .arg(m_settings.broker.display())
                           .arg(kFirstRetrySeconds)
                           .arg(kLastRetrySeconds));
}

void MqttPublisher::announce()
{
    sendRetained(topic("status"), QByteArray(kOnline.data(), kOnline.size()));
    sendInfo();
    sendProblem();
    if (m_settings.discoveryPrefix.isEmpty())
        return;
    publishDiscovery();
    const QByteArray haStatus = utf8(m_settings.discoveryPrefix + QStringLiteral("/status"));
    mosquitto_subscribe(m_client, nullptr, haStatus.constData(), kQos);
}

void MqttPublisher::publishDiscovery()
{
    if (!m_connected || m_settings.discoveryPrefix.isEmpty())
        return;
    const DiscoveryTopics topics{QStringLiteral("%1/sensor/tavelkorn_%2/frequency/config")
                                     .arg(m_settings.discoveryPrefix, m_settings.station),
                                 topic("frequency"), topic("status")};
    sendRetained(topics.config,
                 discoveryPayload(m_settings.station, topics, QLatin1String(kTavelkornVersion),
                                  kExpireAfterSeconds));
    const ProblemTopics problem{QStringLiteral("%1/binary_sensor/tavelkorn_%2/event/config")
                                    .arg(m_settings.discoveryPrefix, m_settings.station),
                                topic("problem"), topic("event"), topic("status")};
    sendRetained(problem.config, problemDiscoveryPayload(m_settings.station, problem,
                                                         QLatin1String(kTavelkornVersion)));
}
