#include "serial/commportdriver.h"

#include "serial/commportdriver_p.h"

#include <QByteArray>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

struct CommPortDriver::Private
{
    QSerialPort port;
    QTimer pollTimer;
    // Runs while the link waits for a vanished port.
    QTimer reconnectTimer;
    // What a poll got, read into and handed on in the same buffer: the next poll reuses it,
    // and it is copied only when a receiver kept the last one (implicit sharing).
    QByteArray readBuffer;
};

namespace {

// A node that goes while its line stays up is rare; looking for it once a second is soon enough
// and spares a system call on every poll.
constexpr quint64 kPollsPerNodeCheck = 1000 / CommPortDriver::kPollingDelayMs;

} // namespace

CommPortDriver::CommPortDriver(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->reconnectTimer.setInterval(kReconnectIntervalMs);
    connect(&d->pollTimer, &QTimer::timeout, this, &CommPortDriver::poll);
    connect(&d->reconnectTimer, &QTimer::timeout, this, &CommPortDriver::tryReconnect);
    connect(&d->port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { portError(error); });
}

CommPortDriver::~CommPortDriver()
{
    closePort();
}

bool CommPortDriver::Open()
{
    const LinkState before = state();
    const bool open = openOrWait();
    notifyIfChanged(before);
    return open;
}

bool CommPortDriver::openOrWait()
{
    if (openPort()) {
        stopWaiting();
        return true;
    }
    if (m_waitForMissing &&
        (m_lastOpenError == OpenError::NotFound || m_lastOpenError == OpenError::NoPort) &&
        (m_port >= 1 || !m_portName.isEmpty()))
        startWaiting();
    return false;
}

void CommPortDriver::Close()
{
    const LinkState before = state();
    closePort();
    stopWaiting();
    m_lastOpenError = OpenError::None;
    notifyIfChanged(before);
}

bool CommPortDriver::IsOpen() const
{
    return d->port.isOpen();
}

bool CommPortDriver::reopen(int portNumber, quint32 baudRate)
{
    const LinkState before = state();
    closePort();
    stopWaiting();
    choosePort(portNumber);
    m_baudRate = baudRate;
    const bool open = openOrWait();
    notifyIfChanged(before);
    return open;
}

bool CommPortDriver::reopen(const QString &devicePath, quint32 baudRate)
{
    const LinkState before = state();
    closePort();
    stopWaiting();
    m_port = 0;
    m_portName = devicePath;
    m_baudRate = baudRate;
    const bool open = openOrWait();
    notifyIfChanged(before);
    return open;
}

bool CommPortDriver::isWaitingForPort() const
{
    return d->reconnectTimer.isActive();
}

LinkState CommPortDriver::state() const
{
    return {IsOpen(), m_port, m_baudRate, m_lastOpenError, isWaitingForPort()};
}

void CommPortDriver::setPort(int portNumber)
{
    if (IsOpen())
        return;
    const LinkState before = state();
    stopWaiting();
    choosePort(portNumber);
    notifyIfChanged(before);
}

void CommPortDriver::choosePort(int portNumber)
{
    m_port = portNumber;
    m_portName = resolvedPath(portNumber);
}

QString CommPortDriver::resolvedPath(int portNumber) const
{
    return portNumber >= 1 && m_resolver ? QString::fromStdString(m_resolver(portNumber))
                                         : QString();
}

void CommPortDriver::setPortPathResolver(PortPathResolver resolver)
{
    m_resolver = std::move(resolver);
}

void CommPortDriver::setPortName(const QString &devicePath)
{
    if (IsOpen())
        return;
    const LinkState before = state();
    stopWaiting();
    m_portName = devicePath;
    notifyIfChanged(before);
}

void CommPortDriver::setBaudRateValue(quint32 baudRate)
{
    const LinkState before = state();
    m_baudRate = baudRate;
    if (IsOpen()) {
        // As at opening; the outcome does not change the state of the link.
        applyLine();
        raiseModemLines();
        d->port.clear(QSerialPort::AllDirections);
    }
    notifyIfChanged(before);
}

void CommPortDriver::setInBufSize(int size)
{
    if (IsOpen())
        return;
    m_inBufSize = std::clamp(size, kMinBufSize, kMaxBufSize);
}

bool CommPortDriver::openPort()
{
    if (IsOpen())
        return true;
    if (m_portName.isEmpty()) {
        m_lastOpenError = OpenError::NoPort;
        return false;
    }

    QSerialPort &port = d->port;
    port.setPortName(m_portName);
    // Where Qt reads ahead of the polls, it takes at most InBufSize bytes from the system
    // queue; the rest waits there, so a larger backlog arrives over successive polls.
    port.setReadBufferSize(m_inBufSize);
    // Set before opening, the line is applied once by open() itself.
    if (!applyLine()) {
        m_lastOpenError = OpenError::LineSettings;
        return false;
    }
    if (!port.open(QIODevice::ReadWrite)) {
        noteOpenFailure();
        return false;
    }
    if (!raiseModemLines() || !port.clear(QSerialPort::AllDirections)) {
        port.close();
        m_lastOpenError = OpenError::LineSettings;
        return false;
    }

    d->readBuffer.resize(m_inBufSize);
    CommPortPlatform::turnOffReadNotifier(port);
    m_polls = 0;
    m_resourceLost = false;
    m_lastReadFailed = false;
    m_lastOpenError = OpenError::None;
    d->pollTimer.start(kPollingDelayMs);
    Q_EMIT opened();
    return true;
}

void CommPortDriver::closePort()
{
    if (!IsOpen())
        return;
    d->pollTimer.stop();
    d->port.close();
}

void CommPortDriver::poll()
{
    if (!IsOpen())
        return;
    ++m_polls;
    QSerialPort &port = d->port;
    if (m_polls % kPollsPerNodeCheck == 0 && CommPortPlatform::deviceGone(m_portName)) {
        scheduleVanishCheck();
        return;
    }
    QByteArray &chunk = d->readBuffer;
    chunk.resize(m_inBufSize);
    const qint64 got = CommPortPlatform::readWaiting(port, chunk.data(), m_inBufSize);
    m_lastReadFailed = got < 0;
    // A hung-up line reads as nothing too, so only an empty read asks whether it hung up: while
    // bytes flow, a poll costs one system call.
    if (got < 0 || (got == 0 && CommPortPlatform::lineHungUp(port, false))) {
        scheduleVanishCheck();
        return;
    }
    if (got > 0) {
        // Shrinking keeps the allocation for the next poll. A receiver that keeps the bytes
        // shares them, and the next poll then reads into a buffer of its own.
        chunk.resize(got);
        Q_EMIT receiveData(this, chunk);
    } else {
        Q_EMIT polledEmpty();
    }
}

bool CommPortDriver::applyLine()
{
    QSerialPort &port = d->port;
    return m_baudRate <= static_cast<quint32>(std::numeric_limits<qint32>::max()) &&
           port.setBaudRate(static_cast<qint32>(m_baudRate)) &&
           port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity) &&
           port.setStopBits(QSerialPort::OneStop) &&
           port.setFlowControl(QSerialPort::NoFlowControl);
}

bool CommPortDriver::raiseModemLines()
{
    QSerialPort &port = d->port;
    // A pseudo-terminal or a virtual port has no modem lines, so its refusal of DTR/RTS is
    // expected; any other failure is not.
    const auto acceptable = [&port](bool done) {
        if (done)
            return true;
        const bool noModemLines = CommPortPlatform::lacksModemLines(port);
        port.clearError();
        return noModemLines;
    };
    return acceptable(port.setDataTerminalReady(true)) && acceptable(port.setRequestToSend(true));
}

void CommPortDriver::noteOpenFailure()
{
    switch (d->port.error()) {
    case QSerialPort::DeviceNotFoundError:
        m_lastOpenError = OpenError::NotFound;
        break;
    case QSerialPort::PermissionError:
        m_lastOpenError =
            CommPortPlatform::heldElsewhere(m_portName) ? OpenError::Busy : OpenError::AccessDenied;
        break;
    case QSerialPort::UnsupportedOperationError:
        m_lastOpenError = OpenError::LineSettings;
        break;
    default:
        m_lastOpenError = OpenError::Other;
        break;
    }
}

void CommPortDriver::portError(int error)
{
    if (!IsOpen())
        return;
    if (error == QSerialPort::ResourceError)
        m_resourceLost = true;
    else if (error != QSerialPort::ReadError)
        return;
    scheduleVanishCheck();
}

void CommPortDriver::scheduleVanishCheck()
{
    // A hung-up line reports read errors over and over until closed: one check is enough, and
    // it runs outside Qt's error signal so closing the port there is safe.
    if (m_vanishCheckQueued)
        return;
    m_vanishCheckQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { checkVanished(); }, Qt::QueuedConnection);
}

void CommPortDriver::checkVanished()
{
    m_vanishCheckQueued = false;
    if (!IsOpen())
        return;
    if (!deviceLost()) {
        d->port.clearError();
        return;
    }
    const LinkState before = state();
    closePort();
    startWaiting();
    notifyIfChanged(before);
}

bool CommPortDriver::deviceLost() const
{
    return m_resourceLost || CommPortPlatform::lineHungUp(d->port, m_lastReadFailed) ||
           CommPortPlatform::deviceGone(m_portName);
}

void CommPortDriver::startWaiting()
{
    d->reconnectTimer.start();
}

void CommPortDriver::stopWaiting()
{
    d->reconnectTimer.stop();
}

void CommPortDriver::tryReconnect()
{
    // Only ever the port that vanished: a new choice ends the wait before it gets here. A port
    // chosen by number follows its device, which may come back under another kernel name.
    if (m_port >= 1 && m_resolver) {
        const QString path = resolvedPath(m_port);
        if (path.isEmpty())
            return;
        m_portName = path;
    }
    if (CommPortPlatform::deviceGone(m_portName))
        return;
    const LinkState before = state();
    if (openPort())
        stopWaiting();
    notifyIfChanged(before);
}

void CommPortDriver::notifyIfChanged(const LinkState &before)
{
    if (state() != before)
        Q_EMIT stateChanged();
}
