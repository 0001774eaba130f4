/*
 * Runs the headless station around a Monitor. The constructor wires the monitor's stream, recorder
 * and event watch to the log. start() checks the port, starts recording and the optional network
 * services, then opens the link and tells systemd it is ready; stop() winds all of it down once
 * and emits finished. Network services come from the plugin loaded on first need, and their
 * servers read the station's live state through the snapshot and web-source callbacks.
 */
#include "station/station.h"

#include "core/config-tavelkorn.h"

#include "acquisition/eventwatch.h"
#include "acquisition/hostclock.h"
#include "acquisition/readingstream.h"
#include "core/brokerurl.h"
#include "core/eventtexts.h"
#include "core/recordingtexts.h"
#include "publish/monitorpublisher.h"
#include "recording/recorder.h"
#include "serial/commportdriver.h"
#include "serial/sysfsports.h"
#include "station/networkloader.h"
#include "station/portlisting.h"
#include "station/stationnetwork.h"
#include "station/stationtexts.h"
#include "station/telegramprinter.h"

#include "publish/publishsettings.h"

#include "core/tavelkorn_version.h"
#include "history/history.h"
#include "measurement/frequency.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

// Exit code for failures that waiting will not cure; start() returns it inside the optional and
// the printer's handler passes it to stop().
constexpr int kCannotGoOn = 1;

// What a link that did not open at start says about going on: a missing port is waited for,
// the rest will not mend itself.
bool isSameAddress(const ListenAddress &a, const ListenAddress &b)
{
    // Hosts are compared as written, so two spellings of one address count as different addresses.
    return a.port == b.port && a.host == b.host;
}

// Short words for a LinkReason, sent to the page as linkReason; a value outside the enum falls
// back to "failed".
const char *linkReasonWord(LinkReason reason)
{
    switch (reason) {
    case LinkReason::Open:
        return "open";
    case LinkReason::Closed:
        return "closed";
    case LinkReason::NoPort:
        return "no-port";
    case LinkReason::Missing:
        return "missing";
    case LinkReason::Busy:
        return "busy";
    case LinkReason::NoAccess:
        return "no-access";
    case LinkReason::LineSettings:
        return "line-settings";
    case LinkReason::Failed:
        return "failed";
    case LinkReason::Lost:
        return "lost";
    case LinkReason::Reconnecting:
        return "reconnecting";
    }
    return "failed";
}

// Busy, NoAccess, LineSettings and Failed end the station at start. NoPort and Missing fall to the
// default, because the link waits for a missing port, as do the states that are no failure at all.
bool isFatalAtStart(LinkReason reason)
{
    switch (reason) {
    case LinkReason::Busy:
    case LinkReason::NoAccess:
    case LinkReason::LineSettings:
    case LinkReason::Failed:
        return true;
    default:
        return false;
    }
}

} // namespace

Station::Station(const StationOptions &options, PortInventory &inventory, QString sysRoot,
                 QObject *parent)
    : QObject(parent), m_options(options), m_sysRoot(std::move(sysRoot)),
      // The page's charts need the last day of seconds; without it nothing is kept.
      m_monitor(inventory,
                options.web.isEmpty() ? Monitor::KeepHistory::No : Monitor::KeepHistory::Yes)
{
    ReadingStream &stream = m_monitor.stream();
    // With this set, a port that is not there yet is waited for instead of failing, which the
    // start-time fatality check counts on.
    stream.link().setWaitForMissingPort(true);
    connect(&m_monitor, &Monitor::telegramsTaken, this, &Station::telegramsReceived);
    connect(&stream, &ReadingStream::linkChanged, this, &Station::linkChanged);

    Recorder &recorder = m_monitor.recorder();
    connect(&recorder, &Recorder::failed, this, &Station::recordingFailed);
    // While a retry is active, the new file is announced by retryRecording together with the lost
    // rows, so the log does not name it twice.
    connect(&recorder, &Recorder::fileChanged, this, [this] {
        if (!m_retry.isActive())
            m_log.line(QStringLiteral("Aufzeichnung in %1").arg(recordingFile()));
    });

    EventWatch &events = m_monitor.events();
    events.setLevels(m_options.alarmLevels);
    connect(&events, &EventWatch::eventStarted, this, [this](const AlarmEvent &event) {
        m_log.line(eventStartLogLine(event, m_monitor.events().levels()));
    });
    connect(&events, &EventWatch::eventEnded, this, [this](const AlarmEvent &event) {
        m_log.line(eventEndLogLine(event, m_monitor.events().levels()));
    });
    connect(&m_monitor, &Monitor::eventFileFailed, this,
            [this](const RecordingError &error) { m_log.line(eventFileErrorText(error)); });

    if (m_options.print) {
        m_printer = new TelegramPrinter(stdout, this);
        connect(m_printer, &TelegramPrinter::closed, this, [this](int errorNumber) {
            // A reader that stopped reading (`| head`) is no failure.
            if (errorNumber == EPIPE) {
                stop(0);
                return;
            }
            m_log.line(QStringLiteral("Standardausgabe: %1").arg(systemErrorReason(errorNumber)));
            // Any other write error on standard output ends the station with kCannotGoOn, after
            // logging the system's reason.
            stop(kCannotGoOn);
        });
    }

    m_retry.setInterval(kRetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &Station::retryRecording);
    m_summary.setInterval(kSummaryIntervalMs);
    connect(&m_summary, &QTimer::timeout, this, &Station::logSummary);
    // Coarse, so they share wakeups with the link's poll.
    m_status.setTimerType(Qt::CoarseTimer);
    m_status.setInterval(kStatusIntervalMs);
    connect(&m_status, &QTimer::timeout, this, &Station::updateStatus);
}

Station::~Station() = default;

// Returns nothing when the station runs, else the exit code. The console check and the recording
// come first, then the publisher, database, page and metrics in that order, and the link opens
// last, once its consumers are set up.
std::optional<int> Station::start()
{
    const PortChoice &port = m_options.port;
    if (!port.devicePath.isEmpty()) {
        // Whatever a path or name points at ("/dev/serial0" on a Raspberry Pi), the system's
        // console is never opened: the name as given and the node it leads to are both asked.
        const QString device = QFileInfo(port.devicePath).canonicalFilePath();
        // The resolved entry is empty when the path does not exist. The check skips it, leaving a
        // missing node for the link to report.
        for (const QString &path : {port.devicePath, device}) {
            const QString kernelName = QFileInfo(path).fileName();
            if (path.isEmpty() || !isConsoleTty(m_sysRoot.toStdString(), kernelName.toStdString()))
                continue;
            m_log.line(QStringLiteral("%1 ist die Konsole des Systems und wird nie geöffnet; für "
                                      "das Messgerät console=%2 aus der Kernel-Befehlszeile "
                                      "nehmen")
                           .arg(port.label, kernelName));
            return kStationUsageError;
        }
    }

    if (!m_options.recordPath.isEmpty()) {
        m_recordingWanted = true;
        ArchiveSettings archive;
        archive.keepDays = m_options.keepDays;
        // Shifting by 20 turns megabytes into bytes, so 100 MB becomes 104857600.
        archive.minFreeBytes = m_options.minFreeMb << 20;
        m_monitor.recorder().setArchiveSettings(std::move(archive));
        // A recorder that cannot start ends the station here. Its error reaches the log through
        // recordingFailed, which logs without retrying while m_started is still false.
        if (!m_monitor.recorder().start(m_options.recordPath))
            return kCannotGoOn;
    }

    if (const auto exitCode = startPublishing())
        return exitCode;
    if (const auto exitCode = startDatabase())
        return exitCode;
    if (const auto exitCode = startWeb())
        return exitCode;
    if (const auto exitCode = startMetrics())
        return exitCode;

    ReadingStream &stream = m_monitor.stream();
    if (port.number > 0)
        stream.reopen(port.number, m_options.baudRate);
    else
        stream.reopen(port.devicePath, m_options.baudRate);
    // The opening status goes through the same handler as later changes, so it reaches both the
    // log and the systemd status.
    linkChanged(stream.status());
    const QString devicePath =
        port.number > 0 ? QString::fromStdString(m_monitor.inventory().devicePath(port.number))
                        : port.devicePath;
    if (const QString latency = latencyText(devicePath, m_sysRoot); !latency.isEmpty())
        m_log.line(QStringLiteral("%1: %2 (das Zeitfenster, in dem der Adapter Bytes hält)")
                       .arg(port.label, latency));
    // On a fatal reason, the recording started above is stopped again before the failure code is
    // returned.
    if (isFatalAtStart(stream.status().reason)) {
        m_monitor.recorder().stop();
        return kCannotGoOn;
    }
    m_started = true;
    // systemd hears ready only once the link has opened or is waiting for its port.
    m_systemd.ready();
    updateStatus();
    // Stray bytes counted before this point are kept out of the first minute's summary.
    m_strayAtMinute = stream.strayByteCount();
    // Told at start and at each change; the times are written whatever it says.
    connect(&m_monitor.hostClock(), &HostClockWatch::changed, this,
            [this](const std::optional<HostClockState> &state) {
                m_log.line(hostClockLogText(state));
            });
    m_monitor.hostClock().start();
    m_summary.start();
    m_status.start();
    return std::nullopt;
}

void Station::stop(int exitCode)
{
    // A second call, such as the printer's closed handler firing during shutdown, changes nothing,
    // and finished is emitted only once.
    if (m_stopping)
        return;
    m_stopping = true;
    m_systemd.stopping();
    m_retry.stop();
    // What runs is told and written while the recording is still there.
    m_monitor.events().finish();
    Recorder &recorder = m_monitor.recorder();
    if (recorder.isRecording()) {
        if (const auto error = recorder.stop())
            m_log.line(recordingErrorText(*error));
        else
            m_log.line(QStringLiteral("Aufzeichnung beendet"));
    }
    m_monitor.stream().close();
    if (m_publisher)
        m_publisher->stop();
    if (m_database)
        m_database->stop();
    Q_EMIT finished(exitCode);
}

std::optional<int> Station::startPublishing()
{
    // No MQTT settings means publishing was not asked for, which is not an error.
    auto settings = publishSettingsOf(m_options.mqtt);
    if (!settings)
        return std::nullopt;
#if TAVELKORN_HAVE_MQTT
    StationNetwork *network = this->network();
    if (!network)
        return kCannotGoOn;
    settings->port = m_options.port.label;
    settings->baudRate = m_options.baudRate;
    auto publisher = network->createPublisher(std::move(*settings));
    if (!publisher)
        return kCannotGoOn;
    // From here to stop(), events included: what runs is ended before it says offline.
    m_publisher = std::make_unique<MonitorPublisher>(m_monitor, std::move(publisher),
                                                     MonitorPublisher::Follow::StartAndStop);
    connect(m_publisher.get(), &MonitorPublisher::logLine, this,
            [this](const QString &line) { m_log.line(line); });
    if (!m_publisher->start())
        return kCannotGoOn;
    return std::nullopt;
#else
    m_log.line(QStringLiteral("MQTT: diese Station ist ohne libmosquitto gebaut"));
    // Asking for MQTT in a build without it is a failure, not a silent skip.
    return kCannotGoOn;
#endif
}

std::optional<int> Station::startDatabase()
{
    if (!m_options.tsdb.url)
        return std::nullopt;
#if TAVELKORN_HAVE_METRICS
    StationNetwork *network = this->network();
    if (!network)
        return kCannotGoOn;
    TsdbSettings settings;
    settings.url = *m_options.tsdb.url;
    settings.password = m_options.tsdb.password;
    settings.station = m_options.mqtt.station;
    settings.maxSpoolBytes = m_options.tsdb.spoolMb << 20;
    settings.spoolFolder = m_options.tsdb.spool;
    // Without a given spool folder, the spool goes to tsdb-spool beside the recording: inside
    // recordPath when that is a folder, next to the file otherwise. For example, /data/rec.csv
    // gives /data/tsdb-spool.
    if (settings.spoolFolder.isEmpty()) {
        const QFileInfo record(m_options.recordPath);
        settings.spoolFolder = QDir(record.isDir() ? record.absoluteFilePath()
                                                   : record.absolutePath())
                                   .filePath(QStringLiteral("tsdb-spool"));
    }
    auto writer = network->createDatabasePublisher(settings);
    if (!writer)
        return kCannotGoOn;
    // Ownership of the writer passes to the MonitorPublisher below. This pointer stays usable
    // while m_database holds the writer, and metricsSnapshot reads the counters through it.
    m_databaseWriter = writer.get();
    m_database = std::make_unique<MonitorPublisher>(m_monitor, std::move(writer),
                                                    MonitorPublisher::Follow::StartAndStop);
    connect(m_database.get(), &MonitorPublisher::logLine, this,
            [this](const QString &line) { m_log.line(line); });
    if (!m_database->start())
        return kCannotGoOn;
    m_log.line(QStringLiteral("Datenbank: schreibt nach %1 (Zwischenspeicher %2, höchstens "
                              "%3 MB)")
                   .arg(settings.url.display(), settings.spoolFolder)
                   .arg(m_options.tsdb.spoolMb));
    return std::nullopt;
#else
    m_log.line(QStringLiteral("Datenbank: diese Station ist ohne Qt Network gebaut"));
    return kCannotGoOn;
#endif
}

// Closes the current file and opens a new one at the same path. It does nothing when recording was
// not asked for or the recorder is stopped, as it is during a retry; a failed start reaches
// recordingFailed and its retries.
void Station::reopenRecording()
{
    Recorder &recorder = m_monitor.recorder();
    if (!m_recordingWanted || !recorder.isRecording())
        return;
    // Rows written so far stay in the renamed file; the new one is announced as it opens.
    if (const auto error = recorder.stop())
        m_log.line(recordingErrorText(*error));
    recorder.start(m_options.recordPath);
}

void Station::linkChanged(const LinkStatus &status)
{
    // The line depends on the previous reason, so m_reason is updated only after the line is
    // built. An empty line means the change is not logged.
    const QString line = linkLogLine(m_options.port.label, status, m_reason);
    if (!line.isEmpty())
        m_log.line(line);
    m_reason = status.reason;
    updateStatus();
}

// m_minute takes counts for the minute summary, while m_lastMinute and m_latest take whole
// readings for the metrics. Only the batch's last telegram sets the latest count and reading.
void Station::telegramsReceived(const std::vector<Reading> &telegrams)
{
    for (const Reading &telegram : telegrams) {
        m_minute.add(telegram.count);
        m_lastMinute.add(telegram);
    }
    m_lastCount = telegrams.back().count;
    m_latest.add(telegrams.back());
    if (m_web)
        m_web->telegrams(telegrams);
    if (m_printer)
        m_printer->print(telegrams);
}

void Station::recordingFailed(const RecordingError &error)
{
    // Failures that arrive during shutdown start no retries.
    if (m_stopping)
        return;
    // At start the station does not go on without its file.
    if (!m_started) {
        m_log.line(recordingErrorText(error));
        return;
    }
    // Said once; the tries after it are quiet until one succeeds.
    if (!m_retry.isActive())
        m_log.line(QStringLiteral("%1 Neuer Versuch alle %2 s.")
                       .arg(recordingErrorText(error))
                       .arg(kRetryIntervalMs / 1000));
    // Starting an active QTimer restarts its interval, so each failure pushes the next try a full
    // interval away.
    m_retry.start();
}

void Station::retryRecording()
{
    if (!m_monitor.recorder().start(m_options.recordPath))
        return;
    m_retry.stop();
    // The new file holds nothing yet: what the recorder lost since the last report is gone.
    const std::uint64_t lost = m_monitor.recorder().lostRows();
    // Only rows lost since the last report are told: 120 lost in all, with 100 already reported,
    // gives 20.
    const std::uint64_t unwritten = lost - m_reportedLostRows;
    m_reportedLostRows = lost;
    m_log.line(QStringLiteral("Aufzeichnung fortgesetzt in %1; %2 Telegramme konnten nicht "
                              "geschrieben werden")
                   .arg(recordingFile())
                   .arg(unwritten));
}

void Station::logSummary()
{
    // The summary reports stray bytes since the previous minute; 530 now after 500 last time gives
    // 30. Then the minute's counts are cleared.
    const std::uint64_t stray = m_monitor.stream().strayByteCount();
    m_log.line(
        minuteSummary(m_minute, stray - m_strayAtMinute, m_monitor.stream().meterClockPpm()));
    m_strayAtMinute = stray;
    m_minute.clear();
}

void Station::updateStatus()
{
    // Runs on the status timer and on each link change, so the systemd status follows both.
    m_systemd.status(statusText(m_options.port.label, m_monitor.stream().status(), m_lastCount));
}

// With a folder, the recorder's file name is placed inside it; with a file path, that path itself
// is the file.
QString Station::recordingFile()
{
    const QString name = m_monitor.recorder().fileName();
    if (QFileInfo(m_options.recordPath).isDir())
        return QDir(m_options.recordPath).filePath(name);
    return m_options.recordPath;
}

std::optional<int> Station::startMetrics()
{
    if (m_options.metrics.isEmpty())
        return std::nullopt;
    const ListenAddress address = *parseListenAddress(m_options.metrics);
    // When metrics and page share an address, startWeb has already put /metrics on the page's
    // server, so no second server binds that port. This relies on start() calling startWeb first.
    if (m_web && isSameAddress(address, *parseListenAddress(m_options.web)))
        return std::nullopt; // served beside the page
#if TAVELKORN_HAVE_METRICS
    StationNetwork *network = this->network();
    if (!network)
        return kCannotGoOn;
    m_metrics = network->createMetricsServer([this] { return metricsSnapshot(); });
    // A missing server and a failed bind both end up as port 0.
    const int port = m_metrics ? m_metrics->listen(address) : 0;
    if (port == 0) {
        m_log.line(QStringLiteral("Metriken: %1:%2 lässt sich nicht belegen")
                       .arg(address.host)
                       .arg(address.port));
        return kCannotGoOn;
    }
    m_log.line(QStringLiteral("Metriken für Prometheus unter http://%1:%2/metrics")
                   .arg(address.host.contains(QLatin1Char(':'))
                            ? QStringLiteral("[%1]").arg(address.host)
                            : address.host)
                   .arg(port));
    return std::nullopt;
#else
    m_log.line(QStringLiteral("Metriken: diese Station ist ohne Qt Network gebaut"));
    return kCannotGoOn;
#endif
}

std::optional<int> Station::startWeb()
{
    if (m_options.web.isEmpty())
        return std::nullopt;
    const ListenAddress address = *parseListenAddress(m_options.web);
#if TAVELKORN_HAVE_METRICS
    StationNetwork *network = this->network();
    if (!network)
        return kCannotGoOn;
    m_web = network->createWebServer(webSource());
    if (!m_web)
        return kCannotGoOn;
    const bool withMetrics = !m_options.metrics.isEmpty() &&
                             isSameAddress(address, *parseListenAddress(m_options.metrics));
    if (withMetrics)
        m_web->addMetrics([this] { return metricsSnapshot(); });
    // The log below shows the port that listen returns, not the one that was asked for.
    const int port = m_web->listen(address);
    if (port == 0) {
        m_log.line(QStringLiteral("Seite: %1:%2 lässt sich nicht belegen")
                       .arg(address.host)
                       .arg(address.port));
        return kCannotGoOn;
    }
    const QString url =
        QStringLiteral("http://%1:%2")
            .arg(address.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address.host)
                                                         : address.host)
            .arg(port);
    m_log.line(QStringLiteral("Seite unter %1/").arg(url));
    if (withMetrics)
        m_log.line(QStringLiteral("Metriken für Prometheus unter %1/metrics").arg(url));
    return std::nullopt;
#else
    m_log.line(QStringLiteral("Seite: diese Station ist ohne Qt Network gebaut"));
    return kCannotGoOn;
#endif
}

// Builds the callbacks the page reads the station through. They capture this, and the server that
// holds them is itself owned by the Station.
WebSource Station::webSource()
{
    WebSource source;
    source.now = [this] {
        WebNow now;
        now.timeMs = QDateTime::currentMSecsSinceEpoch();
        // A last count of 0 is left unset, so the page shows no count.
        if (m_lastCount > 0)
            now.lastCount = m_lastCount;
        now.lastTelegramMs = m_latest.timeMs().value_or(0);
        const ReadingStream &stream = m_monitor.stream();
        now.telegrams = stream.telegramCount();
        now.port = m_options.port.label;
        const LinkStatus status = stream.status();
        now.linkOpen = status.state.open;
        now.linkReason = QString::fromLatin1(linkReasonWord(status.reason));
        // The sentence the log has for the change to this reason.
        now.linkText = linkLogLine(m_options.port.label, status,
                                   status.reason == LinkReason::Closed ? LinkReason::Open
                                                                       : LinkReason::Closed);
        now.meterPpm = stream.meterClockPpm();
        const std::optional<HostClockState> clock = m_monitor.hostClock().state();
        if (clock) {
            now.hostSynchronised = clock->synchronised;
            // Microseconds become milliseconds, so 2500 gives 2.5.
            now.hostErrorMs = static_cast<double>(clock->estimatedErrorUs) / 1000.0;
        }
        now.clockText = QStringLiteral("Uhr des Messgeräts %1; Uhr dieses Rechners %2")
                            .arg(meterClockText(now.meterPpm, stationLocale()),
                                 hostClockText(clock, stationLocale()));
        return now;
    };
    source.seconds = [this](std::int64_t fromMs, std::int64_t toMs) {
        return m_monitor.history().aggregates(Resolution::Second, fromMs, toMs);
    };
    source.band = [this] {
        // The first level is the band; without levels, the usual one around the nominal.
        constexpr double kBandHalfWidthHz = 0.2;
        const auto &levels = m_monitor.events().levels();
        const AlarmLevel *band = levels.empty() ? nullptr : &levels.front();
        // Each bound falls back on its own when the first level leaves it out. At 50 Hz nominal,
        // the band runs from 49.8 to 50.2 Hz.
        return std::pair{
            band && band->lowHz ? *band->lowHz : m_options.nominalHz - kBandHalfWidthHz,
            band && band->highHz ? *band->highHz : m_options.nominalHz + kBandHalfWidthHz};
    };
    source.events = [this] {
        std::vector<WebEvent> events;
        const EventWatch &watch = m_monitor.events();
        const auto webEvent = [](const AlarmEvent &event, bool running) {
            WebEvent shown;
            shown.level = QString::fromStdString(event.levelName);
            shown.low = event.side == AlarmSide::Low;
            shown.startMs = event.startMs;
            // A running event never shows an end, and an ended one shows it only when the end is
            // known.
            if (!running && event.endKnown)
                shown.endMs = event.endMs;
            shown.extremeHz = event.extremeHz;
            shown.running = running;
            return shown;
        };
        for (const AlarmEvent &event : watch.running())
            events.push_back(webEvent(event, true));
        // Running events come first, then the ended ones in the reverse of the order events()
        // holds them.
        const auto &ended = watch.events();
        for (auto it = ended.rbegin(); it != ended.rend(); ++it)
            events.push_back(webEvent(*it, false));
        return events;
    };
    return source;
}

// Loaded on first need and kept. A failed load is tried again on the next call and logged each
// time.
StationNetwork *Station::network()
{
    if (!m_network) {
        QString why;
        m_network = loadStationNetwork(why);
        if (!m_network)
            m_log.line(why);
    }
    return m_network;
}

// Called for every metrics request through the servers' callbacks. The last frequency and the
// minute's minimum and maximum are evaluated at the current time.
MetricsSnapshot Station::metricsSnapshot()
{
    MetricsSnapshot snapshot;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    snapshot.lastHz = m_latest.hz(now);
    snapshot.lastTelegramMs = m_latest.timeMs();
    snapshot.minuteMinHz = m_lastMinute.minHz(now);
    snapshot.minuteMaxHz = m_lastMinute.maxHz(now);
    const ReadingStream &stream = m_monitor.stream();
    snapshot.telegrams = stream.telegramCount();
    snapshot.invalidBytes = stream.strayByteCount();
    snapshot.linkUp = stream.status().state.open;
    if (m_publisher)
        snapshot.brokerConnected = m_publisher->state().brokerConnected;
    // Database counters exist only when a writer was created; otherwise tsdb is left as it is.
    if (m_databaseWriter) {
        const TsdbCounters counters = m_databaseWriter->counters();
        snapshot.tsdb = MetricsSnapshot::Database{counters.reachable, counters.writtenLines,
                                                  counters.droppedLines, counters.refusedLines,
                                                  counters.spoolBytes};
    }
    snapshot.version = QLatin1String(kTavelkornVersion);
    snapshot.meterClockPpm = stream.meterClockPpm();
    if (const std::optional<HostClockState> clock = m_monitor.hostClock().state()) {
        snapshot.hostClockSynchronized = clock->synchronised;
        // Microseconds become seconds, so 2500 gives 0.0025.
        snapshot.hostClockErrorSeconds = static_cast<double>(clock->estimatedErrorUs) / 1e6;
    }
    return snapshot;
}
