#include "acquisition/monitor.h"

#include "acquisition/eventwatch.h"
#include "acquisition/historyloader.h"
#include "acquisition/hostclock.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "acquisition/silencewatch.h"
#include "history/history.h"
#include "measurement/recordingrows.h"
#include "recording/eventrecorder.h"
#include "recording/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

Monitor::Monitor(PortInventory &inventory, KeepHistory keep, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_stream(new ReadingStream(inventory, this)),
      m_recorder(new Recorder(this)), m_silence(new SilenceWatch(this)),
      m_eventRecorder(new EventRecorder(*m_recorder, this)), m_events(new EventWatch(this)),
      m_hostClock(new HostClockWatch(this)), m_newestMs(QDateTime::currentMSecsSinceEpoch())
{
    connect(m_hostClock, &HostClockWatch::changed, this, [this] { recordHostClock(); });
    connect(m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                m_recorder->record(telegrams);
                m_silence->telegramArrived();
                m_events->take(telegrams);
                if (m_history)
                    m_history->add(telegrams);
                m_newestMs = telegrams.back().timeMs();
                Q_EMIT telegramsTaken(telegrams);
            });
    // A link that opens begins another run of readings: what ran on the earlier ones, a
    // station's or the last device's, ends where they stopped, so no one takes it for this
    // device's.
    connect(m_stream, &ReadingStream::opened, this, [this] {
        m_events->finish();
        m_silence->start();
    });
    connect(m_stream, &ReadingStream::linkChanged, m_silence, [this](const LinkStatus &status) {
        if (!status.state.open)
            m_silence->stop();
    });
    connect(m_events, &EventWatch::eventEnded, m_eventRecorder, &EventRecorder::record);
    connect(m_eventRecorder, &EventRecorder::failed, this, &Monitor::eventFileFailed);
    if (keep == KeepHistory::No)
        return;
    m_history = std::make_unique<History>();
    m_loader = new HistoryLoader(this);
    // Once per folder: a new UTC day's file in the same folder changes nothing in the history.
    connect(m_recorder, &Recorder::fileChanged, this, [this] {
        if (!m_recorder->folder().isEmpty() && m_recorder->folder() != m_rebuiltFolder)
            rebuildHistory(m_recorder->folder());
    });
    connect(m_loader, &HistoryLoader::loaded, this, &Monitor::historyLoaded);
}

void Monitor::setRemote(std::unique_ptr<RemoteSource> remote)
{
    // The old source is destroyed only after those who view it have turned to the new one.
    const std::unique_ptr<RemoteSource> old = std::exchange(m_remote, std::move(remote));
    if (old)
        disconnect(old.get(), nullptr, this, nullptr);
    m_remoteStation.clear();
    if (m_remote)
        follow(*m_remote);
    Q_EMIT remoteChanged();
}

void Monitor::follow(RemoteSource &remote)
{
    connect(&remote, &RemoteSource::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) { m_stream->receiveTimed(telegrams); });
    connect(&remote, &RemoteSource::stateChanged, this, [this] {
        const QString station = m_remote->state().station;
        if (station == m_remoteStation)
            return;
        m_remoteStation = station;
        m_stream->startAfresh();
        // The readings of the station left stop here, as a link's that closes for good.
        m_events->finish();
        if (station.isEmpty())
            m_silence->stop();
        else
            m_silence->start();
    });
}

// The recorder, a child, stops and syncs as it goes, after the events have been written; the
// loader stops its reading.
Monitor::~Monitor()
{
    m_events->finish();
    // Before the members its signals reach.
    if (m_remote) {
        disconnect(m_remote.get(), nullptr, this, nullptr);
        m_remote.reset();
    }
}

bool Monitor::rebuildingHistory() const
{
    return m_loader && m_loader->busy();
}

void Monitor::rebuildHistory(const QString &folder)
{
    if (!m_loader)
        return;
    m_rebuiltFolder = folder;
    // The files' rows from the newest telegram on are the stream's own, which the history has
    // already: a chunk's telegrams are dated back from its poll, so the first ones recorded may
    // be older than now.
    m_loader->loadDays(folder, History::kDaysKept, QDateTime::currentMSecsSinceEpoch(), m_newestMs);
}

void Monitor::historyLoaded(const LoadedHistory &loaded)
{
    // What the stream brought, before the recording began and while the files were read, is
    // in no file read.
    loaded.history->merge(*m_history);
    *m_history = std::move(*loaded.history);
    m_lastRebuild = loaded;
    m_lastRebuild->history.reset();
    Q_EMIT historyRebuilt();
}

QString clockSidecarPath(const QString &recordingPath)
{
    const QFileInfo info(recordingPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".clock"));
}

QByteArray clockSidecarLine(std::int64_t timeMs, const std::optional<HostClockState> &state)
{
    QByteArray line = QByteArray::fromStdString(utcTimestamp(timeMs)) + ',';
    if (!state)
        return line + "unknown,\n";
    line += state->synchronised ? "1," : "0,";
    constexpr double kUsPerSecond = 1e6;
    line += QByteArray::number(static_cast<double>(state->estimatedErrorUs) / kUsPerSecond, 'f', 6);
    return line + '\n';
}

void Monitor::recordHostClock()
{
    const QString recording = m_recorder->filePath();
    if (recording.isEmpty())
        return;
    QFile file(clockSidecarPath(recording));
    const bool fresh = !file.exists();
    // A line lost is a line lost: the recording itself is what must not stop.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (fresh)
        file.write("time_utc,synchronized,estimated_error_s\n");
    file.write(clockSidecarLine(QDateTime::currentMSecsSinceEpoch(), m_hostClock->state()));
}
