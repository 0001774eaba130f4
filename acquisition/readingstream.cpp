#include "acquisition/readingstream.h"

#include "serial/commportdriver.h"
#include "serial/portinventory.h"

#include <QByteArray>
#include <QScopedValueRollback>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::int64_t kUsPerMs = 1000;

} // namespace

ReadingStream::ReadingStream(PortInventory &inventory, QObject *parent)
    : QObject(parent), m_inventory(inventory), m_link(new CommPortDriver(this)),
      m_clock(&ReadingStream::systemTime)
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
    connect(m_link, &CommPortDriver::polledEmpty, this, [this] { receive(QByteArray()); });
    connect(m_link, &CommPortDriver::opened, this, [this] {
        m_decoder.reset();
        // The device's clock goes on while the link is closed, but the telegrams in between are
        // lost: a new segment, with the rate measured anew when the line's rate changed.
        const std::uint32_t rate = m_link->baudRateValue();
        m_meterClock.restart(m_openedRate != 0 && rate != m_openedRate
                                 ? MeterClock::Reason::RateChange
                                 : MeterClock::Reason::Reopen);
        m_openedRate = rate;
        // Asked at each opening: the port may now be another adapter, or the timer set anew.
        const std::optional<int> latencyMs =
            m_inventory.adapterLatencyMs(m_link->portName().toStdString());
        m_meterClock.setBurstPeriodUs(latencyMs ? std::int64_t{*latencyMs} * 1000 : 0);
        m_datedByPolls = false;
        startAfresh();
        Q_EMIT opened();
    });
    connect(m_link, &CommPortDriver::stateChanged, this, [this] { Q_EMIT linkChanged(status()); });
}

ReadingStream::~ReadingStream() = default;

HostTime ReadingStream::systemTime()
{
    using namespace std::chrono;
    HostTime now;
    now.wallUs = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    now.monotonicUs = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    return now;
}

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

std::optional<double> ReadingStream::meterClockPpm() const
{
    if (m_datedByPolls)
        return std::nullopt;
    return m_meterClock.ratePpm();
}

void ReadingStream::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ReadingStream::receive(const QByteArray &chunk)
{
    const HostTime poll = m_clock();
    m_counts.clear();
    m_decoder.feed(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                   static_cast<std::size_t>(chunk.size()), &m_counts);
    // Bytes that belonged to no telegram are a telegram lost: the counts no longer sum to the
    // device's clock across them.
    if (m_decoder.strayBytes() != m_strayBytesSeen) {
        m_strayBytesSeen = m_decoder.strayBytes();
        m_meterClock.restart(MeterClock::Reason::LostTelegram);
    }
    // Every poll, an empty one too, bounds the telegrams still to come.
    m_timesUs.resize(m_counts.size());
    m_meterClock.date(poll, m_counts, m_timesUs);
    if (m_counts.empty())
        return;
    // A consumer that spins an event loop (a message box) may bring the next poll in the middle
    // of an emission: that poll gets a vector of its own, so the consumers after it still see
    // the chunk they are owed.
    std::vector<Reading> nested;
    std::vector<Reading> &telegrams = m_emitting ? nested : m_telegrams;
    const QScopedValueRollback emitting(m_emitting, true);
    if (!m_datedByPolls && poll.wallUs - m_timesUs.back() > kMaxMeterLagUs)
        m_datedByPolls = true;
    if (m_datedByPolls) {
        readingsOfChunk(poll.wallUs / kUsPerMs, m_counts, telegrams);
    } else {
        telegrams.resize(m_counts.size());
        for (std::size_t i = 0; i < m_counts.size(); ++i)
            telegrams[i] = {m_timesUs[i], m_counts[i]};
    }
    handOn(telegrams);
}

void ReadingStream::receiveTimed(std::vector<Reading> telegrams)
{
    if (!telegrams.empty())
        handOn(telegrams);
}

void ReadingStream::startAfresh()
{
    m_lastTimeUs = 0;
}

void ReadingStream::handOn(std::vector<Reading> &telegrams)
{
    // A chunk reconstructed back past the one before, or a clock set back, never reorders the
    // source's stream: every consumer sees the times the recording writes.
    for (Reading &telegram : telegrams) {
        telegram.timeUs = std::max(telegram.timeUs, m_lastTimeUs);
        m_lastTimeUs = telegram.timeUs;
    }
    m_telegramCount += telegrams.size();
    Q_EMIT telegramsReceived(telegrams);
    Q_EMIT readingChanged(telegrams.back());
}
