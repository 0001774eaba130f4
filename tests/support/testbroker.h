#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

struct mosquitto;

// A private mosquitto for one test: on 127.0.0.1 only, on free ports, with a password file
// (user "tester", password "secret") and a TLS listener whose certificate its own CA signed,
// all made at test time; stopped with the test.
class TestBroker
{
public:
    static constexpr char kUser[] = "tester";
    static constexpr char kPassword[] = "secret";

    TestBroker();
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    bool start();
    void stop();
    // While stopped: the next start begins without the retained messages and sessions it kept,
    // as a broker without persistence would.
    void forgetStoredMessages();
    bool isRunning() const { return m_broker.state() == QProcess::Running; }
    qint64 processId() const { return m_broker.processId(); }

    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    // A CA that signed nothing the broker shows.
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other-ca.crt")); }
    QString log() const;

private:
    bool makeCertificates();
    QTemporaryDir m_dir;
    QProcess m_broker;
    int m_port = 0;
    int m_tlsPort = 0;
};

// A subscriber on its own libmosquitto thread, collecting every message of a topic filter.
class TestSubscriber
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    TestSubscriber(int port, const QString &filter, const QString &clientId = {},
                   bool persistent = false);
    ~TestSubscriber();

    bool waitConnected(int timeoutMs);
    QList<Message> messages() const;
    QList<QByteArray> payloadsOf(const QString &topic) const;
    void publish(const QString &topic, const QByteArray &payload, bool retain = false);

private:
    static void onConnect(mosquitto *, void *self, int result);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);

    mosquitto *m_client = nullptr;
    QByteArray m_filter;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
    bool m_connected = false;
};

// A free TCP port on 127.0.0.1 (bound and released; a race with other programs is unlikely).
int freeLoopbackPort();
