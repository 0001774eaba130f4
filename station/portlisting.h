#pragma once

#include <QString>
#include <QStringList>

class PortInventory;

// The ports as the window lists them, one a line, each with its device and the stable
// /dev/serial/by-id link to it where there is one: what --port can name.
// "COM3 (FT232R USB UART – ttyUSB0, USB)  /dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_…", and an
// FTDI adapter's latency timer from sysfs: "  latency_timer 16 ms".
QStringList portListing(PortInventory &inventory, const QString &devRoot, const QString &sysRoot);
// "latency_timer 16 ms" for the device's tty when sysfs has one; empty otherwise.
QString latencyText(const QString &devicePath, const QString &sysRoot);

// The by-id link that points at the device; empty when none does.
QString byIdLink(const QString &devicePath, const QString &devRoot);
