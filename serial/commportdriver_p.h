#pragma once

#include <QtGlobal>

class QSerialPort;
class QString;

// What the serial link does differently on each platform: commportdriver_unix.cpp and
// commportdriver_win.cpp, one of which CMake builds.
struct CommPortPlatform
{
    // Keeps Qt Serial Port from reading the line ahead of the polls where it would.
    static void turnOffReadNotifier(QSerialPort &port);
    // Reads what waits, at most maxSize bytes: the count read, 0 when nothing waits, -1 when
    // the line failed (it may have gone away).
    static qint64 readWaiting(QSerialPort &port, char *buffer, qint64 maxSize);
    // The open line reports a hang-up; readFailed tells that the last poll's read failed.
    static bool lineHungUp(QSerialPort &port, bool readFailed);
    // The device's node is gone; false where the platform cannot tell without opening it.
    static bool deviceGone(const QString &devicePath);
    // Qt reports a port held elsewhere (lock file, exclusive use) and one the user may not open
    // both as a permission error: true when it is the first.
    static bool heldElsewhere(const QString &devicePath);
    // The last DTR or RTS change failed because the port has no such line (a pseudo-terminal, a
    // virtual COM port), which the link accepts; any other failure it does not.
    static bool lacksModemLines(const QSerialPort &port);
};
