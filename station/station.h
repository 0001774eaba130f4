#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

#include "acquisition/linkstatus.h"
#include "acquisition/monitor.h"
#include "measurement/frequencystats.h"
#include "measurement/reading.h"
#include "publish/metrics.h"
#include "publish/websource.h"
#include "station/stationlog.h"
#include "station/stationoptions.h"
#include "station/systemdnotifier.h"

class PortInventory;
class StationMetricsServer;
class StationNetwork;
class StationWebServer;
class MonitorPublisher;
class DatabasePublisher;
class TelegramPrinter;
struct RecordingError;

// The station: the stream of readings with the recorder and no window, told by a log, the
// standard output and systemd. A write that fails during a run stops nothing but the file,
// which is tried again every kRetryIntervalMs.
class Station : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRetryIntervalMs = 10'000;
    static constexpr int kSummaryIntervalMs = 60'000;
    static constexpr int kStatusIntervalMs = 1000;

    Station(const StationOptions &options, PortInventory &inventory, QString sysRoot,
            QObject *parent = nullptr);
    ~Station() override;

    // Starts recording and opens the port, or waits for it; the exit code when the station
    // cannot go on.
    std::optional<int> start();
    // Syncs the recording, closes the port; then finished(exitCode).
    void stop(int exitCode);
    // For logrotate: the recording's file is opened anew under its name.
    void reopenRecording();

    Monitor &monitor() { return m_monitor; }

Q_SIGNALS:
    void finished(int exitCode);

private:
    void linkChanged(const LinkStatus &status);
    void telegramsReceived(const std::vector<Reading> &telegrams);
    void recordingFailed(const RecordingError &error);
    void retryRecording();
    void logSummary();
    void updateStatus();
    QString recordingFile();
    std::optional<int> startPublishing();
    std::optional<int> startDatabase();
    std::optional<int> startMetrics();
    std::optional<int> startWeb();
    // The network module, loaded at the first part asked for; nothing, said in the log, when it
    // is missing.
    StationNetwork *network();
    MetricsSnapshot metricsSnapshot();
    WebSource webSource();

    StationOptions m_options;
    QString m_sysRoot;
    Monitor m_monitor;
    StationLog m_log;
    SystemdNotifier m_systemd;
    TelegramPrinter *m_printer = nullptr;
    StationNetwork *m_network = nullptr;
    std::unique_ptr<MonitorPublisher> m_publisher;
    // The database's publisher drives its writer, whose counters are read here.
    std::unique_ptr<MonitorPublisher> m_database;
    DatabasePublisher *m_databaseWriter = nullptr;
    std::unique_ptr<StationMetricsServer> m_metrics;
    std::unique_ptr<StationWebServer> m_web;
    QTimer m_retry;
    QTimer m_summary;
    QTimer m_status;
    LinkReason m_reason = LinkReason::Closed;
    FrequencyStats m_minute;
    MinuteWindow m_lastMinute;
    LatestReading m_latest;
    std::uint64_t m_strayAtMinute = 0;
    std::uint16_t m_lastCount = 0;
    // The recorder's lost rows already reported.
    std::uint64_t m_reportedLostRows = 0;
    bool m_recordingWanted = false;
    bool m_started = false;
    bool m_stopping = false;
};
