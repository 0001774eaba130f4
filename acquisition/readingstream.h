#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "acquisition/linkstatus.h"
#include "measurement/meterclock.h"
#include "measurement/reading.h"
#include "measurement/telegramdecoder.h"

class CommPortDriver;
class PortInventory;
class QByteArray;
class QString;

// The one source of readings: it owns the serial link (which port, at which rate, the reconnect
// to the same device), decodes what the link receives and gives every telegram its time. Whoever
// wants readings connects to it: the window, the recorder, the silence watch, later the history
// and the publishers. Everything it emits is a value, so a consumer on another thread may take
// it through a queued connection. The link's telegrams are dated by the device's own clock
// (MeterClock), fitted to the host's clocks read at every poll, empty ones too.
class ReadingStream : public QObject
{
    Q_OBJECT

public:
    // The host's wall and monotonic clocks, read together at each poll; the system's unless a
    // test sets others.
    using Clock = std::function<HostTime()>;
    static HostTime systemTime();

    // Port numbers are resolved through the inventory, afresh on each reconnect try.
    explicit ReadingStream(PortInventory &inventory, QObject *parent = nullptr);
    ~ReadingStream() override;

    // Closes, then opens port n, or the device at a path, at the rate; true when open
    // afterwards.
    bool reopen(int portNumber, std::uint32_t baudRate);
    bool reopen(const QString &devicePath, std::uint32_t baudRate);
    void close();
    LinkStatus status() const;

    CommPortDriver &link() { return *m_link; }
    const CommPortDriver &link() const { return *m_link; }

    void setClock(Clock clock);

    // One poll, now, and what it received: what the link hands over at each poll (nothing, for
    // a poll that found nothing waiting).
    void receive(const QByteArray &chunk);
    // Telegrams timed elsewhere, a remote station's, handed on as if the link had brought them.
    void receiveTimed(std::vector<Reading> telegrams);
    // Another source begins (a station instead of the link, or another station): its times are
    // its own and owe nothing to the last source's. The link opening anew does the same.
    void startAfresh();

    // Telegrams handed on since the stream was made, and the bytes that belonged to none.
    std::uint64_t telegramCount() const { return m_telegramCount; }
    std::uint64_t strayByteCount() const { return m_decoder.strayBytes(); }
    // A device whose counts do not follow the host's time (a simulation at another rate) would
    // be dated ever further behind its polls: once a chunk's last telegram lies this far before
    // its poll, the link's telegrams are dated by their polls alone until it opens anew. Real
    // hardware holds a telegram for the poll interval and the adapter's latency, some 70 ms.
    static constexpr std::int64_t kMaxMeterLagUs = 500'000;

    // The device's clock as fitted so far: its state and its rate against the host's (nothing
    // while not measured or not followed).
    MeterClock::State meterClockState() const { return m_meterClock.state(); }
    // The adapter's latency timer (sysfs' latency_timer of an FTDI adapter) as the inventory
    // told it at the last opening, from which the meter clock learns when its releases fall;
    // 0: none known.
    std::int64_t adapterPeriodUs() const { return m_meterClock.burstPeriodUs(); }
    std::optional<double> meterClockPpm() const;
    bool datedByPolls() const { return m_datedByPolls; }

Q_SIGNALS:
    // Every telegram one poll completed, in order, at least one; times never go backwards
    // within one source (startAfresh). The vector is valid during the call; a queued connection
    // copies it.
    void telegramsReceived(const std::vector<Reading> &telegrams);
    // The latest telegram, after telegramsReceived.
    void readingChanged(const Reading &latest);
    // The link opened anew (also a reopen at the same port and rate).
    void opened();
    void linkChanged(const LinkStatus &status);

private:
    void handOn(std::vector<Reading> &telegrams);

    PortInventory &m_inventory;
    CommPortDriver *m_link = nullptr;
    TelegramDecoder m_decoder;
    MeterClock m_meterClock;
    Clock m_clock;
    std::uint64_t m_strayBytesSeen = 0;
    std::uint32_t m_openedRate = 0; // the rate the link last opened at; 0 before
    bool m_datedByPolls = false;
    std::vector<std::uint16_t> m_counts; // reused by every chunk
    std::vector<std::int64_t> m_timesUs; // likewise
    std::vector<Reading> m_telegrams;    // likewise, and handed out by reference
    bool m_emitting = false;
    std::uint64_t m_telegramCount = 0;
    std::int64_t m_lastTimeUs = 0;
};
