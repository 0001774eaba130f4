#include "commportdriver.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <limits>
#include <utility>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

struct CommPortDriver::Private
{
    QSerialPort port;
    QTimer pollTimer;
    // The read buffer every poll reuses; receiveData points into it.
    QByteArray readBuffer;
};

namespace {

#ifdef Q_OS_UNIX
// The device node Qt Serial Port opens for a port name ("ttyUSB0" lives in /dev).
QString deviceNode(const QString &portName)
{
    const bool isPath = portName.startsWith(QLatin1Char('/')) ||
                        portName.startsWith(QLatin1String("./")) ||
                        portName.startsWith(QLatin1String("../"));
    return isPath ? portName : QLatin1String("/dev/") + portName;
}
#endif

// Qt reports a port held elsewhere (lock file, exclusive use) and one the user may not open
// both as a permission error; tell them apart by whether the device itself is accessible.
bool permissionMeansBusy(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(deviceNode(devicePath)).constData(), R_OK | W_OK) == 0;
#else
    // Windows refuses a port that another program holds with "access denied".
    Q_UNUSED(devicePath);
    return true;
#endif
}

// A node that goes while its line stays up is rare; looking for it once a second is soon enough
// and spares a system call on every poll.
constexpr quint64 kPollsPerNodeCheck = 1000 / CommPortDriver::kPollingDelayMs;

} // namespace

CommPortDriver::CommPortDriver(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    connect(&d->pollTimer, &QTimer::timeout, this, &CommPortDriver::poll);
    connect(&d->port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { portError(error); });
}

CommPortDriver::~CommPortDriver()
{
    Close();
}

bool CommPortDriver::Open()
{
    if (IsOpen())
        return true;
    if (m_portName.isEmpty()) {
        m_lastOpenError = OpenError::NoPort;
        return false;
    }

    QSerialPort &port = d->port;
    port.setPortName(m_portName);
    // Only InBufSize bytes leave the system queue ahead of a poll; the rest waits there, so a
    // larger backlog arrives over successive polls.
    port.setReadBufferSize(m_inBufSize);
    if (!port.open(QIODevice::ReadWrite)) {
        noteOpenFailure();
        return false;
    }
    if (!applyLine() || !raiseModemLines() || !port.clear(QSerialPort::AllDirections)) {
        port.close();
        m_lastOpenError = OpenError::LineSettings;
        return false;
    }

    d->readBuffer.resize(m_inBufSize);
    readOnlyWhenPolled();
    m_polls = 0;
    m_resourceLost = false;
    m_lastOpenError = OpenError::None;
    d->pollTimer.start(kPollingDelayMs);
    Q_EMIT opened();
    return true;
}

void CommPortDriver::Close()
{
    if (!IsOpen())
        return;
    d->pollTimer.stop();
    d->port.close();
}

bool CommPortDriver::IsOpen() const
{
    return d->port.isOpen();
}

void CommPortDriver::setPort(int portNumber)
{
    if (IsOpen())
        return;
    m_port = portNumber;
    m_portName =
        portNumber >= 1 && m_resolver ? QString::fromStdString(m_resolver(portNumber)) : QString();
}

void CommPortDriver::setPortPathResolver(PortPathResolver resolver)
{
    m_resolver = std::move(resolver);
}

void CommPortDriver::setPortName(const QString &devicePath)
{
    if (IsOpen())
        return;
    m_portName = devicePath;
}

void CommPortDriver::setBaudRateValue(quint32 baudRate)
{
    m_baudRate = baudRate;
    if (!IsOpen())
        return;
    // As at opening; the outcome does not change the state of the link.
    applyLine();
    raiseModemLines();
    d->port.clear(QSerialPort::AllDirections);
}

void CommPortDriver::setInBufSize(int size)
{
    if (IsOpen())
        return;
    m_inBufSize = std::clamp(size, kMinBufSize, kMaxBufSize);
}

void CommPortDriver::poll()
{
    if (!IsOpen())
        return;
    ++m_polls;
    if (lineHungUp(m_polls % kPollsPerNodeCheck == 0)) {
        scheduleVanishCheck();
        return;
    }
#ifdef Q_OS_UNIX
    // The link reads the line itself, only here: at most InBufSize bytes, the rest stays in the
    // system queue for the next poll.
    const auto got = ::read(static_cast<int>(d->port.handle()), d->readBuffer.data(),
                            static_cast<size_t>(m_inBufSize));
    // The line is set up to return at once (no minimum count, no timeout), so an empty queue
    // reads as 0 bytes; a hang-up also reads as 0 bytes but was caught above, or is at the next
    // poll.
    if (got == 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return;
    if (got < 0) {
        // An I/O error: a line that went away.
        scheduleVanishCheck();
        return;
    }
#else
    const qint64 waiting = std::min<qint64>(d->port.bytesAvailable(), m_inBufSize);
    if (waiting <= 0)
        return;
    const qint64 got = d->port.read(d->readBuffer.data(), waiting);
    if (got <= 0)
        return;
#endif
    Q_EMIT receiveData(this, d->readBuffer.constData(), static_cast<quint32>(got));
}

void CommPortDriver::readOnlyWhenPolled()
{
#ifdef Q_OS_UNIX
    // Qt Serial Port reads every byte as it arrives, waking the program once per telegram on
    // top of the polls. The polls are all the link needs, so its read notifier stays off; the
    // link never calls QSerialPort::read, which would turn it back on.
    for (QSocketNotifier *notifier : d->port.findChildren<QSocketNotifier *>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
#endif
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
    // A pseudo-terminal has no modem lines, so its refusal of DTR/RTS is expected; any other
    // failure is not.
    const auto acceptable = [&port](bool done) {
        if (done)
            return true;
        const bool noModemLines = port.error() == QSerialPort::UnsupportedOperationError;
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
            permissionMeansBusy(m_portName) ? OpenError::Busy : OpenError::AccessDenied;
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
    if (!m_resourceLost && !lineHungUp(true)) {
        d->port.clearError();
        return;
    }
    Close();
    Q_EMIT portVanished();
}

bool CommPortDriver::lineHungUp(bool checkNode) const
{
#ifdef Q_OS_UNIX
    pollfd line{static_cast<int>(d->port.handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    return checkNode && !QFileInfo::exists(deviceNode(m_portName));
#else
    Q_UNUSED(checkNode);
    // Windows reports a vanished port as a resource error.
    return false;
#endif
}
