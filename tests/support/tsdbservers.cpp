/*
 * Runs a real VictoriaMetrics or InfluxDB process for a test, on loopback ports and with a
 * temporary folder for its data, and talks to it over HTTP. Each HTTP exchange goes through
 * request(). request() runs the event loop until the reply finishes, so the merged process output
 * is also collected into m_log meanwhile. start() picks the ports and, for InfluxDB, writes the
 * config and creates the database, but only on the first start. A later start() reuses the ports,
 * the files and the data. stop() ends the process and gives it time to write out what it holds.
 */
#include "tests/support/tsdbservers.h"

#include "tests/support/waiting.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>

namespace {

constexpr int kStopWaitMs = 30'000;
constexpr int kRequestWaitMs = 15'000;

// Lets the system choose a free port, then releases it when probe goes out of scope; 0 when
// nothing could be bound.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// One request and its answer, the event loop running meanwhile.
std::optional<std::pair<int, QByteArray>> request(const QUrl &url, const QByteArray *postBody)
{
    // The reply is declared after network, so it is destroyed first, while its manager still
    // exists.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Qt aborts a transfer that stalls this long; the wait below allows one second more, so the
    // reply normally finishes, with an error, before that wait gives up.
    request.setTransferTimeout(kRequestWaitMs);
    // Only a POST has a body, and the only POST here is InfluxDB's form-encoded q=..., which needs
    // this type.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(postBody ? network.post(request, *postBody)
                                                  : network.get(request));
    if (!waitUntil([&] { return reply->isFinished(); }, kRequestWaitMs + 1000))
        return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No HTTP status means no HTTP answer came, for example when the connection was refused while
    // the server was still starting; any real status, even 500, is passed on.
    if (status == 0)
        return std::nullopt;
    return std::pair{status, reply->readAll()};
}

} // namespace

TsdbServer::TsdbServer(Kind kind) : m_kind(kind)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output is only appended while the event loop runs, as it does inside waitUntil() and
    // request().
    QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                     [this] { m_log += QString::fromUtf8(m_process.readAll()); });
}

TsdbServer::~TsdbServer()
{
    stop();
}

QString TsdbServer::program(Kind kind)
{
    return QStandardPaths::findExecutable(kind == Kind::VictoriaMetrics
                                              ? QStringLiteral("victoria-metrics")
                                              : QStringLiteral("influxd"));
}

QString TsdbServer::writeBase() const
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
    return m_kind == Kind::InfluxDb ? base + QStringLiteral("?db=") + QLatin1String(kDatabase)
                                    : base;
}

bool TsdbServer::writeConfig()
{
    // Only loopback, no report to the vendor, nothing the test does not need.
    const QString data = m_dir.path();
    const QByteArray config = QStringLiteral(R"(reporting-disabled = true
bind-address = "127.0.0.1:%1"
[meta]
  dir = "%2/meta"
[data]
  dir = "%2/data"
  wal-dir = "%2/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:%3"
  log-enabled = false
[monitor]
  store-enabled = false
[continuous_queries]
  enabled = false
[subscriber]
  enabled = false
)")
                                  .arg(m_rpcPort)
                                  .arg(data)
                                  .arg(m_httpPort)
                                  .toUtf8();
    QFile file(m_dir.filePath(QStringLiteral("influxdb.conf")));
    // A short write counts as failure, so start() never runs InfluxDB with half a config.
    return file.open(QIODevice::WriteOnly) && file.write(config) == config.size();
}

bool TsdbServer::start()
{
    if (isRunning())
        return true;
    const QString binary = program(m_kind);
    if (binary.isEmpty() || !m_dir.isValid())
        return false;
    // m_httpPort is 0 only before the first start. A restart keeps the ports, so writeBase() stays
    // valid across a stop/start outage.
    const bool first = m_httpPort == 0;
    if (first) {
        m_httpPort = freePort();
        m_rpcPort = freePort();
    }
    QStringList arguments;
    if (m_kind == Kind::VictoriaMetrics) {
        // Deduplication to the millisecond: a point written twice is one, as in InfluxDB.
        arguments << QStringLiteral("-storageDataPath=%1/data").arg(m_dir.path())
                  << QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(m_httpPort)
                  << QStringLiteral("-dedup.minScrapeInterval=1ms")
                  << QStringLiteral("-retentionPeriod=100y") << QStringLiteral("-loggerLevel=WARN");
    } else {
        // The config sits in m_dir and outlives the process, so it is written once.
        if (first && !writeConfig())
            return false;
        arguments << QStringLiteral("-config") << m_dir.filePath(QStringLiteral("influxdb.conf"));
    }
    m_process.start(binary, arguments);
    if (!m_process.waitForStarted())
        return false;
    // Stops polling as soon as the process dies, instead of waiting the full 30 s. The isRunning()
    // check afterwards tells a crash from a server that answers.
    if (!waitUntil([this] { return !isRunning() || answers(); }, kStartWaitMs) || !isRunning())
        return false;
    // The database lives in the kept data folder, so it is created only on the first start. The +
    // signs encode the spaces of CREATE DATABASE in the form body.
    if (m_kind == Kind::InfluxDb && first) {
        const QByteArray create =
            QByteArrayLiteral("q=CREATE+DATABASE+") + QByteArray(kDatabase);
        const auto created =
            request(QUrl(QStringLiteral("http://127.0.0.1:%1/query").arg(m_httpPort)), &create);
        if (!created || created->first != 200)
            return false;
    }
    return true;
}

bool TsdbServer::answers()
{
    const QString path = m_kind == Kind::VictoriaMetrics ? QStringLiteral("/health")
                                                         : QStringLiteral("/ping");
    const auto answer =
        request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(path)), nullptr);
    // Any 2xx counts as healthy.
    return answer && answer->first >= 200 && answer->first < 300;
}

bool TsdbServer::stop()
{
    if (!isRunning())
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(kStopWaitMs))
        return true;
    // After the 30 s grace period the process is killed, and false reports that it may not have
    // written everything out.
    m_process.kill();
    m_process.waitForFinished();
    return false;
}

std::optional<QByteArray> TsdbServer::get(const QString &path, const QUrlQuery &query)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
    // Without the flush, points written just before would not be visible to the export yet. Only a
    // missing HTTP answer fails here; the flush's status is not checked.
    if (m_kind == Kind::VictoriaMetrics &&
        !request(QUrl(base + QStringLiteral("/internal/force_flush")), nullptr))
        return std::nullopt;
    QUrl url(base + path);
    url.setQuery(query);
    const auto answer = request(url, nullptr);
    if (!answer || answer->first != 200)
        return std::nullopt;
    return answer->second;
}
