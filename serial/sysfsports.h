#pragma once

#include "portinventory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A serial port as sysfs describes it, with the COM number it is given.
struct SysfsPort
{
    int number = 0;
    PortInfo info;          // "COM3", "FT232R USB UART – ttyUSB0", "USB"
    std::string kernelName; // "ttyUSB0": its node in /dev
};

// The serial ports sysfs lists under <sysRoot>/class/tty, numbered the way Windows tends to:
// on-board and other non-USB ports COM1, COM2, …; USB ports from COM3 on, or right after the
// last non-USB port; each group in natural order of the kernel name. A tty that is an active
// console is left out: it gets no number, so nothing ever opens it. Nothing when class/tty
// cannot be read. The root is a parameter, so a fake tree can stand in for the system's.
std::optional<std::vector<SysfsPort>> readSysfsPorts(const std::filesystem::path &sysRoot);
