/*
 * Opens the device read-write with QSerialPort and closes it again at once; the result is whether
 * the open succeeded.
 */
#include "serial/portprobe.h"

#include <QSerialPort>
#include <QString>

bool canOpenExclusively(const std::string &devicePath)
{
    QSerialPort port;
    port.setPortName(QString::fromStdString(devicePath));
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.close();
    return true;
}
