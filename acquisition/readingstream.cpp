#include "acquisition/readingstream.h"

#include "serial/commportdriver.h"
#include "serial/portinventory.h"

#include <QByteArray>
#include <QDateTime>
#include <QScopedValueRollback>

#include <algorithm>

ReadingStream::ReadingStream(PortInventory &inventory, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_link(new CommPortDriver(this)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_link->setObjectName(QStringLiteral("comport"));
    // While the link waits for a vanished port, the system may have given the device another
    // name: the inventory is read afresh before each try.
    m_link->setPortPathResolver([this](int portNumber) {
        if (m_link->isWaitingForPort())
            m_inventory.scan();
        return m_inventory.devicePath(portNumber);
    });
    connect(m_link, &CommPortDriver::receiveData, this,
            [this](QObject *, const QByteArray &chunk) { receive(chunk); });
    connect(m_link, &CommPortDriver::opened, this, [this] {
        m_decoder.reset();
        startAfresh();
        Q_EMIT opened();
    });
    connect(m_link, &CommPortDriver::stateChanged, this, [this] { Q_EMIT linkChanged(status()); });
}

ReadingStream::~ReadingStream() = default;

bool ReadingStream::reopen(int portNumber, std::uint32_t baudRate)
{
    return m_link->reopen(portNumber, baudRate);
}

bool ReadingStream::reopen(const QString &devicePath, std::uint32_t baudRate)
{
    return m_link->reopen(devicePath, baudRate);
}

void ReadingStream::close()
{
    m_link->Close();
}

LinkStatus ReadingStream::status() const
{
    const LinkState state = m_link->state();
    return {state, linkReason(state)};
}

void ReadingStream::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ReadingStream::receive(const QByteArray &chunk)
{
    m_counts.clear();
    if (!m_decoder.feed(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                        static_cast<std::size_t>(chunk.size()), &m_counts))
        return;
    // A consumer that spins an event loop (a message box) may bring the next poll in the middle
    // of an emission: that poll gets a vector of its own, so the consumers after it still see
    // the chunk they are owed.
    std::vector<Reading> nested;
    std::vector<Reading> &telegrams = m_emitting ? nested : m_telegrams;
    const QScopedValueRollback emitting(m_emitting, true);
    readingsOfChunk(m_clock(), m_counts, telegrams);
    handOn(telegrams);
}

void ReadingStream::receiveTimed(std::vector<Reading> telegrams)
{
    if (!telegrams.empty())
        handOn(telegrams);
}

void ReadingStream::startAfresh()
{
    m_lastTimeMs = 0;
}

void ReadingStream::handOn(std::vector<Reading> &telegrams)
{
    // A chunk reconstructed back past the one before, or a clock set back, never reorders the
    // source's stream: every consumer sees the times the recording writes.
    for (Reading &telegram : telegrams) {
        telegram.timeMs = std::max(telegram.timeMs, m_lastTimeMs);
        m_lastTimeMs = telegram.timeMs;
    }
    m_telegramCount += telegrams.size();
    Q_EMIT telegramsReceived(telegrams);
    Q_EMIT readingChanged(telegrams.back());
}
