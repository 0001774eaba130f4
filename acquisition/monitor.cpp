#include "acquisition/monitor.h"

#include "acquisition/eventwatch.h"
#include "acquisition/historyloader.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "acquisition/silencewatch.h"
#include "history/eventrows.h"
#include "history/history.h"
#include "recording/recorder.h"
#include "recording/recordfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

Monitor::Monitor(PortInventory &inventory, KeepHistory keep, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_stream(new ReadingStream(inventory, this)),
      m_recorder(new Recorder(this)), m_silence(new SilenceWatch(this)),
      m_events(new EventWatch(this)), m_newestMs(QDateTime::currentMSecsSinceEpoch())
{
    connect(m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                m_recorder->record(telegrams);
                m_silence->telegramArrived();
                m_events->take(telegrams);
                if (m_history)
                    m_history->add(telegrams);
                m_newestMs = telegrams.back().timeMs;
            });
    connect(m_stream, &ReadingStream::opened, m_silence, &SilenceWatch::start);
    connect(m_stream, &ReadingStream::linkChanged, m_silence, [this](const LinkStatus &status) {
        if (!status.state.open)
            m_silence->stop();
    });
    connect(m_events, &EventWatch::eventEnded, this, &Monitor::writeEvent);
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

void Monitor::setRemote(RemoteSource *remote)
{
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    m_remoteStation.clear();
    if (!remote)
        return;
    connect(remote, &RemoteSource::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) { m_stream->receiveTimed(telegrams); });
    connect(remote, &RemoteSource::stateChanged, this, [this] {
        const QString station = m_remote->state().station;
        if (station == m_remoteStation)
            return;
        m_remoteStation = station;
        m_stream->startAfresh();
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
}

void Monitor::writeEvent(const AlarmEvent &event)
{
    if (!m_recorder->isRecording())
        return;
    // Opened for each event, which is rare: a file moved away meanwhile is begun anew, and
    // nothing waits in a buffer.
    const QString path =
        QFileInfo(m_recorder->filePath()).dir().filePath(QLatin1String(kEventsFileName));
    int error = 0;
    auto file = RecordFile::open(path.toStdString(), kEventsHeader, error);
    if (file && file->append(eventRow(event)) && file->sync())
        return;
    Q_EMIT eventFileFailed({file ? RecordingError::Step::Write : RecordingError::Step::Open, path,
                            file ? file->error() : error});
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
