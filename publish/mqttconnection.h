#pragma once

#include "core/brokerurl.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

struct MqttConnectionSettings
{
    BrokerUrl broker;
    QString password; // never logged
    QString caFile;   // empty: the system's certificate authorities
    QString clientId; // empty: the broker gives one
    // Retained by the broker when the connection breaks without a goodbye; no topic: none.
    QByteArray willTopic;
    QByteArray willPayload;
};

// One client of a broker, as the publisher and the viewer both need it: the login, TLS and the
// last will, MQTT 5 with a bound on what the broker may send, and a network thread of its own
// that connects, reconnects and does all network work. Everything that thread learns is handed
// to this object's thread once, queued; failures are told one way, by failed() with the reason
// in German.
//
// While the broker is away it is looked for again after kFirstRetrySeconds, the pause doubling
// with each failed attempt up to kLastRetrySeconds and starting again at kFirstRetrySeconds once
// a connection is accepted. libmosquitto's own loop would wait 1, 4, 9, 16… s instead.
class MqttConnection : public QObject
{
    Q_OBJECT

public:
    // A payload above this is dropped unread; the broker is told the packet bound, which leaves
    // room for the topic and the header, so it sends nothing much larger at all.
    static constexpr qsizetype kMaxPayloadBytes = 256 * 1024;
    static constexpr std::uint32_t kMaxPacketBytes = kMaxPayloadBytes + 4 * 1024;
    static constexpr unsigned kFirstRetrySeconds = 1;
    static constexpr unsigned kLastRetrySeconds = 60;
    static constexpr int kKeepAliveSeconds = 30;

    explicit MqttConnection(MqttConnectionSettings settings, QObject *parent = nullptr);
    ~MqttConnection() override; // stop()
    // A client that only listens, as the viewers are: no id of its own (the broker gives one, so
    // two windows never push each other out) and no last will.
    static std::unique_ptr<MqttConnection> listener(const BrokerUrl &broker, const QString &password,
                                                    const QString &caFile);

    // Nothing, or the reason in German when the client cannot even be set up. A broker that is
    // not there yet is no failure: the network thread keeps looking for it.
    std::optional<QString> start();
    // Disconnects (after what is queued) and ends the network thread; start() begins anew.
    void stop();

    bool isStarted() const { return m_client != nullptr; }
    bool isConnected() const { return m_connected; }
    const BrokerUrl &broker() const { return m_settings.broker; }
    // Messages received above kMaxPayloadBytes, dropped.
    std::uint64_t droppedMessages() const { return m_dropped; }

    // Queued for the network thread; false when the client refuses it (not started, its queue).
    bool publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain);
    // publish(), then waits up to timeoutMs for the broker's receipt; true once it is there.
    bool publishAndWait(const QByteArray &topic, const QByteArray &payload, int qos, bool retain,
                        int timeoutMs);
    void subscribe(const QByteArray &filter, int qos);
    void unsubscribe(const QByteArray &filter);

Q_SIGNALS:
    void connectedChanged(bool connected);
    // lost: the connection broke without this side ending it.
    void disconnected(bool lost);
    void messageReceived(const QString &topic, const QByteArray &payload);
    // A refused login, a failed TLS handshake, a message too large: the reason, no secret.
    void failed(const QString &reason);
    // The network thread waits this long before its next attempt.
    void retrying(unsigned seconds);

private:
    struct ClientDeleter
    {
        void operator()(mosquitto *client) const;
    };

    // Called on the network thread.
    static void onConnect(mosquitto *, void *self, int result);
    static void onDisconnect(mosquitto *, void *self, int result);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);
    static void onPublish(mosquitto *, void *self, int mid);
    void run();
    void watchLog(bool connecting);
    // The one hand-off from the network thread to this object's.
    template <typename Work> void handOver(Work work);

    void connectedOnThread(int result);
    void disconnectedOnThread(int result);
    void tlsFailed(const QString &line);

    MqttConnectionSettings m_settings;
    std::unique_ptr<mosquitto, ClientDeleter> m_client;
    std::thread m_thread;
    bool m_connected = false;
    qint64 m_lastTlsFailureMs = 0;
    std::atomic<std::uint64_t> m_dropped = 0;
    // Only the network thread touches it.
    unsigned m_nextRetrySeconds = kFirstRetrySeconds;
    // stop() wakes the network thread from its pause.
    std::mutex m_quitMutex;
    std::condition_variable m_quitChanged;
    bool m_quit = false;
    // While publishAndWait() waits: the receipts the network thread has had since.
    std::atomic<bool> m_awaitingReceipts = false;
    std::mutex m_receiptsMutex;
    std::condition_variable m_receiptsChanged;
    std::vector<int> m_receipts;
};
