#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "serial/connectiondefaults.h"
#include "serial/linkstate.h"

// The serial link: one port at a time, opened exclusively with the line the measuring device
// needs (the chosen rate, 8 data bits, no parity, 1 stop bit, no handshake, DTR and RTS on),
// polled on the GUI thread every kPollingDelayMs; each poll hands what is waiting, at most
// InBufSize bytes, to receiveData. It never transmits.
//
// It owns the whole life of the connection: when the open port vanishes (adapter unplugged,
// line hung up) it closes, waits for the same port to come back and reopens it. A port chosen by
// number is looked up again on every try, so a device that comes back under another kernel name
// is found where its number now points.
class CommPortDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollingDelayMs = 50;
    static constexpr int kMinBufSize = 128;
    static constexpr int kMaxBufSize = 8192;
    static constexpr quint32 kDefaultBaudRate = kStartBaudRate;
    // How often a vanished port is looked for while the link waits for it.
    static constexpr int kReconnectIntervalMs = 1000;

    // Turns a port number into its device path; empty when the platform has no such port. Asked
    // on every choice of a port and on every reconnect try.
    using PortPathResolver = std::function<std::string(int portNumber)>;

    explicit CommPortDriver(QObject *parent = nullptr);
    ~CommPortDriver() override; // closes the port

    // True when open afterwards; does nothing and returns true when already open.
    bool Open();
    // Closes the port and ends any wait for a vanished one; the last open failure is
    // forgotten, since the link is now closed on purpose.
    void Close();
    bool IsOpen() const;
    // Closes, opens port n at the given rate and ends any wait: a new choice of the user.
    bool reopen(int portNumber, quint32 baudRate);
    // The same for a device path, which is kept as it is ("/dev/serial/by-id/…").
    bool reopen(const QString &devicePath, quint32 baudRate);
    // Whether a port that is not there when it is to be opened is waited for as a vanished one
    // is, and opened once it appears: a service that starts before its adapter. Off by default.
    void setWaitForMissingPort(bool wait) { m_waitForMissing = wait; }

    // The port vanished while open and the link waits for it to come back.
    bool isWaitingForPort() const;
    LinkState state() const;

    // Ignored while open; ends a wait. Port n (from 1) takes its device path from the resolver;
    // 0 or a negative number leaves no port chosen.
    void setPort(int portNumber);
    int port() const { return m_port; }
    void setPortPathResolver(PortPathResolver resolver);
    // The full path of the device; ignored while open, ends a wait.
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
    // One receive chunk: 1 to InBufSize bytes, a value of its own, so a queued consumer may
    // keep it.
    void receiveData(QObject *sender, const QByteArray &data);
    // A poll found nothing waiting: whoever dates telegrams by polls learns that nothing had
    // arrived by now.
    void polledEmpty();
    // Opened anew: a decoder should forget a telegram half received before.
    void opened();
    // What state() reports has changed: opened, closed, vanished, back again, a new failure.
    void stateChanged();

private:
    void choosePort(int portNumber);
    QString resolvedPath(int portNumber) const;
    bool openPort();
    void closePort();
    void poll();
    bool applyLine();
    bool raiseModemLines();
    void noteOpenFailure();
    bool openOrWait();
    void portError(int error);
    void scheduleVanishCheck();
    void checkVanished();
    bool deviceLost() const;
    void startWaiting();
    void stopWaiting();
    void tryReconnect();
    void notifyIfChanged(const LinkState &before);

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
    // The last poll's read failed, which is how a Windows port tells that it went away.
    bool m_lastReadFailed = false;
    bool m_vanishCheckQueued = false;
    bool m_waitForMissing = false;
};
