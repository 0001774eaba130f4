#include "serial/commportdriver_p.h"

#include <QSerialPort>
#include <QString>

#include <windows.h>

#include <cstring>

namespace {

// The event a poll's read waits on, one for each thread that polls a link. Its low bit set in
// an OVERLAPPED keeps the read's completion from the completion port that Qt watches.
HANDLE readEvent()
{
    static thread_local const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

} // namespace

void CommPortPlatform::turnOffReadNotifier(QSerialPort &port)
{
    // Qt Serial Port waits for the port's receive event and then reads into its own buffer
    // ahead of the polls. Muting its notifier of finished I/O (a private class, found by name)
    // stops that after the one wait that open() started; the polls read the port themselves.
    // This also receives where the receive event never comes back through the notifier, as
    // under wine. It relies on Qt starting reads only from that notifier and from read() and
    // waitForReadyRead(), which the link never calls.
    for (QObject *child : port.children())
        if (std::strcmp(child->metaObject()->className(), "QWinOverlappedIoNotifier") == 0)
            child->blockSignals(true);
}

qint64 CommPortPlatform::readWaiting(QSerialPort &port, char *buffer, qint64 maxSize)
{
    const HANDLE event = readEvent();
    if (event == nullptr)
        return -1;
    // Qt opens the port for overlapped I/O with timeouts that make a read return at once with
    // what waits, so the wait below does not block; the rest stays in the driver's queue.
    OVERLAPPED overlapped{};
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
    const HANDLE line = port.handle();
    DWORD got = 0;
    if (!::ReadFile(line, buffer, static_cast<DWORD>(maxSize), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return -1;
    // A port that went away fails here, which the link takes as the line gone.
    if (!::GetOverlappedResult(line, &overlapped, &got, TRUE))
        return -1;
    return static_cast<qint64>(got);
}

// A Windows port that went away (a USB adapter pulled) fails every read on its handle.
bool CommPortPlatform::lineHungUp(QSerialPort &, bool readFailed)
{
    return readFailed;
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
