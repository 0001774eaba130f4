/*
 * Publishes one station's readings to an MQTT broker through an MqttConnection that it creates in
 * start() and destroys in stop(). Telegrams go out at once while connected. Their counts are
 * gathered per second in m_secondStats and queued as frequency payloads when a later second begins
 * or the one-second timer finds the second over. Seconds and events wait in bounded queues, and
 * sendWaiting drains them when a connection comes up or new data arrives. On each connection
 * announce() republishes the retained status, info, problem and last event. With a discovery
 * prefix it also sends Home Assistant's configs, which are sent again when Home Assistant says
 * online, at most once per kDiscoveryPauseMs.
 */
#include "publish/mqttpublisher.h"

#include "core/tavelkorn_version.h"
#include "publish/payloads.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kQos = 1;
// A poll's telegrams are sent only while connected and never kept for a later connection, and
// TCP already brings them once and in order: an acknowledgement of each would only wake the
// client's thread a second time per poll. The seconds, the events and the retained states keep
// theirs, so that what waited for the broker is not lost in a connection that just broke.
constexpr int kTelegramsQos = 0;
constexpr qint64 kMsPerSecond = 1000;
constexpr QLatin1StringView kOnline("online");
constexpr QLatin1StringView kOffline("offline");

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

// These three topics are built once, as UTF-8, since every poll and every second uses them.
MqttPublisher::MqttPublisher(PublishSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_telegramsTopic(utf8(topic("telegrams"))),
      m_frequencyTopic(utf8(topic("frequency"))), m_eventTopic(utf8(topic("event"))),
      m_discoveryId(discoveryId(m_settings.station))
{
    // Coarse, so it shares the wakeups of the link's poll.
    m_secondTimer.setTimerType(Qt::CoarseTimer);
    m_secondTimer.setInterval(static_cast<int>(kMsPerSecond));
    connect(&m_secondTimer, &QTimer::timeout, this, &MqttPublisher::endSecondIfOver);
    // Single shot: it sends one delayed discovery when Home Assistant asks again too soon.
    m_discoveryTimer.setSingleShot(true);
    connect(&m_discoveryTimer, &QTimer::timeout, this, &MqttPublisher::publishDiscovery);
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

// For example, a prefix home, the station s1 and the leaf info give home/s1/info.
QString MqttPublisher::topic(const char *leaf) const
{
    return QStringLiteral("%1/%2/%3")
        .arg(m_settings.broker.prefix, m_settings.station, QLatin1String(leaf));
}

bool MqttPublisher::start()
{
    // If already started this returns true and keeps the existing connection.
    if (m_connection)
        return true;
    // The client id is fixed per station. The will sets the retained status to offline when the
    // connection breaks without stop().
    MqttConnectionSettings settings{.broker = m_settings.broker,
                                    .password = m_settings.password,
                                    .caFile = m_settings.caFile,
                                    .clientId =
                                        QStringLiteral("tavelkorn-%1").arg(m_settings.station),
                                    .willTopic = utf8(topic("status")),
                                    .willPayload = QByteArray(kOffline.data(), kOffline.size())};
    auto connection = std::make_unique<MqttConnection>(std::move(settings));
    connect(connection.get(), &MqttConnection::connectedChanged, this,
            &MqttPublisher::connectionChanged);
    // Only a lost connection is logged, with the retry pattern; one this side ended stays quiet.
    connect(connection.get(), &MqttConnection::disconnected, this, [this](bool lost) {
        if (lost)
            Q_EMIT logLine(QStringLiteral("MQTT: Verbindung zu %1 verloren; neuer Versuch nach "
                                          "%2 s, die Pause verdoppelt bis %3 s")
                               .arg(m_settings.broker.display())
                               .arg(kFirstRetrySeconds)
                               .arg(kLastRetrySeconds));
    });
    connect(connection.get(), &MqttConnection::messageReceived, this, &MqttPublisher::received);
    // While unconnected a failure means the network thread keeps trying, so the log line says so.
    connect(connection.get(), &MqttConnection::failed, this, [this](const QString &reason) {
        Q_EMIT logLine(
            m_connected
                ? QStringLiteral("MQTT: %1").arg(reason)
                : QStringLiteral("MQTT: %1; neuer Versuch mit wachsender Pause").arg(reason));
    });
    // On failure the new connection is discarded and m_connection stays null, so every publish
    // call does nothing until a later start() succeeds.
    if (const auto problem = connection->start()) {
        Q_EMIT logLine(QStringLiteral("MQTT: %1").arg(*problem));
        return false;
    }
    m_connection = std::move(connection);
    m_secondTimer.start();
    return true;
}

void MqttPublisher::stop()
{
    if (!m_connection)
        return;
    // Said on purpose, so the last will is not needed. Messages beyond the client's in-flight
    // window wait for the broker's receipts and would be lost with the connection; the receipt
    // of this last one says they are all out.
    if (m_connected)
        m_connection->publishAndWait(utf8(topic("status")),
                                     QByteArray(kOffline.data(), kOffline.size()), kQos, true,
                                     kStopWaitMs);
    // Detached before the reset, so the connection's own stop() cannot call connectionChanged.
    // This object reports the change itself below.
    m_connection->disconnect(this);
    m_connection.reset();
    m_secondTimer.stop();
    m_discoveryTimer.stop();
    if (m_connected) {
        m_connected = false;
        Q_EMIT connectedChanged(false);
    }
}

void MqttPublisher::publish(const std::vector<Reading> &telegrams)
{
    // Without a connection nothing is gathered, and an empty poll changes nothing.
    if (!m_connection || telegrams.empty())
        return;
    // Sent only while connected. Telegrams are never queued; only their per-second counts are.
    if (m_connected)
        send(m_telegramsTopic, telegramsPayload(telegrams), false, kTelegramsQos);
    // Telegrams at 12300 ms and 12900 ms both fall in second 12. One at 13100 ms ends second 12,
    // queuing its counts, and opens second 13. Counts are gathered even while disconnected, so
    // those seconds wait for the broker.
    for (const Reading &telegram : telegrams) {
        const std::int64_t second = telegram.timeMs() / kMsPerSecond;
        if (second != m_second) {
            endSecond();
            m_second = second;
        }
        m_secondStats.add(telegram.count);
    }
}

void MqttPublisher::publishEvent(const AlarmEvent &event, bool anyRunning)
{
    if (!m_connection)
        return;
    // std::exchange returns the previous running state, so the problem topic is sent only when it
    // flips.
    const bool wasRunning = std::exchange(m_problem, anyRunning);
    m_lastEvent = eventPayload(event);
    m_waitingEvents.push_back(m_lastEvent);
    // Above kMaxWaitingEvents the oldest event is dropped. Only the first drop is logged.
    if (m_waitingEvents.size() > kMaxWaitingEvents) {
        m_waitingEvents.pop_front();
        if (m_droppedEvents++ == 0)
            Q_EMIT logLine(QStringLiteral("MQTT: der Puffer von %1 Ereignissen ist voll; die "
                                          "ältesten werden verworfen")
                               .arg(kMaxWaitingEvents));
    }
    // The queued events go first, then the retained copy of this one.
    sendWaiting();
    sendLastEvent();
    if (wasRunning != m_problem)
        sendProblem();
}

void MqttPublisher::setDevice(const QString &port, std::uint32_t baudRate)
{
    // An unchanged port and rate send nothing.
    if (port == m_settings.port && baudRate == m_settings.baudRate)
        return;
    m_settings.port = port;
    m_settings.baudRate = baudRate;
    // While unconnected the info is only stored; announce() sends it on the next connection.
    if (m_connected)
        sendInfo();
}

void MqttPublisher::setClocks(const ClockInfo &clocks)
{
    if (clocks == m_clocks)
        return;
    m_clocks = clocks;
    if (m_connected)
        sendInfo();
}

void MqttPublisher::sendInfo()
{
    sendRetained(topic("info"), infoPayload(m_settings.port, m_settings.baudRate,
                                            QLatin1String(kTavelkornVersion), m_clocks));
}

void MqttPublisher::sendProblem()
{
    if (!m_connected)
        return;
    const char *state = m_problem ? kProblemOn : kProblemOff;
    sendRetained(topic("problem"), QByteArray(state));
}

// Beside the stream on event, which stays a stream: whoever subscribes later, as Home Assistant
// after a restart, finds the last event here rather than nothing until the next one.
void MqttPublisher::sendLastEvent()
{
    if (m_connected && !m_lastEvent.isEmpty())
        sendRetained(topic("last_event"), m_lastEvent);
}

void MqttPublisher::endSecond()
{
    // A negative m_second means no second is open, and an open second with no counts queues
    // nothing.
    if (m_second < 0 || m_secondStats.count() == 0)
        return;
    // The timestamp is the start of the second, for example 12 × 1000 = 12000 ms.
    m_waiting.push_back(frequencyPayload(m_second * kMsPerSecond, m_secondStats));
    m_secondStats.clear();
    // Above kMaxWaitingSeconds the oldest second is dropped. The log line comes only once, but the
    // count signal comes with every drop.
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
    // Second 12 counts as over once the clock reaches 13000 ms plus kSecondGraceMs. A telegram of
    // second 12 that arrives before then still joins it.
    if (m_second >= 0 &&
        QDateTime::currentMSecsSinceEpoch() >= (m_second + 1) * kMsPerSecond + kSecondGraceMs) {
        endSecond();
        // No second is open now, so the next telegram opens its own second without ending an empty
        // one.
        m_second = -1;
    }
}

void MqttPublisher::sendWaiting()
{
    // Each loop stops at the first refused send, which stays at the front for the next try, so
    // each queue keeps its order.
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
    return m_connection && m_connection->publish(topicName, payload, qos, retain);
}

bool MqttPublisher::sendRetained(const QString &topicName, const QByteArray &payload)
{
    return send(utf8(topicName), payload, true, kQos);
}

void MqttPublisher::received(const QString &topicName, const QByteArray &payload)
{
    // Home Assistant says "online" when it starts, and forgets what it was told before.
    if (topicName == m_settings.discoveryPrefix + QStringLiteral("/status") &&
        payload == QByteArray(kOnline.data(), kOnline.size()))
        discoveryAsked();
}

void MqttPublisher::connectionChanged(bool connected)
{
    // A repeated report of the same state is ignored.
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged(connected);
    if (connected) {
        Q_EMIT logLine(QStringLiteral("MQTT: verbunden mit %1").arg(m_settings.broker.display()));
        // Retained states first, then whatever waited while unconnected.
        announce();
        sendWaiting();
        return;
    }
    // A pending delayed discovery is dropped; announce() sends discovery again on the next
    // connection.
    m_discoveryTimer.stop();
}

void MqttPublisher::announce()
{
    // Retained online replaces the will's offline on the same topic.
    sendRetained(topic("status"), QByteArray(kOnline.data(), kOnline.size()));
    sendInfo();
    sendProblem();
    sendLastEvent();
    if (m_settings.discoveryPrefix.isEmpty())
        return;
    // This sending also restarts m_sinceDiscovery, so a quick online from Home Assistant after it
    // waits for the pause.
    publishDiscovery();
    // Home Assistant drops a config it cannot take without a word, so say where it went.
    QString where = QStringLiteral("MQTT: Home Assistant findet die Station unter %1 und %2")
                        .arg(discoveryTopics().config, problemTopics().config);
    // When discoveryId() gives something other than tavelkorn_ followed by the station, the log
    // names both and the topics where the readings stay.
    if (m_discoveryId != QStringLiteral("tavelkorn_") + m_settings.station)
        where += QStringLiteral(" (dort „%1“ als %2, da Home Assistant in diesen Themen nur A–Z, "
                                "a–z, 0–9, _ und - annimmt; die Messwerte bleiben unter %3)")
                     .arg(m_settings.station, m_discoveryId, topic("#"));
    Q_EMIT logLine(where);
    const QByteArray haStatus = utf8(m_settings.discoveryPrefix + QStringLiteral("/status"));
    // This subscription is what lets received() hear Home Assistant's online.
    m_connection->subscribe(haStatus, kQos);
}

void MqttPublisher::discoveryAsked()
{
    // A pending timer already covers this request.
    if (m_discoveryTimer.isActive())
        return;
    // If discovery was never sent, that counts as a full pause. Asked 2 s after the last sending,
    // with a pause of P ms, the timer sends it P − 2000 ms later. Further requests in that time
    // add nothing.
    const qint64 since =
        m_sinceDiscovery.isValid() ? m_sinceDiscovery.elapsed() : kDiscoveryPauseMs;
    if (since >= kDiscoveryPauseMs)
        publishDiscovery();
    else
        m_discoveryTimer.start(static_cast<int>(kDiscoveryPauseMs - since));
}

void MqttPublisher::publishDiscovery()
{
    // The timer can fire without a connection or a prefix, so both are checked here again.
    if (!m_connected || m_settings.discoveryPrefix.isEmpty())
        return;
    m_sinceDiscovery.start();
    const DiscoveryTopics topics = discoveryTopics();
    sendRetained(topics.config,
                 discoveryPayload(m_settings.station, topics, QLatin1String(kTavelkornVersion),
                                  kExpireAfterSeconds));
    const ProblemTopics problem = problemTopics();
    sendRetained(problem.config, problemDiscoveryPayload(m_settings.station, problem,
                                                         QLatin1String(kTavelkornVersion)));
}

DiscoveryTopics MqttPublisher::discoveryTopics() const
{
    // The sensor config topic, then the readings topic and the availability topic that the config
    // points to.
    return {QStringLiteral("%1/sensor/%2/frequency/config")
                .arg(m_settings.discoveryPrefix, m_discoveryId),
            topic("frequency"), topic("status")};
}

ProblemTopics MqttPublisher::problemTopics() const
{
    return {QStringLiteral("%1/binary_sensor/%2/event/config")
                .arg(m_settings.discoveryPrefix, m_discoveryId),
            topic("problem"), topic("last_event"), topic("status")};
}
