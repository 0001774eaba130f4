// What the station's page costs: the station's process CPU at the device's rate with the page
// open in no, one and ten clients (each takes the page and its script once, then the stream of
// seconds and telegrams the page reads), and its peak resident memory with the day of seconds
// it keeps for the page, beside a station without the page.

#include "bench/devicechild.h"
#include "bench/options.h"
#include "bench/processcost.h"
#include "bench/report.h"
#include "history/history.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWarmUpMs = 3000;
// Ten clients add at most this share of one core.
constexpr double kTenClientsTargetPercent = 1.0;

// Listening on port 0 makes the system pick a free local port; the probe closes when it goes out
// of scope, and the number is then handed to the station's --web.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A browser's share of the work: the page's files, then the stream, read as it comes.
class PageClient
{
public:
    // All four requests go into one buffer and are written together once connected, so the three
    // page files and the stream are pipelined on one connection. The stream request comes last and
    // stays open, so bytes keep arriving for as long as the client lives.
    explicit PageClient(int port)
    {
        for (const char *target : {"/", "/app.js", "/style.css"})
            m_requests += QByteArray("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        m_requests += "GET /api/stream?telegrams=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket,
                         [this] { m_socket.write(m_requests); });
        // Only the byte count is kept; the data is dropped, so a client costs the bench almost
        // nothing beside the station.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll().size(); });
        // The connection is made asynchronously and only completes while the event loop runs, that
        // is inside a later runFor.
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    // Counts every byte read, headers and page files included, not only the stream.
    qint64 received() const { return m_received; }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QByteArray m_requests;
    QTcpSocket m_socket;
    qint64 m_received = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.endsHere())
        return parsed.exitCode;
    const BenchOptions &options = parsed.options;

    // Forked before Qt starts a thread.
    DeviceChild device;
    if (!device.start(options.rate)) {
        std::fputs("bench_web: the simulated device did not start\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    std::printf("bench_web: %d s per stretch at %d telegrams/s, device %s\n", options.seconds,
                options.rate, qPrintable(device.ptyName()));
    const auto runFor = [&app](int ms) {
        QTimer::singleShot(ms, &app, &QCoreApplication::quit);
        app.exec();
    };

    // A station without the page first, for its memory.
    QProcess plain;
    plain.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without --web, so its memory after the warm-up is the baseline the page's memory is set
    // against; it is stopped before the page-serving station starts.
    plain.start(QStringLiteral(TAVELKORN_STATION), {QStringLiteral("--port"), device.devicePath()});
    if (!plain.waitForStarted()) {
        std::fputs("bench_web: the station did not start\n", stderr);
        return 1;
    }
    runFor(kWarmUpMs);
    const double plainPeakMiB = peakResidentMiB(plain.processId());
    stopChild(plain);

    const int port = freePort();
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(TAVELKORN_STATION),
                  {QStringLiteral("--port"), device.devicePath(), QStringLiteral("--web"),
                   QString::number(port)});
    if (!station.waitForStarted()) {
        std::fputs("bench_web: the station did not start\n", stderr);
        return 1;
    }
    runFor(kWarmUpMs);

    // Each call opens its clients, lets them connect and start streaming for a second, then
    // measures the station's CPU over options.seconds. The clients are destroyed when the call
    // returns, which closes their sockets before the next call. For example, 0.3 s of CPU over 10
    // s gives 3%.
    const auto cpuPercentWith = [&](int clients, qint64 &received) {
        std::vector<std::unique_ptr<PageClient>> open;
        for (int i = 0; i < clients; ++i)
            open.push_back(std::make_unique<PageClient>(port));
        runFor(1000); // connected and streaming
        const double before = cpuSecondsPrecise(station.processId());
        runFor(options.seconds * 1000);
        const double cpu = cpuSecondsPrecise(station.processId()) - before;
        received = 0;
        for (const auto &client : open)
            received += client->isOpen() ? client->received() : 0;
        return 100.0 * cpu / options.seconds;
    };
    qint64 received0 = 0, received1 = 0, received10 = 0;
    // Run in the order no, one and ten clients on the same station, so each stretch starts after
    // the previous stretch's clients are gone.
    const double none = cpuPercentWith(0, received0);
    const double one = cpuPercentWith(1, received1);
    const double ten = cpuPercentWith(10, received10);
    // Read after the ten-client stretch, so it covers the station's whole run with the page.
    const double peakMiB = peakResidentMiB(station.processId());
    const bool stationRan = station.state() == QProcess::Running;
    stopChild(station);
    device.stop();

    Report report;
    report.setInfo(QStringLiteral("seconds"), options.seconds);
    report.setInfo(QStringLiteral("rate"), options.rate);
    report.add(QStringLiteral("station CPU, page served, no client"), none, QStringLiteral("%"));
    report.add(QStringLiteral("station CPU, page open in one client"), one, QStringLiteral("%"));
    report.add(QStringLiteral("station CPU, page open in ten clients"), ten, QStringLiteral("%"));
    // The difference from the no-client stretch isolates what serving ten clients adds. For
    // example, 2.0% with none and 2.6% with ten gives 0.6, under the 1.0 target.
    report.add(QStringLiteral("ten clients add"), ten - none, QStringLiteral("% of a core"),
               kTenClientsTargetPercent);
    report.add(QStringLiteral("bytes to ten clients per second"),
               static_cast<double>(received10) / options.seconds, QStringLiteral("B/s"));
    report.add(QStringLiteral("station peak resident memory, no page"), plainPeakMiB,
               QStringLiteral("MiB"));
    report.add(QStringLiteral("station peak resident memory, page with a day of seconds"), peakMiB,
               QStringLiteral("MiB"));
    // Taken from a History built here in the bench, not measured in the station.
    report.add(QStringLiteral("history kept for the page (seconds and minutes rings)"),
               static_cast<double>(History().memoryBytes()) / (1024.0 * 1024.0),
               QStringLiteral("MiB"));
    report.print();
    if (!options.jsonPath.isEmpty())
        report.writeJson(options.jsonPath);
    // A station that exited, or a single client that got no bytes, fails the run even when every
    // target was met.
    if (!stationRan || received1 == 0) {
        std::fputs("bench_web: the station ended or served nothing during the run\n", stderr);
        return 1;
    }
    return options.strict && !report.allMet() ? 1 : 0;
}
