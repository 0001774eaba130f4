#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

#include "acquisition/linkstatus.h"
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
// it through a queued connection.
class ReadingStream : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since the Unix epoch; the system clock unless a test sets another.
    using Clock = std::function<std::int64_t()>;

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

    // One receive chunk, received now: what the link hands over at each poll.
    void receive(const QByteArray &chunk);
    // Telegrams timed elsewhere, a remote station's, handed on as if the link had brought them.
    void receiveTimed(std::vector<Reading> telegrams);
    // Another source begins (a station instead of the link, or another station): its times are
    // its own and owe nothing to the last source's. The link opening anew does the same.
    void startAfresh();

    // Telegrams handed on since the stream was made, and the bytes that belonged to none.
    std::uint64_t telegramCount() const { return m_telegramCount; }
    std::uint64_t strayByteCount() const { return m_decoder.strayBytes(); }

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
    Clock m_clock;
    std::vector<std::uint16_t> m_counts; // reused by every chunk
    std::vector<Reading> m_telegrams;    // likewise, and handed out by reference
    bool m_emitting = false;
    std::uint64_t m_telegramCount = 0;
    std::int64_t m_lastTimeMs = 0;
};
