#include "monitor.h"

#include "readingstream.h"
#include "recorder.h"
#include "remotesource.h"
#include "silencewatch.h"

Monitor::Monitor(PortInventory &inventory, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_stream(new ReadingStream(inventory, this)),
      m_recorder(new Recorder(this)), m_silence(new SilenceWatch(this))
{
    connect(m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                m_recorder->record(telegrams);
                m_silence->telegramArrived();
            });
    connect(m_stream, &ReadingStream::opened, m_silence, &SilenceWatch::start);
    connect(m_stream, &ReadingStream::linkChanged, m_silence, [this](const LinkStatus &status) {
        if (!status.state.open)
            m_silence->stop();
    });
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
        if (station.isEmpty())
            m_silence->stop();
        else
            m_silence->start();
    });
}

// The recorder, a child, stops and syncs as it goes.
Monitor::~Monitor() = default;
