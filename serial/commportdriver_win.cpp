#include "serial/commportdriver_p.h"

#include <QSerialPort>
#include <QString>

#include <windows.h>

#include <algorithm>

// Qt Serial Port reads a Windows port in the background into a buffer no larger than the
// link's InBufSize; the link takes from that buffer at its polls.
void CommPortPlatform::turnOffReadNotifier(QSerialPort &)
{}

qint64 CommPortPlatform::readWaiting(QSerialPort &port, char *buffer, qint64 maxSize)
{
    const qint64 waiting = std::min(port.bytesAvailable(), maxSize);
    if (waiting <= 0)
        return 0;
    return port.read(buffer, waiting);
}

// Windows reports a vanished port as a resource error, which the link watches for.
bool CommPortPlatform::lineHungUp(QSerialPort &)
{
    return false;
}

// Device paths ("\\.\COM3") are not files; only opening tells whether the port is there.
bool CommPortPlatform::deviceGone(const QString &)
{
    return false;
}

// Windows refuses a port that another program holds with "access denied".
bool CommPortPlatform::heldElsewhere(const QString &)
{
    return true;
}

// EscapeCommFunction fails with ERROR_NOT_SUPPORTED on a port without DTR and RTS, which Qt
// passes on as an unknown error with that code's text; the text tells it from other failures.
bool CommPortPlatform::lacksModemLines(const QSerialPort &port)
{
    return port.error() == QSerialPort::UnsupportedOperationError ||
           (port.error() == QSerialPort::UnknownError &&
            port.errorString() == qt_error_string(ERROR_NOT_SUPPORTED));
}
