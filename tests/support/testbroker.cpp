/*
 * Runs a mosquitto broker on loopback for tests, with a password file, one plain listener and one
 * TLS listener. Its certificates come from openssl in the broker's own folder. start creates the
 * credentials, certificates and ports only once, and writes the config on every call, so a restart
 * keeps the same ports and persistence folder. TestSubscriber is a libmosquitto client whose
 * network thread runs the callbacks. A mutex guards the state that those callbacks share with the
 * test's thread.
 */
#include "tests/support/testbroker.h"

#include "tests/support/waiting.h"

#include <QFile>
#include <QMutexLocker>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 10'000;
constexpr int kKeepAliveSeconds = 30;

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Success needs a normal exit with code 0 within 30 s; a program that cannot start fails the
    // wait.
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True only if something is listening on that loopback port and accepts the connection.
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is closed again, so the port is free for the broker; 0 means no port was found.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TestBroker::TestBroker()
{
    // Merged channels let log() return the broker's stdout and stderr together.
    m_broker.setProcessChannelMode(QProcess::MergedChannels);
}

TestBroker::~TestBroker()
{
    stop();
}

bool TestBroker::makeCertificates()
{
    const QString openssl = QStringLiteral("openssl");
    const auto file = [this](const char *name) {
        return m_dir.filePath(QLatin1String(name));
    };
    const QString config = file("server.ext");
    QFile ext(config);
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    // Two self-signed CAs are made, but only ca signs the server certificate below.
    for (const char *ca : {"ca", "other-ca"}) {
        const QString name = QLatin1String(ca);
        if (!run(openssl, {QStringLiteral("req"), QStringLiteral("-x509"),
                           QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                           QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=Tavelkorn test ") + name,
                           QStringLiteral("-keyout"), m_dir.filePath(name + QStringLiteral(".key")),
                           QStringLiteral("-out"), m_dir.filePath(name + QStringLiteral(".crt"))}))
            return false;
    }
    // A key and request for the server, then signed by ca with the subjectAltName file; any
    // failing step makes the whole call false.
    return run(openssl,
               {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                QStringLiteral("-keyout"), file("server.key"), QStringLiteral("-out"),
                file("server.csr")}) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                file("server.csr"), QStringLiteral("-CA"), file("ca.crt"), QStringLiteral("-CAkey"),
                file("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), config, QStringLiteral("-out"),
                file("server.crt")});
}

bool TestBroker::start()
{
    if (!m_dir.isValid())
        return false;
    const QString passwords = m_dir.filePath(QStringLiteral("passwd"));
    // A port of 0 marks the first start. Later starts keep the password file, certificates and
    // ports, so clients reconnect to the same listeners.
    if (m_port == 0) {
        if (!run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QLatin1String(kUser),
                  QLatin1String(kPassword)}) ||
            !makeCertificates())
            return false;
        m_port = freeLoopbackPort();
        m_tlsPort = freeLoopbackPort();
    }
    const QString configPath = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // Kept across a restart, as a broker keeps what its persistent sessions are owed.
    // The broker keeps the user it was started by, so it can read and write the test's folder.
    const passwd *self = ::getpwuid(::geteuid());
    // The chained arg calls fill the lowest remaining placeholders: the first fills %1 and %2, the
    // ports go to %3 and %4, and the last four strings fill %5 to %8. If the user lookup fails,
    // root is named.
    config.write(QStringLiteral("user %8\n"
                                "per_listener_settings false\n"
                                "allow_anonymous false\n"
                                "password_file %1\n"
                                "persistence true\n"
                                "persistence_location %2/\n"
                                "listener %3 127.0.0.1\n"
                                "listener %4 127.0.0.1\n"
                                "cafile %5\n"
                                "certfile %6\n"
                                "keyfile %7\n")
                     .arg(passwords, m_dir.path())
                     .arg(m_port)
                     .arg(m_tlsPort)
                     .arg(caFile(), m_dir.filePath(QStringLiteral("server.crt")),
                          m_dir.filePath(QStringLiteral("server.key")),
                          QString::fromLocal8Bit(self ? self->pw_name : "root"))
                     .toUtf8());
    config.close();
    m_broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), configPath});
    if (!m_broker.waitForStarted())
        return false;
    // Waits until the plain port accepts or the broker exits, then requires that it is still
    // running.
    return waitUntil([this] { return !isRunning() || accepts(m_port); }, kStartWaitMs) &&
           isRunning();
}

void TestBroker::stop()
{
    if (m_broker.state() == QProcess::NotRunning)
        return;
    m_broker.terminate();
    // The second wait collects a process that had to be killed.
    if (!m_broker.waitForFinished(5000))
        m_broker.kill();
    m_broker.waitForFinished();
}

void TestBroker::forgetStoredMessages()
{
    // Removes the broker's persistence file from its folder, so a broker started afterwards has no
    // stored messages to deliver.
    QFile::remove(m_dir.filePath(QStringLiteral("mosquitto.db")));
}

QString TestBroker::log() const
{
    // readAll consumes what it reads, so each call returns only the output since the previous one.
    return QString::fromUtf8(const_cast<QProcess &>(m_broker).readAll());
}

TestSubscriber::TestSubscriber(int port, const QString &filter, const QString &clientId,
                               bool persistent)
    : m_filter(filter.toUtf8())
{
    static std::once_flag once;
    // The library is initialised once per process, however many subscribers are made.
    std::call_once(once, [] { mosquitto_lib_init(); });
    const QByteArray id = clientId.toUtf8();
    // An empty client id is passed as null; a persistent subscriber asks for a session that is not
    // cleaned on disconnect.
    m_client = mosquitto_new(clientId.isEmpty() ? nullptr : id.constData(), !persistent, this);
    mosquitto_username_pw_set(m_client, TestBroker::kUser, TestBroker::kPassword);
    mosquitto_connect_callback_set(m_client, &TestSubscriber::onConnect);
    mosquitto_message_callback_set(m_client, &TestSubscriber::onMessage);
    // Reconnects after a fixed 1 s, with no growing back-off.
    mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    mosquitto_connect_async(m_client, "127.0.0.1", port, kKeepAliveSeconds);
    // The connection is made on the library's own thread, which also runs both callbacks.
    mosquitto_loop_start(m_client);
}

TestSubscriber::~TestSubscriber()
{
    mosquitto_disconnect(m_client);
    // Without force, this waits for the network thread to end before the client is destroyed.
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

void TestSubscriber::onConnect(mosquitto *client, void *self, int result)
{
    auto *subscriber = static_cast<TestSubscriber *>(self);
    if (result != 0)
        return;
    // Subscribing at QoS 1 on every successful connect renews the subscription after a reconnect.
    mosquitto_subscribe(client, nullptr, subscriber->m_filter.constData(), 1);
    const QMutexLocker lock(&subscriber->m_mutex);
    subscriber->m_connected = true;
}

void TestSubscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *subscriber = static_cast<TestSubscriber *>(self);
    const QMutexLocker lock(&subscriber->m_mutex);
    // Runs on the network thread; topic, payload and retain flag are copied under the mutex.
    subscriber->m_messages.push_back(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
         message->retain});
}

bool TestSubscriber::waitConnected(int timeoutMs)
{
    const bool connected = waitUntil(
        [this] {
            const QMutexLocker lock(&m_mutex);
            return m_connected;
        },
        timeoutMs);
    // The subscription's acknowledgement follows the connection.
    runFor(200);
    return connected;
}

QList<TestSubscriber::Message> TestSubscriber::messages() const
{
    const QMutexLocker lock(&m_mutex);
    // Returns a copy, so the caller can iterate without holding the lock.
    return m_messages;
}

QList<QByteArray> TestSubscriber::payloadsOf(const QString &topic) const
{
    QList<QByteArray> payloads;
    for (const Message &message : messages())
        if (message.topic == topic)
            payloads << message.payload;
    return payloads;
}

void TestSubscriber::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    const QByteArray name = topic.toUtf8();
    // QoS 1, and the call's result is not checked or waited on.
    mosquitto_publish(m_client, nullptr, name.constData(), static_cast<int>(payload.size()),
                      payload.constData(), 1, retain);
}
