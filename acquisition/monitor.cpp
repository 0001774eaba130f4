#include "monitor.h"

#include "readingstream.h"
#include "recorder.h"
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

// The recorder, a child, stops and syncs as it goes.
Monitor::~Monitor() = default;
