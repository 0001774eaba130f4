#include "serial/commportdriver_p.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

int descriptorOf(const QSerialPort &port)
{
    return static_cast<int>(port.handle());
}

} // namespace

void CommPortPlatform::turnOffReadNotifier(QSerialPort &port)
{
    // Qt Serial Port reads every byte as it arrives, waking the program once per telegram on
    // top of the polls. This relies on Qt keeping its read notifier as a QSocketNotifier child
    // of the port, made by open() and turned on again only by its own reads (read(),
    // waitForReadyRead()), which the link never calls; a test pins it.
    for (QSocketNotifier *notifier : port.findChildren<QSocketNotifier *>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
}

qint64 CommPortPlatform::readWaiting(QSerialPort &port, char *buffer, qint64 maxSize)
{
    // The rest stays in the system queue for the next poll.
    const ssize_t got = ::read(descriptorOf(port), buffer, static_cast<size_t>(maxSize));
    if (got >= 0)
        return got;
    // The line is set up to return at once (no minimum count, no timeout), so an empty queue
    // reads as 0 bytes or EAGAIN; a hang-up also reads as 0 bytes, which the poll then tells
    // apart.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// A failed read alone does not tell: the terminal reports the hang-up itself.
bool CommPortPlatform::lineHungUp(QSerialPort &port, bool)
{
    pollfd line{descriptorOf(port), POLLIN, 0};
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool CommPortPlatform::deviceGone(const QString &devicePath)
{
    return !QFileInfo::exists(devicePath);
}

bool CommPortPlatform::heldElsewhere(const QString &devicePath)
{
    // The device itself is accessible, so it is the lock or the exclusive use that refused.
    return ::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0;
}

// Qt reports the terminal's refusal of TIOCMBIS (no modem lines) as an unsupported operation.
bool CommPortPlatform::lacksModemLines(const QSerialPort &port)
{
    return port.error() == QSerialPort::UnsupportedOperationError;
}
