#pragma once

#include <QString>
#include <QStringList>

class PortInventory;

// The ports as the window lists them, one a line, each with its device and the stable
// /dev/serial/by-id link to it where there is one: what --port can name.
// "COM3 (FT232R USB UART – ttyUSB0, USB)  /dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_…"
QStringList portListing(PortInventory &inventory, const QString &devRoot);

// The by-id link that points at the device; empty when none does.
QString byIdLink(const QString &devicePath, const QString &devRoot);
