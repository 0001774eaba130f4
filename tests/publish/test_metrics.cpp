#include "measurement/frequency.h"
#include "publish/metrics.h"
#include "publish/metricsendpoint.h"
#include "publish/payloads.h"
#include "tests/support/namedrow.h"
#include "tests/support/stationundertest.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kWaitMs = 40'000;

TEST(MinuteWindow, HoldsTheLeastAndGreatestOfTheLastSixtySeconds)
{
    constexpr std::int64_t kStartMs = 1'797'465'600'000;
    MinuteWindow window;
    EXPECT_FALSE(window.minHz(kStartMs).has_value());
    // 39000 (51.28 Hz) in the first second, then 40000 and 40100 for 69 s.
    window.add(Reading::fromMs(kStartMs, 39000));
    EXPECT_DOUBLE_EQ(*window.maxHz(kStartMs + 500), frequencyHz(39000));
    for (int second = 1; second < 70; ++second) {
        window.add(Reading::fromMs(kStartMs + second * 1000, 40000));
        window.add(Reading::fromMs(kStartMs + second * 1000 + 500,
                                   static_cast<std::uint16_t>(second == 65 ? 40100 : 40000)));
    }
    const std::int64_t now = kStartMs + 69 * 1000 + 900;
    EXPECT_DOUBLE_EQ(*window.maxHz(now), 50.0); // the first second has left the window
    EXPECT_DOUBLE_EQ(*window.minHz(now), frequencyHz(40100));
}

struct LatestRow : NamedRow
{
    std::optional<std::uint16_t> count; // of the last telegram; nothing when none came
    std::int64_t ageMs;                 // how long ago it came
    bool served;                        // whether its reading is given
};

class LatestReadings : public ::testing::TestWithParam<LatestRow>
{
};

// A reading is given only while it is fresh; the time of the last telegram always, once one came.
TEST_P(LatestReadings, AreGivenOnlyWhileFresh)
{
    constexpr std::int64_t kNowMs = 1'797'465'600'412;
    LatestReading latest;
    if (GetParam().count)
        latest.add(Reading::fromMs(kNowMs - GetParam().ageMs, *GetParam().count));
    MetricsSnapshot snapshot;
    snapshot.lastHz = latest.hz(kNowMs);
    snapshot.lastTelegramMs = latest.timeMs();
    const QString text = QString::fromUtf8(renderMetrics(snapshot));
    EXPECT_EQ(text.contains(QStringLiteral("\ntavelkorn_frequency_hertz ")), GetParam().served)
        << text.toStdString();
    if (GetParam().served) {
        EXPECT_DOUBLE_EQ(*snapshot.lastHz, frequencyHz(*GetParam().count));
    }
    EXPECT_EQ(
        text.contains(QStringLiteral("# TYPE tavelkorn_last_telegram_timestamp_seconds gauge\n"
                                     "tavelkorn_last_telegram_timestamp_seconds ")),
        GetParam().count.has_value())
        << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, LatestReadings,
    ::testing::Values(LatestRow{"NoneYet", std::nullopt, 0, false},
                      LatestRow{"JustCome", 40013, 0, true},
                      LatestRow{"AtTheBound", 40013, LatestReading::kFreshMs, true},
                      LatestRow{"JustBeyondTheBound", 40013, LatestReading::kFreshMs + 1, false},
                      LatestRow{"LongAgo", 40013, 75'000, false},
                      // A telegram with no frequency in it: no reading, but a telegram came.
                      LatestRow{"CountZero", 0, 0, false}),
    rowName);

struct AddressRow : NamedRow
{
    const char *text;
    std::optional<std::pair<const char *, int>> address;
};

class ListenAddresses : public ::testing::TestWithParam<AddressRow>
{
};

TEST_P(ListenAddresses, AreLoopbackUnlessAnAddressIsGiven)
{
    const auto address = parseListenAddress(QString::fromUtf8(GetParam().text));
    ASSERT_EQ(address.has_value(), GetParam().address.has_value());
    if (!address)
        return;
    EXPECT_EQ(address->host, QString::fromUtf8(GetParam().address->first));
    EXPECT_EQ(address->port, GetParam().address->second);
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, ListenAddresses,
    ::testing::Values(AddressRow{"PortOnly", "9464", std::pair{"127.0.0.1", 9464}},
                      AddressRow{"AnyAddress", "0.0.0.0:9100", std::pair{"0.0.0.0", 9100}},
                      AddressRow{"Ipv6", "[::1]:9464", std::pair{"::1", 9464}},
                      AddressRow{"Ipv6Any", "[::]:9464", std::pair{"::", 9464}},
                      AddressRow{"HostName", "example.org:9464", std::nullopt},
                      // Each passes a look at its characters, and none is an address.
                      AddressRow{"FiveParts", "127.0.0.1.1:9464", std::nullopt},
                      AddressRow{"PartTooLarge", "127.0.0.256:9464", std::nullopt},
                      AddressRow{"ThreeParts", "127.0.1:9464", std::nullopt},
                      AddressRow{"HexWord", "beef:9464", std::nullopt},
                      AddressRow{"HexWordInBrackets", "[beef]:9464", std::nullopt},
                      AddressRow{"Ipv6WithoutBrackets", "::1:9464", std::nullopt},
                      AddressRow{"PortTooLarge", "70000", std::nullopt},
                      AddressRow{"NoPort", "127.0.0.1:", std::nullopt}),
    rowName);

TEST(Metrics, FollowPrometheusNamingAndFormat)
{
    MetricsSnapshot snapshot;
    snapshot.lastHz = 49.998;
    snapshot.lastTelegramMs = 1'797'465'600'412;
    snapshot.telegrams = 12;
    snapshot.linkUp = true;
    snapshot.brokerConnected = false;
    snapshot.version = QStringLiteral("1.2.3");
    const QString text = QString::fromUtf8(renderMetrics(snapshot));
    for (const char *line :
         {"# TYPE tavelkorn_frequency_hertz gauge\ntavelkorn_frequency_hertz 49.998000\n",
          "# TYPE tavelkorn_telegrams_total counter\ntavelkorn_telegrams_total 12\n",
          "tavelkorn_invalid_bytes_total 0\n", "tavelkorn_link_up 1\n",
          "tavelkorn_broker_connected 0\n", "tavelkorn_build_info{version=\"1.2.3\"} 1\n",
          "# TYPE tavelkorn_last_telegram_timestamp_seconds gauge\n"
          "tavelkorn_last_telegram_timestamp_seconds 1797465600.412\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // Before the first reading there is no frequency to give, rather than a made-up 0; nor a
    // clock not measured or not known.
    const QString empty = QString::fromUtf8(renderMetrics(MetricsSnapshot{}));
    for (const char *name :
         {"tavelkorn_frequency_hertz ", "tavelkorn_meter_clock_ppm ",
          "tavelkorn_host_clock_synchronized ", "tavelkorn_host_clock_error_seconds "})
        EXPECT_FALSE(empty.contains(QString::fromUtf8(name))) << name;
}

TEST(Metrics, TellTheClocks)
{
    MetricsSnapshot snapshot;
    snapshot.meterClockPpm = -12.5;
    snapshot.hostClockSynchronized = true;
    snapshot.hostClockErrorSeconds = 0.0012;
    const QString text = QString::fromUtf8(renderMetrics(snapshot));
    for (const char *line :
         {"# TYPE tavelkorn_meter_clock_ppm gauge\ntavelkorn_meter_clock_ppm -12.500000\n",
          "tavelkorn_host_clock_synchronized 1\n", "tavelkorn_host_clock_error_seconds 0.001200\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
}

TEST(InfoPayload, TellsTheClocksThatAreKnown)
{
    const QJsonObject bare =
        QJsonDocument::fromJson(infoPayload(QStringLiteral("COM3"), 38400, QStringLiteral("1")))
            .object();
    EXPECT_FALSE(bare.contains(QStringLiteral("meter_clock_ppm")));
    EXPECT_FALSE(bare.contains(QStringLiteral("host_clock_synchronized")));
    const QJsonObject info =
        QJsonDocument::fromJson(infoPayload(QStringLiteral("COM3"), 38400, QStringLiteral("1"),
                                            ClockInfo{3.4, false, 0.016}))
            .object();
    EXPECT_EQ(info[QStringLiteral("meter_clock_ppm")].toDouble(), 3.4);
    EXPECT_EQ(info[QStringLiteral("host_clock_synchronized")], QJsonValue(false));
    EXPECT_EQ(info[QStringLiteral("host_clock_error_s")].toDouble(), 0.016);
    EXPECT_EQ(info[QStringLiteral("port")].toString(), QStringLiteral("COM3"));
}

// A client on a plain socket, so the test alone decides what is sent and whether anything is
// read; it never blocks once connected.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::fcntl(m_fd, F_SETFL, O_NONBLOCK) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool isConnected() const { return m_connected; }
    // What the socket takes now of the bytes, 0 when it takes nothing, -1 once refused.
    qint64 sendSome(const QByteArray &bytes)
    {
        const ssize_t sent =
            ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return sent;
    }
    // Takes what has come; true once the server has closed the connection.
    bool closed()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                m_received.append(buffer, got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return m_closed;
        }
    }
    const QByteArray &received() const { return m_received; }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

const QByteArray kScrape = QByteArrayLiteral("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

// The endpoint on 127.0.0.1, counting the scrapes it answers.
class EndpointLimits : public ::testing::Test
{
protected:
    void start(HttpLimits limits = {})
    {
        endpoint = std::make_unique<MetricsEndpoint>(
            [this] {
                ++scrapes;
                MetricsSnapshot snapshot;
                snapshot.telegrams = 7;
                return snapshot;
            },
            limits);
        port = endpoint->listen({QStringLiteral("127.0.0.1"), 0});
        ASSERT_GT(port, 0);
    }

    // A whole scrape on a connection of its own, as Prometheus makes one.
    bool scrapeWorks()
    {
        RawClient client(port);
        if (!client.isConnected() || client.sendSome(kScrape) != kScrape.size())
            return false;
        return waitUntil(
            [&] {
                client.closed();
                return client.received().startsWith("HTTP/1.1 200 ") &&
                       client.received().contains("tavelkorn_telegrams_total 7\n");
            },
            kWaitMs);
    }

    std::unique_ptr<MetricsEndpoint> endpoint;
    int port = 0;
    int scrapes = 0;
};

struct RefusedRow : NamedRow
{
    QByteArray head;
    // Sent after the head again and again, up to kFloodBytes, while the client reads.
    QByteArray flood;
    const char *status;
};

class RefusedRequests : public EndpointLimits, public ::testing::WithParamInterface<RefusedRow>
{
};

// Each is answered with its error and the connection closed, a flood long before the server
// has read it all.
TEST_P(RefusedRequests, AreAnsweredWithTheirErrorAndClosed)
{
    constexpr qint64 kFloodBytes = 64 * 1024 * 1024;
    start();
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    ASSERT_EQ(client.sendSome(GetParam().head), GetParam().head.size());
    QByteArray chunk;
    while (!GetParam().flood.isEmpty() && chunk.size() < 64 * 1024)
        chunk += GetParam().flood;
    qint64 flooded = 0;
    const bool closed = waitUntil(
        [&] {
            if (!chunk.isEmpty() && flooded < kFloodBytes) {
                const qint64 sent = client.sendSome(chunk);
                flooded += std::max<qint64>(sent, 0);
            }
            return client.closed();
        },
        kWaitMs);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(client.received().startsWith(QByteArray("HTTP/1.1 ") + GetParam().status + ' '))
        << client.received().left(200).toStdString();
    if (!chunk.isEmpty()) {
        EXPECT_LT(flooded, kFloodBytes) << "the server read it all";
    }
    EXPECT_EQ(scrapes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoint, RefusedRequests,
    ::testing::Values(
        RefusedRow{"BodyTooLarge",
                   "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n",
                   "0123456789abcdef", "413"},
        RefusedRow{"HeaderTooLarge", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ",
                   "0123456789abcdef", "431"},
        RefusedRow{"HeadersWithoutEnd", "GET /metrics HTTP/1.1\r\n", "X-Many: 1\r\n", "431"},
        RefusedRow{"RequestLineTooLarge", "GET /metrics?", "0123456789abcdef", "431"},
        RefusedRow{"ChunkedBody",
                   "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                   "1000\r\n", "411"},
        RefusedRow{"Post",
                   "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}",
                   QByteArray(), "405"},
        RefusedRow{"NoVersion", "GET /metrics\r\n\r\n", QByteArray(), "400"},
        RefusedRow{"SpaceBeforeColon", "GET /metrics HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n",
                   QByteArray(), "400"},
        RefusedRow{"TwoLengths",
                   "GET /metrics HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n",
                   QByteArray(), "400"}),
    rowName);

// A client that sends request after request and reads no answer: the server answers a bounded
// backlog and then reads no further, so its requests pile up in the client instead.
TEST_F(EndpointLimits, PipelinedRequestsNeverReadStopBeingRead)
{
    constexpr int kRequests = 400'000;
    constexpr int kPerChunk = 1'000;
    constexpr int kQuietRounds = 200;
    start();
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    const QByteArray chunk = kScrape.repeated(kPerChunk);
    const qint64 total = static_cast<qint64>(chunk.size()) * (kRequests / kPerChunk);
    qint64 sent = 0;
    qint64 inChunk = 0;
    int quiet = 0;
    int scrapesSeen = 0;
    // Until everything is sent, or nothing more went in nor was answered for a while.
    (void)waitUntil(
        [&] {
            const qint64 now = client.sendSome(
                chunk.mid(inChunk, std::min<qint64>(chunk.size() - inChunk, total - sent)));
            if (now < 0)
                return true;
            sent += now;
            inChunk = (inChunk + now) % chunk.size();
            quiet = now == 0 && scrapes == scrapesSeen ? quiet + 1 : 0;
            scrapesSeen = scrapes;
            return sent == total || quiet > kQuietRounds;
        },
        kWaitMs);
    EXPECT_LT(sent, total) << scrapes << " answered";
    EXPECT_LT(scrapes, kRequests / 10) << sent << " bytes sent of " << total;
    EXPECT_GT(scrapes, 0);
}

// Beyond the connections allowed the one idle the longest is closed, so connections held open
// and never used take no more than the limit, and a scrape still gets through.
TEST_F(EndpointLimits, ConnectionsBeyondTheLimitAreClosedAndAScrapeStillWorks)
{
    constexpr int kBeyond = 8;
    const HttpLimits limits;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < limits.maxConnections + kBeyond; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->isConnected());
        runFor(1); // taken before the listening backlog fills
    }
    const auto open = [&] {
        return std::count_if(clients.begin(), clients.end(),
                             [](const auto &client) { return !client->closed(); });
    };
    ASSERT_TRUE(waitUntil([&] { return open() <= limits.maxConnections; }, kWaitMs)) << open();
    EXPECT_TRUE(scrapeWorks());
    EXPECT_LT(open(), limits.maxConnections);
}

// The descriptors of the process's limit, lowered to the test's for as long as it lives.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t descriptors)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = descriptors;
        m_set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
};

// Fewer connections than allowed, but they would take the descriptors the rest of the program
// keeps: those beyond are closed at once.
TEST_F(EndpointLimits, ConnectionsLeaveTheLastDescriptorsToTheRest)
{
    constexpr int kClients = 40;
    const HttpLimits limits;
    const auto inUse = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator());
    // Room for the clients' and the server's ends of half the clients, beside the reserve.
    const DescriptorLimit limit(
        static_cast<rlim_t>(inUse + kClients + kClients / 2 + limits.reservedDescriptors));
    ASSERT_TRUE(limit.isSet());
    start(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->isConnected());
        runFor(1);
    }
    const auto closed = [&] {
        return std::count_if(clients.begin(), clients.end(),
                             [](const auto &client) { return client->closed(); });
    };
    ASSERT_LT(kClients, limits.maxConnections);
    EXPECT_TRUE(waitUntil([&] { return closed() > 0; }, kWaitMs));
    // Those it kept are served.
    for (const auto &client : clients)
        if (!client->closed()) {
            ASSERT_EQ(client->sendSome(kScrape), kScrape.size());
            EXPECT_TRUE(waitUntil(
                [&] {
                    client->closed();
                    return client->received().startsWith("HTTP/1.1 200 ");
                },
                kWaitMs));
            break;
        }
}

// A connection is closed when no whole request came in the idle time: one never used, one
// after its answer, one whose request never ends.
TEST_F(EndpointLimits, IdleConnectionsAreClosedAfterTheIdleTime)
{
    HttpLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(300);
    start(limits);
    RawClient silent(port);
    RawClient answered(port);
    RawClient partial(port);
    ASSERT_TRUE(silent.isConnected() && answered.isConnected() && partial.isConnected());
    ASSERT_EQ(answered.sendSome(kScrape), kScrape.size());
    ASSERT_GT(partial.sendSome("GET /metr"), 0);
    EXPECT_TRUE(waitUntil([&] { return silent.closed(); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return answered.closed(); }, kWaitMs));
    EXPECT_TRUE(answered.received().startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(waitUntil([&] { return partial.closed(); }, kWaitMs));
    EXPECT_EQ(scrapes, 1);
}

// A request is answered on the same connection, and the next one too.
TEST_F(EndpointLimits, KeepsTheConnectionForTheNextRequestAndAnswersHeadWithoutBody)
{
    start();
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    const QByteArray requests = kScrape + "HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                                "GET /other HTTP/1.1\r\n\r\n";
    ASSERT_EQ(client.sendSome(requests), requests.size());
    ASSERT_TRUE(waitUntil(
        [&] {
            client.closed();
            return client.received().count("HTTP/1.1 ") == 3;
        },
        kWaitMs))
        << client.received().toStdString();
    EXPECT_FALSE(client.closed());
    EXPECT_EQ(client.received().count("tavelkorn_telegrams_total 7\n"), 1);
    EXPECT_TRUE(client.received().contains("HTTP/1.1 404 "));
    EXPECT_EQ(scrapes, 2);
}

// A real Prometheus scraping the real station: what its HTTP API returns is what was sent.
class PrometheusScrape : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (QProcess *process : {&run.process(), &prometheus})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished();
            }
    }

    // The value of an instant query; nothing when it has none, and then `answered` says whether
    // Prometheus said so.
    std::optional<double> query(const QString &expression, bool *answered = nullptr)
    {
        if (answered)
            *answered = false;
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort));
        url.setQuery(QUrlQuery{{QStringLiteral("query"), expression}});
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        if (!waitUntil([reply] { return reply->isFinished(); }, 5000))
            return std::nullopt;
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        const QJsonArray result =
            answer[QStringLiteral("data")].toObject()[QStringLiteral("result")].toArray();
        if (answered)
            *answered = answer[QStringLiteral("status")].toString() == QStringLiteral("success");
        if (result.isEmpty())
            return std::nullopt;
        return result.first()[QStringLiteral("value")].toArray().at(1).toString().toDouble();
    }

    // The station on a fake port and a Prometheus scraping it every second, up once it has
    // scraped it: what the station then sends is seen fresh.
    void startScraped()
    {
        ASSERT_TRUE(dir.isValid());
        run.sysfs().addUsbSerial("ttyUSB0");
        const int metricsPort = freeLoopbackPort();
        ASSERT_TRUE(run.start({QStringLiteral("--metrics"), QString::number(metricsPort)}));
        ASSERT_TRUE(run.logSays(QStringLiteral("/metrics"), kWaitMs)) << run.err().toStdString();
        ASSERT_TRUE(run.logSays(QStringLiteral("geöffnet"), kWaitMs)) << run.err().toStdString();

        prometheusPort = freeLoopbackPort();
        QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\n"
                                    "scrape_configs:\n"
                                    "  - job_name: tavelkorn\n"
                                    "    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(metricsPort)
                         .toUtf8());
        config.close();
        prometheus.setProcessChannelMode(QProcess::MergedChannels);
        prometheus.start(
            QStringLiteral("prometheus"),
            {QStringLiteral("--config.file=") + config.fileName(),
             QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("tsdb")),
             QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
        ASSERT_TRUE(prometheus.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return query(QStringLiteral("up{job=\"tavelkorn\"}")) == 1.0; },
                              kWaitMs))
            << prometheus.readAll().toStdString();
    }

    // Telegrams through the fake port, until Prometheus has them all.
    void sendScraped(std::uint16_t lastCount)
    {
        runFor(100); // the first poll has passed
        ASSERT_TRUE(run.send("ttyUSB0", 40000, kTelegrams - 1));
        ASSERT_TRUE(run.send("ttyUSB0", lastCount, 1));
        std::optional<double> telegrams;
        ASSERT_TRUE(waitUntil(
            [&] {
                telegrams = query(QStringLiteral("tavelkorn_telegrams_total"));
                return telegrams && *telegrams == kTelegrams;
            },
            kWaitMs))
            << "telegrams " << telegrams.value_or(-1) << "; station: " << run.err().toStdString();
    }

    static constexpr int kTelegrams = 40;
    QTemporaryDir dir;
    StationUnderTest run;
    QProcess prometheus;
    QNetworkAccessManager network;
    int prometheusPort = 0;
};

TEST_F(PrometheusScrape, ItsApiReturnsTheReadingAndTheTelegramsSent)
{
    constexpr std::uint16_t kLastCount = 40013;
    ASSERT_NO_FATAL_FAILURE(startScraped());
    ASSERT_NO_FATAL_FAILURE(sendScraped(kLastCount));
    const auto hertz = query(QStringLiteral("tavelkorn_frequency_hertz"));
    ASSERT_TRUE(hertz.has_value());
    EXPECT_NEAR(*hertz, frequencyHz(kLastCount), 1e-6);
    EXPECT_EQ(query(QStringLiteral("tavelkorn_link_up")), 1.0);
    EXPECT_EQ(query(QStringLiteral("up{job=\"tavelkorn\"}")), 1.0);
}

// With the port open and no telegram coming, the reading leaves the scrape a few seconds after
// the last one, so Prometheus stores no stale value; the time of that last one stays.
TEST_F(PrometheusScrape, AReadingLeavesTheScrapeWhenNoTelegramFollowsAndItsTimeStays)
{
    ASSERT_NO_FATAL_FAILURE(startScraped());
    const qint64 beforeMs = QDateTime::currentMSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(sendScraped(40013));
    const qint64 sentMs = QDateTime::currentMSecsSinceEpoch();
    bool answered = false;
    EXPECT_TRUE(waitUntil(
        [&] { return !query(QStringLiteral("tavelkorn_frequency_hertz"), &answered) && answered; },
        static_cast<int>(LatestReading::kFreshMs) + 15'000))
        << "still served " << (QDateTime::currentMSecsSinceEpoch() - sentMs) << " ms after";
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - beforeMs, LatestReading::kFreshMs);
    const auto last = query(QStringLiteral("tavelkorn_last_telegram_timestamp_seconds"));
    ASSERT_TRUE(last.has_value());
    EXPECT_GE(*last * 1000, static_cast<double>(beforeMs - 1000));
    EXPECT_LE(*last * 1000, static_cast<double>(sentMs + 1000));
    EXPECT_EQ(query(QStringLiteral("tavelkorn_link_up")), 1.0);
    EXPECT_EQ(query(QStringLiteral("up{job=\"tavelkorn\"}")), 1.0);
}

} // namespace
