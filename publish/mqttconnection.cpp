/*
 * Runs one MQTT 5 client on a network thread of its own. start() sets the login, the last will,
 * TLS and the callbacks, then spawns run(), which connects, loops and reconnects with a doubling
 * pause until stop() sets m_quit. libmosquitto's callbacks arrive on that thread and go through
 * handOver, a queued invokeMethod, so signals and m_connected change only on the object's own
 * thread. publish() only queues work for the network thread, while publishAndWait() blocks its
 * caller until onPublish records the message id in m_receipts. The quit flag and the receipts list
 * each have a mutex and a condition variable that both threads share.
 */
#include "publish/mqttconnection.h"

#include <QDateTime>
#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// How long the network thread waits in one round for the broker or for work handed to it.
constexpr int kLoopTimeoutMs = 1000;
// OpenSSL reports one refusal in several lines; they make one message.
constexpr qint64 kTlsLogPauseMs = 900;

void initialiseMosquitto()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString mosquittoError(int result)
{
    return QString::fromUtf8(mosquitto_strerror(result));
}

} // namespace

// Lets unique_ptr free the client through mosquitto_destroy, so every reset() in start() and
// stop() releases it.
void MqttConnection::ClientDeleter::operator()(mosquitto *client) const
{
    mosquitto_destroy(client);
}

std::unique_ptr<MqttConnection> MqttConnection::listener(const BrokerUrl &broker,
                                                         const QString &password,
                                                         const QString &caFile)
{
    // The empty clientId makes start() pass null to mosquitto_new, and the empty willTopic makes
    // it skip mosquitto_will_set.
    return std::make_unique<MqttConnection>(MqttConnectionSettings{.broker = broker,
                                                                   .password = password,
                                                                   .caFile = caFile,
                                                                   .clientId = {},
                                                                   .willTopic = {},
                                                                   .willPayload = {}});
}

MqttConnection::MqttConnection(MqttConnectionSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{}

MqttConnection::~MqttConnection()
{
    // Ends the network thread before the members it uses are destroyed; stop() returns at once if
    // the client was never started.
    stop();
}

template <typename Work> void MqttConnection::handOver(Work work)
{
    // The work is queued even when the caller is on this object's thread, so it always runs later
    // from this object's event loop and never on the network thread.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::optional<QString> MqttConnection::start()
{
    // A second start() while running is no failure; the running client is kept.
    if (m_client)
        return std::nullopt;
    initialiseMosquitto();
    const QByteArray clientId = m_settings.clientId.toUtf8();
    m_client.reset(
        mosquitto_new(m_settings.clientId.isEmpty() ? nullptr : clientId.constData(), true, this));
    if (!m_client)
        return QStringLiteral("der MQTT-Client lässt sich nicht anlegen");
    mosquitto *client = m_client.get();
    // The network thread is ours: a publish from this thread only queues and wakes it.
    mosquitto_threaded_set(client, true);
    // MQTT 5 is needed for the maximum packet size property that run() sends with the connect.
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    const BrokerUrl &broker = m_settings.broker;
    if (!broker.user.isEmpty()) {
        const QByteArray user = broker.user.toUtf8();
        const QByteArray secret = m_settings.password.toUtf8();
        mosquitto_username_pw_set(client, user.constData(),
                                  m_settings.password.isEmpty() ? nullptr : secret.constData());
    }
    // The will goes out with QoS 1 and retained, so after a break without a goodbye the broker
    // keeps the will payload on the topic.
    if (!m_settings.willTopic.isEmpty())
        mosquitto_will_set(client, m_settings.willTopic.constData(),
                           static_cast<int>(m_settings.willPayload.size()),
                           m_settings.willPayload.constData(), 1, true);
    if (broker.tls) {
        int result = MOSQ_ERR_SUCCESS;
        if (m_settings.caFile.isEmpty()) {
            result = mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray file = m_settings.caFile.toUtf8();
            result =
                mosquitto_tls_set(client, file.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // On failure the client is freed, so isStarted() stays false and a later start() begins
        // afresh.
        if (result != MOSQ_ERR_SUCCESS) {
            m_client.reset();
            return QStringLiteral("TLS lässt sich nicht einrichten: %1")
                .arg(mosquittoError(result));
        }
    }
    mosquitto_connect_callback_set(client, &MqttConnection::onConnect);
    mosquitto_disconnect_callback_set(client, &MqttConnection::onDisconnect);
    mosquitto_message_callback_set(client, &MqttConnection::onMessage);
    // The log is heard only while connecting. onConnect switches it off after an accepted login,
    // and onDisconnect switches it back on.
    watchLog(true);
    {
        // A previous stop() left m_quit true. It is reset under the same lock that run() uses to
        // read it.
        const std::lock_guard lock(m_quitMutex);
        m_quit = false;
    }
    // Each start begins with the shortest pause, even if the previous run had grown it.
    m_nextRetrySeconds = kFirstRetrySeconds;
    try {
        // std::thread throws system_error when no thread can be started. The client is then freed,
        // so the object is left not started.
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        m_client.reset();
        return QStringLiteral("der MQTT-Netzwerk-Thread startet nicht");
    }
    return std::nullopt;
}

void MqttConnection::stop()
{
    if (!m_client)
        return;
    // Sent by the network thread, which then finds the connection closed and m_quit set.
    mosquitto_disconnect(m_client.get());
    {
        const std::lock_guard lock(m_quitMutex);
        m_quit = true;
    }
    // The lock is released before notifying. This wakes run() from its wait_for at once, so it
    // does not sleep out a pause of up to 60 s.
    m_quitChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The client is freed only after join(), once the network thread can no longer use it.
    m_client.reset();
    {
        // Receipts from the stopped client mean nothing to the next one.
        const std::lock_guard lock(m_receiptsMutex);
        m_receipts.clear();
    }
    // Reported here directly because the queued disconnectedOnThread may come later. When it does,
    // it finds m_connected false and emits nothing a second time.
    if (m_connected) {
        m_connected = false;
        Q_EMIT connectedChanged(false);
    }
}

void MqttConnection::run()
{
    mosquitto *client = m_client.get();
    const QByteArray host = m_settings.broker.host.toUtf8();
    // A compliant broker sends nothing above the bound; onMessage drops what comes anyway.
    mosquitto_property *properties = nullptr;
    // The MQTT 5 maximum packet size is kMaxPayloadBytes plus 4 KiB: 262144 + 4096 = 266240 bytes.
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
    // The first connect is made here, on the network thread. mosquitto_reconnect in the loop below
    // reuses the values given to this call.
    int result = mosquitto_connect_bind_v5(client, host.constData(), m_settings.broker.port,
                                           kKeepAliveSeconds, nullptr, properties);
    mosquitto_property_free_all(&properties);
    for (;;) {
        // One round waits up to kLoopTimeoutMs. Any result other than success, including a failed
        // first connect, falls through to the pause.
        if (result == MOSQ_ERR_SUCCESS)
            result = mosquitto_loop(client, kLoopTimeoutMs, 1);
        if (result == MOSQ_ERR_SUCCESS)
            continue;
        const unsigned wait = m_nextRetrySeconds;
        {
            std::unique_lock lock(m_quitMutex);
            // m_quit is checked under the lock before waiting, so a stop() that came between
            // rounds is not missed. The wait's predicate catches a stop() that comes during the
            // pause.
            if (m_quit)
                return;
            handOver([this, wait] { Q_EMIT retrying(wait); });
            if (m_quitChanged.wait_for(lock, std::chrono::seconds(wait), [this] { return m_quit; }))
                return;
        }
        // Pauses run 1, 2, 4, 8, 16, 32, 60, 60 s: each doubled value is capped at
        // kLastRetrySeconds. onConnect puts the pause back to kFirstRetrySeconds after an accepted
        // login.
        m_nextRetrySeconds = std::min(wait * 2, kLastRetrySeconds);
        result = mosquitto_reconnect(client);
    }
}

bool MqttConnection::publish(const QByteArray &topic, const QByteArray &payload, int qos,
                             bool retain)
{
    // No message id is asked for. The result is false both when the client is not started and when
    // libmosquitto refuses the publish.
    return m_client && mosquitto_publish(m_client.get(), nullptr, topic.constData(),
                                         static_cast<int>(payload.size()), payload.constData(), qos,
                                         retain) == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::publishAndWait(const QByteArray &topic, const QByteArray &payload, int qos,
                                    bool retain, int timeoutMs)
{
    if (!m_client)
        return false;
    // Set before the callback, so the first receipt for this publish is not ignored by onPublish.
    m_awaitingReceipts = true;
    // Only now: libmosquitto would otherwise call it for every message sent.
    mosquitto_publish_callback_set(m_client.get(), &MqttConnection::onPublish);
    int mid = -1;
    bool confirmed = false;
    if (mosquitto_publish(m_client.get(), &mid, topic.constData(), static_cast<int>(payload.size()),
                          payload.constData(), qos, retain) == MOSQ_ERR_SUCCESS) {
        std::unique_lock lock(m_receiptsMutex);
        // The predicate looks for this mid alone, so other receipts stored meanwhile do not end
        // the wait, and a spurious wake only checks again. After timeoutMs without the receipt it
        // gives false.
        confirmed = m_receiptsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(m_receipts.begin(), m_receipts.end(), mid) != m_receipts.end();
        });
    }
    // The callback is removed before the flag is cleared. Any receipt still arriving is then
    // either not delivered or ignored, and the list is emptied for the next call.
    mosquitto_publish_callback_set(m_client.get(), nullptr);
    m_awaitingReceipts = false;
    const std::lock_guard lock(m_receiptsMutex);
    m_receipts.clear();
    return confirmed;
}

void MqttConnection::subscribe(const QByteArray &filter, int qos)
{
    if (m_client)
        mosquitto_subscribe(m_client.get(), nullptr, filter.constData(), qos);
}

void MqttConnection::unsubscribe(const QByteArray &filter)
{
    if (m_client)
        mosquitto_unsubscribe(m_client.get(), nullptr, filter.constData());
}

void MqttConnection::watchLog(bool connecting)
{
    // libmosquitto formats a line for every message it sends or receives while anyone listens
    // to its log, and only an attempt to connect over TLS can bring the refusal listened for.
    mosquitto_log_callback_set(
        m_client.get(), connecting && m_settings.broker.tls ? &MqttConnection::onLog : nullptr);
}

void MqttConnection::onConnect(mosquitto *, void *self, int result)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // After an accepted login the log listening ends and the retry pause starts again from
    // kFirstRetrySeconds. This write is made on the network thread, the only thread that touches
    // m_nextRetrySeconds.
    if (result == MQTT_RC_SUCCESS) {
        connection->watchLog(false);
        connection->m_nextRetrySeconds = kFirstRetrySeconds;
    }
    // Handed over whatever the result, so a refused login reaches failed() in connectedOnThread.
    connection->handOver([connection, result] { connection->connectedOnThread(result); });
}

void MqttConnection::onDisconnect(mosquitto *, void *self, int result)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // The log is heard again, so a TLS refusal during the reconnect attempts is reported.
    connection->watchLog(true);
    connection->handOver([connection, result] { connection->disconnectedOnThread(result); });
}

void MqttConnection::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // The size is checked before any copy, so an oversized payload is never copied. Every such
    // message is counted, but only the first is reported, since fetch_add returns the old count
    // and that is 0 only once.
    if (message->payloadlen > kMaxPayloadBytes) {
        if (connection->m_dropped.fetch_add(1) == 0) {
            const QString reason =
                QStringLiteral("eine Nachricht an %1 ist mit %2 Bytes größer als %3 Bytes und "
                               "wird verworfen, wie jede weitere solche")
                    .arg(QString::fromUtf8(message->topic))
                    .arg(message->payloadlen)
                    .arg(kMaxPayloadBytes);
            connection->handOver([connection, reason] { Q_EMIT connection->failed(reason); });
        }
        return;
    }
    const QString topic = QString::fromUtf8(message->topic);
    // The payload is copied here because libmosquitto frees the message once this callback
    // returns, before the queued work runs.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    connection->handOver(
        [connection, topic, payload] { Q_EMIT connection->messageReceived(topic, payload); });
}

void MqttConnection::onPublish(mosquitto *, void *self, int mid)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // Outside publishAndWait no receipt is stored, so m_receipts does not grow with every message
    // sent.
    if (!connection->m_awaitingReceipts)
        return;
    {
        const std::lock_guard lock(connection->m_receiptsMutex);
        connection->m_receipts.push_back(mid);
    }
    connection->m_receiptsChanged.notify_all();
}

void MqttConnection::onLog(mosquitto *, void *self, int level, const char *text)
{
    // OpenSSL's refusal of a connection (a certificate, a handshake).
    if (level != MOSQ_LOG_ERR || std::strstr(text, "OpenSSL Error") == nullptr)
        return;
    auto *connection = static_cast<MqttConnection *>(self);
    const QString line = QString::fromUtf8(text);
    connection->handOver([connection, line] { connection->tlsFailed(line); });
}

void MqttConnection::tlsFailed(const QString &line)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Lines within kTlsLogPauseMs of the last reported one are dropped, so one refusal spread over
    // several OpenSSL lines gives a single failed(). For example, lines at 0, 300 and 800 ms give
    // one message; a line at 1000 ms gives another, since 1000 − 0 ≥ 900.
    if (now - m_lastTlsFailureMs < kTlsLogPauseMs)
        return;
    m_lastTlsFailureMs = now;
    Q_EMIT failed(QStringLiteral("die TLS-Verbindung zu %1 ist gescheitert (%2)")
                      .arg(m_settings.broker.display(), line));
}

void MqttConnection::connectedOnThread(int result)
{
    // A connect result queued before stop() arrives after the client is gone and is ignored.
    if (!m_client)
        return;
    // A refusal changes no state; the network thread keeps retrying with its growing pause.
    if (result != MQTT_RC_SUCCESS) {
        Q_EMIT failed(QStringLiteral("der Broker %1 lehnt die Anmeldung ab: %2")
                          .arg(m_settings.broker.display(),
                               QString::fromUtf8(mosquitto_reason_string(result))));
        return;
    }
    m_connected = true;
    Q_EMIT connectedChanged(true);
}

void MqttConnection::disconnectedOnThread(int result)
{
    // Only a drop from the connected state is reported, so a failed attempt while unconnected
    // emits nothing. A result other than success means the connection ended without this side
    // calling mosquitto_disconnect.
    if (!m_connected)
        return;
    m_connected = false;
    Q_EMIT connectedChanged(false);
    Q_EMIT disconnected(result != MOSQ_ERR_SUCCESS);
}
