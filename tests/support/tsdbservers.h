#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <optional>

// A real time-series database from Debian's packages, started by the test on 127.0.0.1 on free
// ports with its data in a folder of its own, never as the system's service, and stopped at the
// end. stop() and start() again keep the ports and the data, as an outage of the server.
class TsdbServer
{
public:
    enum class Kind { VictoriaMetrics, InfluxDb };
    static constexpr int kStartWaitMs = 30'000;

    explicit TsdbServer(Kind kind);
    ~TsdbServer();
    TsdbServer(const TsdbServer &) = delete;
    TsdbServer &operator=(const TsdbServer &) = delete;

    // The program, or empty when the package is not installed.
    static QString program(Kind kind);

    // False, with the server's output in log(), when it did not come up in time.
    [[nodiscard]] bool start();
    // SIGTERM, so it writes what it holds before it goes; false when it did not end in time.
    bool stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // The URL a station's tsdb= names: VictoriaMetrics' base, InfluxDB's with ?db=.
    QString writeBase() const;
    static constexpr char kDatabase[] = "tavelkorn";
    QString log() const { return m_log; }

    // The body of an answer to GET path?query, or nothing in the time; for /api/v1/export and
    // /query. VictoriaMetrics' recent points are asked for after a flush of its buffers.
    [[nodiscard]] std::optional<QByteArray> get(const QString &path, const QUrlQuery &query);

private:
    bool writeConfig();
    bool answers();

    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
    int m_httpPort = 0;
    int m_rpcPort = 0; // InfluxDB's backup service, which it binds whatever the config says
};
