#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QSerialPort;

// Why the last Open() failed, so the window can tell the user.
enum class OpenError {
    None,         // the last Open() succeeded, or none was made
    NoPort,       // no port chosen (no device path)
    NotFound,     // the device does not exist
    Busy,         // another program (or another link) holds it
    AccessDenied, // no permission
    LineSettings, // the port refused the line settings or the purge
    Other,
};

// The serial link: one port at a time, opened exclusively with the line the measuring device
// needs (the chosen rate, 8 data bits, no parity, 1 stop bit, no handshake, DTR and RTS on),
// polled on the GUI thread every kPollingDelay; each poll hands what is waiting, at most
// InBufSize bytes, to receiveData. It never transmits.
class CommPortDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollingDelayMs = 50;
    static constexpr int kMinBufSize = 128;
    static constexpr int kMaxBufSize = 8192;
    static constexpr quint32 kDefaultBaudRate = 38400;

    // Turns a port number into its device path; empty when the platform has no such port.
    using PortPathResolver = std::function<std::string(int portNumber)>;

    explicit CommPortDriver(QObject *parent = nullptr);
    ~CommPortDriver() override; // closes the port

    bool Open();  // true when open afterwards; does nothing and returns true when already open
    void Close(); // does nothing when closed
    bool IsOpen() const;

    // Ignored while open. Port n (from 1) takes its device path from the resolver; 0 or a
    // negative number leaves no port chosen.
    void setPort(int portNumber);
    int port() const { return m_port; }
    void setPortPathResolver(PortPathResolver resolver);
    // Ignored while open.
    void setPortName(const QString &devicePath);
    QString portName() const { return m_portName; }

    // Re-applies the line at once while open; the link stays open.
    void setBaudRateValue(quint32 baudRate);
    quint32 baudRateValue() const { return m_baudRate; }

    // Clamped to kMinBufSize..kMaxBufSize; ignored while open.
    void setInBufSize(int size);
    int inBufSize() const { return m_inBufSize; }

    OpenError lastOpenError() const { return m_lastOpenError; }

    // Polls made since the last successful Open(), so a caller can tell successive ticks apart.
    quint64 pollsSinceOpen() const { return m_polls; }

Q_SIGNALS:
    // One receive chunk: 1 to InBufSize bytes, valid only during the emission.
    void receiveData(QObject *sender, const void *data, quint32 size);
    // The open port went away (adapter unplugged, line hung up); the link has closed itself.
    void portVanished();
    // Opened anew: a decoder should forget a telegram half received before.
    void opened();

private:
    void poll();
    void readOnlyWhenPolled();
    bool applyLine();
    bool raiseModemLines();
    void noteOpenFailure();
    void portError(int error);
    void scheduleVanishCheck();
    void checkVanished();
    // The line reports a hang-up, or (with checkNode) its device node is gone.
    bool lineHungUp(bool checkNode) const;

    struct Private;
    std::unique_ptr<Private> d;
    int m_port = 0;
    QString m_portName;
    quint32 m_baudRate = kDefaultBaudRate;
    int m_inBufSize = kMinBufSize;
    OpenError m_lastOpenError = OpenError::None;
    PortPathResolver m_resolver;
    quint64 m_polls = 0;
    // A ResourceError was seen: the device is gone whatever the line looks like.
    bool m_resourceLost = false;
    bool m_vanishCheckQueued = false;
};
