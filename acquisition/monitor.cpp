#include "monitor.h"

#include "history.h"
#include "historyloader.h"
#include "readingstream.h"
#include "recorder.h"
#include "silencewatch.h"

#include <QDateTime>


Monitor::Monitor(PortInventory &inventory, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_stream(new ReadingStream(inventory, this)),
      m_recorder(new Recorder(this)), m_silence(new SilenceWatch(this)),
      m_history(std::make_unique<History>()), m_loader(new HistoryLoader(this)),
      m_newestMs(QDateTime::currentMSecsSinceEpoch())
{
    connect(m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                m_recorder->record(telegrams);
                m_silence->telegramArrived();
                m_history->add(telegrams);
                m_newestMs = telegrams.back().timeMs;
            });
    connect(m_stream, &ReadingStream::opened, m_silence, &SilenceWatch::start);
    connect(m_stream, &ReadingStream::linkChanged, m_silence, [this](const LinkStatus &status) {
        if (!status.state.open)
            m_silence->stop();
    });
    // Once per folder: a new UTC day's file in the same folder changes nothing in the history.
    connect(m_recorder, &Recorder::fileChanged, this, [this] {
        if (!m_recorder->folder().isEmpty() && m_recorder->folder() != m_rebuiltFolder)
            rebuildHistory(m_recorder->folder());
    });
    connect(m_loader, &HistoryLoader::loaded, this, &Monitor::historyLoaded);
}

// The recorder, a child, stops and syncs as it goes; the loader stops its reading.
Monitor::~Monitor() = default;

bool Monitor::rebuildingHistory() const
{
    return m_loader->busy();
}

void Monitor::rebuildHistory(const QString &folder)
{
    m_rebuiltFolder = folder;
    // The files' rows from the newest telegram on are the stream's own, which the history has
    // already: a chunk's telegrams are dated back from its poll, so the first ones recorded may
    // be older than now.
    m_loader->loadDays(folder, kRebuildDays, QDateTime::currentMSecsSinceEpoch(), m_newestMs);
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
