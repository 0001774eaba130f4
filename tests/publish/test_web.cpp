/*
 * Runs the station with its web page on a loopback port and a simulated USB serial device, then
 * checks the pages, the JSON API, the server-sent event streams and the rendered page from
 * outside, as a client would. exchange and get send one raw HTTP/1.1 request and parse the answer
 * once the server closes the connection. EventStream keeps a connection open and cuts its body
 * into named events. SilentClient holds a stream open without ever reading it. Browser drives
 * headless Chromium over its DevTools pipe. Each WebStation test must call startStation before its
 * first request, because that call picks the port and waits until both the page and the device are
 * up.
 */
#include "measurement/frequency.h"
#include "measurement/telegram.h"
#include "publish/httpserver.h"
#include "tests/support/namedrow.h"
#include "tests/support/stationundertest.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Upper bound for every waitUntil and logSays in this file, in milliseconds: 40 seconds.
constexpr int kWaitMs = 40'000;
// 2,000,000 / 39990 = 50.0125… Hz: the readout rounds it up to 50,013.
constexpr std::uint16_t kCount = 39990;
// Compared with startsWith, so the server may add further directives after this prefix, but its
// policy must begin exactly like this.
const QByteArray kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:";

// One parsed HTTP answer; status stays 0 and headers and body stay empty when the exchange timed
// out or no end of the head arrived.
struct Answer
{
    int status = 0;
    // Raw name and value pairs in the order they came; a repeated header is kept twice.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Case-insensitive lookup that returns the first match, or an empty array when the header is
    // absent, so an absent header and an empty value read alike.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // An invalid body, or JSON that is not an object, gives an empty object; every lookup in it is
    // then undefined and converts to 0, false or an empty string.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request as written, on a connection of its own; the answer once the server closed it.
Answer exchange(int port, const QByteArray &request)
{
    // connectToHost only starts connecting; the request is written from the connected handler
    // below.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [&] { received += socket.readAll(); });
    // The request asks for Connection: close, so the server closing the socket marks the end of
    // the answer; Content-Length is never read.
    const bool closed =
        waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
    // Picks up bytes that arrived after the last readyRead, just before the close.
    received += socket.readAll();
    Answer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    // A timeout or a head without the blank line gives the default Answer, whose status 0 matches
    // no expected status.
    if (!closed || end < 0)
        return answer;
    // Split on '\n' only, so every line but the last keeps its '\r'; header values lose it through
    // trimmed, and the status line is split on spaces, which leaves the code clean.
    const QList<QByteArray> lines = received.left(end).split('\n');
    // The second word of "HTTP/1.1 200 OK\r" is "200"; a status line without a second word yields
    // an empty value and status 0.
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        answer.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
    }
    // Skips the four bytes of "\r\n\r\n": if the head ends at 100, the body starts at 104.
    answer.body = received.mid(end + 4);
    return answer;
}

// A plain GET with Connection: close, which exchange needs in order to see where the answer ends.
Answer get(int port, const QByteArray &target)
{
    return exchange(port,
                    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The server-sent events of one stream as they come: name and data.
class EventStream
{
public:
    // The request has no Connection: close, so the server keeps the stream open; the lambda copies
    // target because it runs only later, once the socket has connected.
    EventStream(int port, const QByteArray &target)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this, target] {
            m_socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        // Each chunk that arrives is parsed at once, so events() grows as the server writes.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { take(); });
    }

    // name comes from the "event: " line and data from the JSON of the "data: " line of one block.
    struct Event
    {
        QByteArray name;
        QJsonObject data;
    };
    const std::vector<Event> &events() const { return m_events; }
    // The data of the events with this name, in arrival order, copied out.
    std::vector<QJsonObject> named(const QByteArray &name) const
    {
        std::vector<QJsonObject> found;
        for (const Event &event : m_events)
            if (event.name == name)
                found.push_back(event.data);
        return found;
    }
    // The status line and headers without the closing blank line; empty until the whole head has
    // arrived.
    const QByteArray &head() const { return m_head; }
    // Only an established connection counts; one still connecting or already closed reads as not
    // open.
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    // Strips the HTTP head once, then cuts a complete event at each "\n\n"; a partial event stays
    // in m_buffer until a later readyRead completes it.
    void take()
    {
        m_buffer += m_socket.readAll();
        if (m_head.isEmpty()) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
        }
        for (qsizetype end = m_buffer.indexOf("\n\n"); end >= 0; end = m_buffer.indexOf("\n\n")) {
            Event event;
            // Lines other than event and data are ignored, and a second data line in a block
            // replaces the first rather than joining it.
            for (const QByteArray &line : m_buffer.left(end).split('\n')) {
                if (line.startsWith("event: "))
                    event.name = line.mid(7);
                else if (line.startsWith("data: "))
                    event.data = QJsonDocument::fromJson(line.mid(6)).object();
            }
            // Removes the block together with its two newlines.
            m_buffer.remove(0, end + 2);
            // Blocks without an event name are dropped, so they never reach events() or named().
            if (!event.name.isEmpty())
                m_events.push_back(event);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_head;
    // Bytes after the head that do not yet form a complete event.
    QByteArray m_buffer;
    std::vector<Event> m_events;
};

// The station with its page on a free port of 127.0.0.1, its device on ttyUSB0.
class WebStation : public ::testing::Test
{
protected:
    // The serial device is registered before start so the station finds it. A port that a test has
    // set beforehand is kept. A fatal assertion here leaves only this helper, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    void startStation(QStringList extra = {})
    {
        run.sysfs().addUsbSerial("ttyUSB0");
        if (port == 0)
            port = freeLoopbackPort();
        ASSERT_TRUE(run.start(QStringList{QStringLiteral("--web"), QString::number(port)} + extra));
        // Both log lines must appear before the test goes on; the error output is printed when
        // either wait times out.
        ASSERT_TRUE(run.logSays(QStringLiteral("Seite unter"), kWaitMs)) << run.err().toStdString();
        ASSERT_TRUE(run.logSays(QStringLiteral("geöffnet"), kWaitMs)) << run.err().toStdString();
        runFor(100); // the first poll has passed
    }

    // Telegrams of one count, a few per write as a device sends them.
    void sendSame(std::uint16_t count, int n)
    {
        // n separate sends; the first one that fails ends the helper with a fatal failure.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(run.send("ttyUSB0", count, 1));
    }

    // Telegrams as fast as the terminal takes them, in writes of many.
    void sendFast(std::uint16_t count, int n)
    {
        // Copies of one telegram per write: 12,000 telegrams go out as 300 writes of 40, and 50 go
        // out as 40 and then 10.
        constexpr int kPerWrite = 40;
        const std::vector<std::uint8_t> one = encodeTelegram(count, true);
        std::vector<std::uint8_t> chunk;
        for (int i = 0; i < kPerWrite; ++i)
            chunk.insert(chunk.end(), one.begin(), one.end());
        // The pseudo terminal's master side of ttyUSB0; the bytes written to it are what the
        // station reads from the device.
        const int master = run.sysfs().masterOf("ttyUSB0");
        for (int sent = 0; sent < n; sent += kPerWrite) {
            // The last batch may be short, so it is sized as its telegram count times the size of
            // one encoded telegram.
            const auto bytes = std::min(kPerWrite, n - sent) * one.size();
            // The terminal takes what fits; the rest after the station's next poll.
            for (std::size_t written = 0; written < bytes;) {
                // A partial write is carried on from where it stopped; EAGAIN means the terminal's
                // buffer is full.
                const ssize_t took = ::write(master, chunk.data() + written, bytes - written);
                // errno is checked only when nothing was written; any error other than EAGAIN
                // fails the test.
                ASSERT_TRUE(took > 0 || errno == EAGAIN) << std::strerror(errno);
                if (took > 0)
                    written += static_cast<std::size_t>(took);
                else
                    runFor(5);
            }
        }
    }

    // A failed request or a missing field reads as 0, so a waitUntil on this value just keeps
    // polling.
    double telegramsCounted()
    {
        return get(port, "/api/now").json()[QStringLiteral("telegrams")].toDouble();
    }

    StationUnderTest run;
    // Stays 0 until startStation picks a free port, unless a test sets it first.
    int port = 0;
};

TEST_F(WebStation, ServesThePageAndItsApiWithStrictHeaders)
{
    constexpr int kTelegrams = 30;
    ASSERT_NO_FATAL_FAILURE(startStation());
    // Before any telegram the readout has no frequency, and hz is null rather than 0.
    const Answer empty = get(port, "/api/now");
    ASSERT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.json()[QStringLiteral("hz")].isNull());

    ASSERT_NO_FATAL_FAILURE(sendSame(kCount, kTelegrams));
    // Waiting until all 30 are counted ensures the series checks below see every telegram.
    ASSERT_TRUE(waitUntil([&] { return telegramsCounted() == kTelegrams; }, kWaitMs));

    // Each static asset must carry its type, the policy prefix and nosniff, and must have no CORS
    // header.
    for (const auto &[target, type] : {std::pair{"/", "text/html"},
                                       {"/app.js", "text/javascript"},
                                       {"/style.css", "text/css"}}) {
        SCOPED_TRACE(target);
        const Answer page = get(port, target);
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(page.header("Content-Type").startsWith(type));
        EXPECT_TRUE(page.header("Content-Security-Policy").startsWith(kPolicy));
        EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
        // An absent header reads as empty through Answer::header.
        EXPECT_TRUE(page.header("Access-Control-Allow-Origin").isEmpty());
        // Nothing from anywhere else.
        EXPECT_FALSE(page.body.contains("://")) << page.body.toStdString();
    }
    EXPECT_TRUE(get(port, "/").body.contains("<script src=\"/app.js\""));

    const QJsonObject now = get(port, "/api/now").json();
    // Every telegram has the same count, so the readout must equal frequencyHz of that count
    // exactly.
    EXPECT_DOUBLE_EQ(now[QStringLiteral("hz")].toDouble(), frequencyHz(kCount));
    EXPECT_EQ(now[QStringLiteral("text")].toString(), QStringLiteral("50,013 Hz"));
    const QJsonObject link = now[QStringLiteral("link")].toObject();
    EXPECT_TRUE(link[QStringLiteral("open")].toBool());
    EXPECT_EQ(link[QStringLiteral("reason")].toString(), QStringLiteral("open"));
    EXPECT_TRUE(link[QStringLiteral("text")].toString().contains(QStringLiteral("geöffnet")));
    // The clocks: the meter's rate once measured, the host's state as its kernel tells it.
    const QJsonObject clock = now[QStringLiteral("clock")].toObject();
    // Either value may be null while unmeasured or unknown; when present it must have the right
    // JSON type.
    EXPECT_TRUE(clock[QStringLiteral("meterPpm")].isNull() ||
                clock[QStringLiteral("meterPpm")].isDouble());
    EXPECT_TRUE(clock[QStringLiteral("hostSynchronised")].isNull() ||
                clock[QStringLiteral("hostSynchronised")].isBool());
    EXPECT_TRUE(clock[QStringLiteral("text")].toString().startsWith(
        QStringLiteral("Uhr des Messgeräts ")))
        << clock[QStringLiteral("text")].toString().toStdString();
    EXPECT_TRUE(clock[QStringLiteral("text")].toString().contains(
        QStringLiteral("; Uhr dieses Rechners ")));
    const double time = now[QStringLiteral("time")].toDouble();
    // The station's clock must lie within a minute of the test's.
    EXPECT_NEAR(time, double(QDateTime::currentMSecsSinceEpoch()), 60'000);

    // The seconds of the last minute hold every telegram; a day in minutes fits one answer.
    const auto to = static_cast<std::int64_t>(time) + 1000;
    const Answer seconds = get(port, "/api/seconds?from=" + QByteArray::number(to - 60'000) +
                                         "&to=" + QByteArray::number(to));
    ASSERT_EQ(seconds.status, 200);
    const QJsonObject series = seconds.json();
    // Without a step parameter, the slots are 1000 ms wide.
    EXPECT_EQ(series[QStringLiteral("step")].toInt(), 1000);
    double counted = 0;
    const QJsonArray n = series[QStringLiteral("n")].toArray();
    const QJsonArray mean = series[QStringLiteral("mean")].toArray();
    // A second that held telegrams has the exact frequency as its mean; an empty second has null
    // rather than 0.
    for (qsizetype i = 0; i < n.size(); ++i) {
        counted += n[i].toDouble();
        if (n[i].toDouble() > 0)
            EXPECT_DOUBLE_EQ(mean[i].toDouble(), frequencyHz(kCount));
        else
            EXPECT_TRUE(mean[i].isNull());
    }
    EXPECT_EQ(counted, kTelegrams);
    // step=60 asks for minutes: 86,400,000 ms / 60,000 ms gives 1440 slots, or 1441 when the
    // window does not start on a minute.
    const Answer day = get(port, "/api/seconds?from=" + QByteArray::number(to - 86'400'000) +
                                     "&to=" + QByteArray::number(to) + "&step=60");
    ASSERT_EQ(day.status, 200);
    // A day of minutes, one more where the day does not start on a minute.
    EXPECT_GE(day.json()[QStringLiteral("n")].toArray().size(), 1440);
    EXPECT_LE(day.json()[QStringLiteral("n")].toArray().size(), 1441);

    const QJsonObject events = get(port, "/api/events").json();
    // The band limits come back as a two-element array.
    EXPECT_EQ(events[QStringLiteral("band")].toArray(), (QJsonArray{49.8, 50.2}));
    EXPECT_TRUE(events[QStringLiteral("running")].isArray());
    EXPECT_TRUE(events[QStringLiteral("recent")].isArray());

    // Only what is asked for: HEAD without body, no other routes.
    const Answer head =
        exchange(port, "HEAD /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // Without --metrics the metrics route does not exist.
    EXPECT_EQ(get(port, "/metrics").status, 404);
}

TEST_F(WebStation, SharesItsServerWithMetricsOnTheSamePort)
{
    // Set before startStation, which keeps a non-zero port, so the page and --metrics get the same
    // number.
    port = freeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(startStation({QStringLiteral("--metrics"), QString::number(port)}));
    ASSERT_NO_FATAL_FAILURE(sendSame(kCount, 3));
    ASSERT_TRUE(waitUntil([&] { return telegramsCounted() == 3; }, kWaitMs));
    const Answer metrics = get(port, "/metrics");
    EXPECT_EQ(metrics.status, 200);
    // The trailing newline keeps a count such as 30 from matching "3".
    EXPECT_TRUE(metrics.body.contains("tavelkorn_telegrams_total 3\n"))
        << metrics.body.toStdString();
    EXPECT_EQ(get(port, "/api/now").status, 200);
}

TEST_F(WebStation, ShowsTheDayRecordedBeforeARestart)
{
    constexpr int kTelegrams = 12;
    // The folder outlives both stations, so the second one reads what the first wrote.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The first station lives in its own scope and must exit on SIGTERM before the second one
        // starts on the same folder.
        StationUnderTest before;
        before.sysfs().addUsbSerial("ttyUSB0");
        ASSERT_TRUE(before.start({QStringLiteral("--record"), folder.path()}));
        ASSERT_TRUE(before.logSays(QStringLiteral("geöffnet"), kWaitMs))
            << before.log().toStdString();
        runFor(100);
        for (int i = 0; i < kTelegrams; ++i)
            ASSERT_TRUE(before.send("ttyUSB0", kCount, 1));
        runFor(500); // taken by the station's polls
        ASSERT_TRUE(before.stopWith(SIGTERM));
    }
    ASSERT_NO_FATAL_FAILURE(startStation({QStringLiteral("--record"), folder.path()}));
    // Covers the last ten minutes, up to one second ahead of now.
    const auto to = QDateTime::currentMSecsSinceEpoch() + 1000;
    const QByteArray target =
        "/api/seconds?from=" + QByteArray::number(to - 600'000) + "&to=" + QByteArray::number(to);
    double counted = 0;
    // The history may show up only some time after the restart, so the query is repeated; counted
    // is reset on each round and printed on failure.
    ASSERT_TRUE(waitUntil(
        [&] {
            counted = 0;
            for (const QJsonValue n : get(port, target).json()[QStringLiteral("n")].toArray())
                counted += n.toDouble();
            return counted == kTelegrams;
        },
        kWaitMs))
        << counted;
}

// The name from NamedRow becomes the test's name through rowName; request holds the raw bytes sent
// as they are, and status is the expected answer.
struct RefusedRow : NamedRow
{
    QByteArray request;
    int status;
};

class RefusedWebRequests : public WebStation, public ::testing::WithParamInterface<RefusedRow>
{
};

// After each refused request, an ordinary one must still get 200.
TEST_P(RefusedWebRequests, AreAnsweredWithTheirError)
{
    ASSERT_NO_FATAL_FAILURE(startStation());
    const Answer answer = exchange(port, GetParam().request);
    EXPECT_EQ(answer.status, GetParam().status) << answer.body.toStdString();
    // The station goes on serving.
    EXPECT_EQ(get(port, "/api/now").status, 200);
}

// Ends each request's head; every row supplies its own request line and any other headers.
const QByteArray kHost = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

// Malformed has no HTTP version; HeaderTooLarge sends one 20,000-byte header; 86,400,001 ms is one
// more than a day; 1,442,000 ms at the default 1000 ms step is 1442 slots, one more than the day
// query above may return.
INSTANTIATE_TEST_SUITE_P(
    Web, RefusedWebRequests,
    ::testing::Values(
        RefusedRow{"Post", "POST /api/now HTTP/1.1\r\nContent-Length: 0\r\n" + kHost, 405},
        RefusedRow{"Options", "OPTIONS / HTTP/1.1\r\n" + kHost, 405},
        RefusedRow{"Malformed", "GET /\r\n\r\n", 400},
        RefusedRow{"HeaderTooLarge",
                   "GET / HTTP/1.1\r\nX-Long: " + QByteArray(20'000, 'a') + "\r\n" + kHost, 431},
        RefusedRow{"UnknownPath", "GET /etc/passwd HTTP/1.1\r\n" + kHost, 404},
        RefusedRow{"SecondsNotANumber", "GET /api/seconds?from=abc HTTP/1.1\r\n" + kHost, 400},
        RefusedRow{"SecondsBackwards", "GET /api/seconds?from=2000&to=1000 HTTP/1.1\r\n" + kHost,
                   400},
        RefusedRow{"SecondsLongerThanADay",
                   "GET /api/seconds?from=0&to=86400001&step=3600 HTTP/1.1\r\n" + kHost, 400},
        RefusedRow{"SecondsTooManySlots", "GET /api/seconds?from=0&to=1442000 HTTP/1.1\r\n" + kHost,
                   400}),
    rowName);

TEST_F(WebStation, StreamTellsEachSecondInOrderAndTelegramsWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(startStation());
    // Both streams are opened before any telegram; only the second asks for telegrams.
    EventStream seconds(port, "/api/stream");
    EventStream withTelegrams(port, "/api/stream?telegrams=1");
    constexpr int kSeconds = 5;
    QElapsedTimer clock;
    clock.start();
    // A telegram every 20 ms, as the device sends them.
    int sent = 0;
    bool sendFailed = false;
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &device, [&] {
        if (run.send("ttyUSB0", kCount, 1))
            ++sent;
        else
            sendFailed = true;
    });
    device.start(20);
    // Six second events give five gaps to check.
    ASSERT_TRUE(waitUntil([&] { return seconds.named("second").size() >= kSeconds + 1; }, kWaitMs));
    device.stop();
    ASSERT_FALSE(sendFailed);
    EXPECT_TRUE(seconds.head().startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(seconds.head().contains("Content-Type: text/event-stream"));
    const auto told = seconds.named("second");
    // Seconds one after another, none left out, none twice; and about as many as have passed.
    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_EQ(told[i][QStringLiteral("t")].toDouble() -
                      told[i - 1][QStringLiteral("t")].toDouble(),
                  1000.0);
    // After, say, 6.3 seconds, at most 7 second events may have come.
    EXPECT_LE(double(told.size()), clock.elapsed() / 1000.0 + 1);
    // Each second counts the telegrams it held: a second of a loaded machine may hold none, but
    // together they hold what was sent, and never more.
    double counted = 0;
    for (std::size_t i = 0; i < told.size(); ++i)
        counted += told[i][QStringLiteral("n")].toDouble();
    EXPECT_GT(counted, 0);
    // Telegrams sent after the last reported second are not counted yet, so the sum may fall short
    // of sent but never exceed it.
    EXPECT_LE(counted, sent);
    EXPECT_EQ(told.back()[QStringLiteral("now")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("50,013 Hz"));

    // The stream opened without telegrams=1 must never carry telegram events.
    EXPECT_TRUE(seconds.named("telegrams").empty());
    // The device has stopped, so sent is final; the telegram events must together list exactly
    // that many entries in their t arrays.
    ASSERT_TRUE(waitUntil(
        [&] {
            double shown = 0;
            for (const QJsonObject &poll : withTelegrams.named("telegrams"))
                shown += poll[QStringLiteral("t")].toArray().size();
            return shown == sent;
        },
        kWaitMs));
    EXPECT_EQ(withTelegrams.named("telegrams").back()[QStringLiteral("text")].toString(),
              QStringLiteral("50,013 Hz"));
}

// A client that asks for the stream and then reads nothing; its receive buffer is small, so
// what waits for it piles up at the station.
class SilentClient
{
public:
    // A raw socket gives the test control over SO_RCVBUF, which is set before connect so it
    // applies to this connection.
    explicit SilentClient(int port, const QByteArray &target = "/api/stream?telegrams=1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // True only when connect succeeded and the whole request went out; MSG_NOSIGNAL turns a
        // broken pipe into an error instead of a signal.
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
                request.size();
    }
    ~SilentClient() { ::close(m_fd); }
    // It owns the descriptor, so it cannot be copied.
    SilentClient(const SilentClient &) = delete;
    SilentClient &operator=(const SilentClient &) = delete;

    bool isConnected() const { return m_connected; }
    // Reads all that came, now; true when the station had closed the connection.
    bool readToEnd(qint64 &bytes)
    {
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                // Adds to the caller's counter, which the caller must initialise.
                bytes += got;
                continue;
            }
            // 0 is an orderly close and any error other than EAGAIN is a broken connection, both
            // true; EAGAIN means the connection is still open, which gives false.
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The server's side of streams, on small bounds: a third stream is refused while two are open,
// and a client that reads nothing is dropped once it leaves the bound untaken, while the one
// that reads gets everything.
TEST(HttpStreams, AreBoundedInNumberAndInWhatAClientLeavesUnread)
{
    // Small bounds so the test reaches them quickly: two streams, and 8 KiB queued per stream.
    HttpLimits limits;
    limits.maxStreams = 2;
    limits.maxStreamQueuedBytes = 8 * 1024;
    HttpServer server(limits);
    // Every stream the route hands out is kept here, so the test can write to each one.
    std::vector<std::shared_ptr<HttpStream>> streams;
    // Each accepted request opens a stream that begins with a hello event.
    server.route("/s", [&](const HttpRequest &) {
        streams.push_back(std::make_shared<HttpStream>());
        return HttpResponse{
            200, "text/event-stream", "event: hello\ndata: {}\n\n", {}, streams.back()};
    });
    // Port 0 lets the server choose a port; the test needs the chosen port to be positive.
    const int port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(port, 0);

    // Held by unique_ptr so it can be closed partway through the test.
    auto reader = std::make_unique<EventStream>(port, "/s");
    EventStream second(port, "/s");
    ASSERT_TRUE(waitUntil([&] { return server.streamCount() == 2; }, kWaitMs));
    // A third stream while two are open gets 503.
    EXPECT_EQ(get(port, "/s").status, 503);

    // The silent client takes the first reader's place.
    reader.reset();
    ASSERT_TRUE(waitUntil([&] { return server.streamCount() == 1; }, kWaitMs));
    SilentClient silent(port, "/s");
    ASSERT_TRUE(silent.isConnected());
    ASSERT_TRUE(waitUntil([&] { return server.streamCount() == 2; }, kWaitMs));
    // Taken as the stream the route created last, which belongs to the silent client.
    const std::shared_ptr<HttpStream> silentStream = streams.back();

    // 12 + 14 + 1000 + 4 = 1030 bytes per event, so about eight unread events fill the 8 KiB bound
    // beyond what the kernel buffers hold.
    const QByteArray event = "event: tick\ndata: {\"pad\":\"" + QByteArray(1000, 'x') + "\"}\n\n";
    constexpr int kMaxWrites = 2000;
    int writes = 0;
    // Writes until the server drops the silent stream, or stops after 2000 rounds.
    while (silentStream->isOpen() && writes < kMaxWrites) {
        for (const auto &stream : streams)
            stream->write(event);
        ++writes;
        // One millisecond of event loop per round lets the server send what it can.
        runFor(1);
    }
    EXPECT_FALSE(silentStream->isOpen());
    // Dropped within the bound and the systems' buffers, far before all was written.
    EXPECT_LT(writes, 200);
    // The stream that reads must receive one tick per round; none may be lost while the other
    // stream is dropped.
    ASSERT_TRUE(
        waitUntil([&] { return second.named("tick").size() == std::size_t(writes); }, kWaitMs))
        << second.named("tick").size() << " of " << writes;
    EXPECT_TRUE(second.isOpen());
    qint64 bytes = 0;
    // The silent client must see the connection closed.
    EXPECT_TRUE(silent.readToEnd(bytes));
}

TEST_F(WebStation, AClientThatReadsNothingIsDroppedWhileEveryTelegramIsRecorded)
{
    constexpr int kTelegrams = 12'000; // far more than the stream's bound
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The recording goes to a file in a temporary folder that is removed with the test.
    const QString file = dir.filePath(QStringLiteral("aufzeichnung.csv"));
    ASSERT_NO_FATAL_FAILURE(startStation({QStringLiteral("--record"), file}));
    SilentClient silent(port);
    ASSERT_TRUE(silent.isConnected());
    EventStream reader(port, "/api/stream?telegrams=1");
    // One event on the reader proves its stream is open before the burst.
    ASSERT_TRUE(waitUntil([&] { return !reader.events().empty(); }, kWaitMs));

    ASSERT_NO_FATAL_FAILURE(sendFast(kCount, kTelegrams));
    // The station must count all 12,000 telegrams, whatever happens to the silent stream.
    ASSERT_TRUE(waitUntil([&] { return telegramsCounted() == kTelegrams; }, kWaitMs))
        << telegramsCounted();
    ASSERT_TRUE(waitUntil(
        [&] {
            double shown = 0;
            for (const QJsonObject &poll : reader.named("telegrams"))
                shown += poll[QStringLiteral("t")].toArray().size();
            return shown == kTelegrams;
        },
        kWaitMs));
    // The reading stream must stay open through the whole burst.
    EXPECT_TRUE(reader.isOpen());

    qint64 bytes = 0;
    EXPECT_TRUE(silent.readToEnd(bytes)) << "the silent client is still served";
    // What it got before it was dropped: at most the bound and the systems' buffers.
    EXPECT_LT(bytes, 512 * 1024);

    ASSERT_TRUE(run.stopWith(SIGTERM));
    QFile recording(file);
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    const QByteArray rows = recording.readAll();
    // One header line plus one line per telegram: 12,001 newlines give 12,000 rows.
    EXPECT_EQ(rows.count('\n') - 1, kTelegrams) << "header and one row per telegram";
}

// Headless Chromium from Debian, on a profile of its own that goes with the test and with
// nothing of its own on the network, driven through its DevTools protocol on a pipe (fds 3 and
// 4 of the browser): the page's stream never ends, so neither --dump-dom's load nor a virtual
// time budget, which waits for the network, would see the page run.
class Browser
{
public:
    // Empty when chromium is not on the PATH; the browser test then skips.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

    Browser()
    {
        // When a pipe cannot be made, the browser is never started and m_started stays false.
        if (::pipe2(m_toBrowser, O_CLOEXEC) != 0 || ::pipe2(m_fromBrowser, O_CLOEXEC) != 0)
            return;
        QStringList arguments{QStringLiteral("--headless"),
                              QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"),
                              QStringLiteral("--hide-scrollbars"),
                              QStringLiteral("--remote-debugging-pipe"),
                              QStringLiteral("--user-data-dir=") + m_profile.path()};
        // Chromium's sandbox refuses to run as root; only then is it left off.
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << QStringLiteral("about:blank");
        // The browser reads commands from fd 3 and writes replies to fd 4, as
        // --remote-debugging-pipe expects.
        const int toBrowser = m_toBrowser[0];
        const int fromBrowser = m_fromBrowser[1];
        // Runs in the child between fork and exec; dup2 clears O_CLOEXEC on fds 3 and 4, so only
        // those two pipe ends survive into the browser.
        m_process.setChildProcessModifier([toBrowser, fromBrowser] {
            ::dup2(toBrowser, 3);
            ::dup2(fromBrowser, 4);
        });
        // The parent then closes its copies of the child's ends, so a read sees end of file once
        // the browser exits.
        m_process.start(program(), arguments);
        ::close(std::exchange(m_toBrowser[0], -1));
        ::close(std::exchange(m_fromBrowser[1], -1));
        ::fcntl(m_fromBrowser[0], F_SETFL, O_NONBLOCK);
        // Reflects only whether the process started, not whether it is still running later.
        m_started = m_process.waitForStarted();
    }

    ~Browser()
    {
        // Browser.close is sent only to a browser that started.
        if (m_started)
            call(QStringLiteral("Browser.close"), {});
        for (int fd : {m_toBrowser[0], m_toBrowser[1], m_fromBrowser[0], m_fromBrowser[1]})
            if (fd >= 0)
                ::close(fd);
        // Five seconds for the browser to exit on its own before it is killed.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    // A tab on the url, its view a phone's 360 px; false when it did not open.
    bool open(const QString &url)
    {
        // Creates the tab first, then attaches with flatten, so later commands address the tab
        // through its sessionId on the same pipe.
        const QJsonObject target =
            call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), url}});
        const QJsonObject attached =
            call(QStringLiteral("Target.attachToTarget"),
                 {{QStringLiteral("targetId"), target[QStringLiteral("targetId")]},
                  {QStringLiteral("flatten"), true}});
        m_session = attached[QStringLiteral("sessionId")].toString();
        // A 360 by 1000 mobile viewport at scale 1, so the page is laid out for a phone.
        call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
             {{QStringLiteral("width"), 360},
              {QStringLiteral("height"), 1000},
              {QStringLiteral("deviceScaleFactor"), 1},
              {QStringLiteral("mobile"), true}});
        // An earlier failed call leaves targetId undefined and attaching fails, which also shows
        // up here as an empty session.
        return !m_session.isEmpty();
    }

    // What the expression gives in the page, as JSON.
    QJsonValue evaluate(const QString &expression)
    {
        // returnByValue sends the value itself as JSON; a failed call gives an undefined value,
        // which converts to an empty string or 0.
        return call(QStringLiteral("Runtime.evaluate"),
                    {{QStringLiteral("expression"), expression},
                     {QStringLiteral("returnByValue"), true}})[QStringLiteral("result")]
            .toObject()[QStringLiteral("value")];
    }

    QByteArray screenshot()
    {
        // The image arrives base64-encoded in data; a failed call decodes to an empty array.
        return QByteArray::fromBase64(
            call(QStringLiteral("Page.captureScreenshot"),
                 {{QStringLiteral("format"), QStringLiteral("png")}})[QStringLiteral("data")]
                .toString()
                .toLatin1());
    }

    bool isRunning() const { return m_started; }
    // Drains standard error, so each call returns only what was written since the last one.
    QString log() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    // One command and its result; the events in between are left aside.
    QJsonObject call(const QString &method, const QJsonObject &params)
    {
        // Ids start at 1 and rise with every command; the reply is found by matching its id.
        const int id = ++m_lastId;
        QJsonObject message{{QStringLiteral("id"), id},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}};
        // Page-level commands go to the attached tab; Target and Browser commands, and every
        // command before open, go to the browser itself.
        if (!m_session.isEmpty() && !method.startsWith(QLatin1String("Target.")) &&
            !method.startsWith(QLatin1String("Browser.")))
            message.insert(QStringLiteral("sessionId"), m_session);
        // Each message on the pipe is terminated by a NUL byte.
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        // A short write gives an empty result without waiting.
        if (::write(m_toBrowser[1], bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        QJsonObject result;
        (void)waitUntil(
            [&] {
                char buffer[65536];
                // Reads everything available without blocking, since the read end is non-blocking.
                for (ssize_t got; (got = ::read(m_fromBrowser[0], buffer, sizeof buffer)) > 0;)
                    m_received.append(buffer, got);
                // Each complete message is parsed and removed; events and replies with other ids
                // are discarded, not kept for later.
                for (qsizetype end; (end = m_received.indexOf('\0')) >= 0;) {
                    const QJsonObject reply =
                        QJsonDocument::fromJson(m_received.left(end)).object();
                    m_received.remove(0, end + 1);
                    if (reply[QStringLiteral("id")].toInt() == id) {
                        result = reply[QStringLiteral("result")].toObject();
                        return true;
                    }
                }
                // Stops waiting once the browser has exited; after a timeout the result stays
                // empty.
                return m_process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return result;
    }

    // The profile is declared first, so it is destroyed last, after the process object.
    QTemporaryDir m_profile;
    QProcess m_process;
    int m_toBrowser[2] = {-1, -1};
    int m_fromBrowser[2] = {-1, -1};
    bool m_started = false;
    int m_lastId = 0;
    // Empty until open attaches to a tab.
    QString m_session;
    // The start of a message whose NUL byte has not arrived yet.
    QByteArray m_received;
};

TEST_F(WebStation, PageInARealBrowserShowsTheReadoutTheDeviceSentAndItsChartMoves)
{
    if (Browser::program().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(startStation());
    // The device goes on sending while the browser looks.
    QTimer device;
    // The send's result is ignored here; this test checks what the browser shows.
    QObject::connect(&device, &QTimer::timeout, &device,
                     [&] { (void)run.send("ttyUSB0", kCount, 1); });
    device.start(100);
    // More than five telegrams are counted before the browser opens, so the readout has a value to
    // show.
    ASSERT_TRUE(waitUntil([&] { return telegramsCounted() > 5; }, kWaitMs));

    Browser browser;
    ASSERT_TRUE(browser.isRunning());
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)))
        << browser.log().toStdString();
    // "|| {}" makes a missing element give undefined text, which reads as an empty string instead
    // of a script error.
    const auto text = [&](const char *id) {
        return browser
            .evaluate(QStringLiteral("(document.getElementById('%1') || {}).textContent")
                          .arg(QLatin1String(id)))
            .toString();
    };
    // The chart's point count from its data-points attribute, or 0 when the attribute is absent.
    const auto drawn = [&] {
        return browser
            .evaluate(
                QStringLiteral("Number(document.getElementById('recent').dataset.points || 0)"))
            .toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return text("readout") == QStringLiteral("50,013 Hz"); }, kWaitMs))
        << text("readout").toStdString() << browser.log().toStdString();
    EXPECT_EQ(
        browser.evaluate(QStringLiteral("document.getElementById('link').className")).toString(),
        QStringLiteral("link up"));
    EXPECT_TRUE(text("linktext").contains(QStringLiteral("geöffnet")))
        << text("linktext").toStdString();
    // The chart of the last minutes moves: it draws the telegrams that come while it is open.
    int before = 0;
    // Waits for the first drawn points and keeps their count in before.
    ASSERT_TRUE(waitUntil([&] { return (before = drawn()) > 0; }, kWaitMs));
    // Ten more points, at one telegram per 100 ms, take about a second of live data.
    ASSERT_TRUE(waitUntil([&] { return drawn() >= before + 10; }, kWaitMs)) << before;
    // It fits the phone: nothing wider than the screen.
    EXPECT_LE(browser.evaluate(QStringLiteral("document.documentElement.scrollWidth")).toInt(),
              360);

    // The day's chart has its first minute too, before the screenshot.
    runFor(2000);
    const QByteArray png = browser.screenshot();
    // Starts with the PNG signature, so the decoded data is a PNG image.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // The IHDR width is stored big-endian in bytes 16 to 19 of the file.
    const auto width =
        (uchar(png[16]) << 24) | (uchar(png[17]) << 16) | (uchar(png[18]) << 8) | uchar(png[19]);
    EXPECT_EQ(width, 360);
    // For the README: TAVELKORN_WEB_SCREENSHOT=docs/tavelkorn-web.png.
    const QString keep = qEnvironmentVariable("TAVELKORN_WEB_SCREENSHOT");
    // The image is written only when the variable names a file.
    if (!keep.isEmpty()) {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
}

} // namespace
