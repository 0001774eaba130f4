#pragma once

#include "serial/portinventory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// What tells one USB serial port from every other, as sysfs gives it: the attributes of the
// nearest USB device and of the interface the tty hangs on.
struct UsbIdentity
{
    std::string vendorId;        // idVendor: "0403"
    std::string productId;       // idProduct: "6001"
    std::string serial;          // serial: empty when the device has none
    std::string path;            // the USB device's place on the bus: "1-1.2"
    std::string interfaceNumber; // bInterfaceNumber: "00"; keeps a multi-port adapter's apart

    bool operator==(const UsbIdentity &) const = default;
};

// Whether two identities name the same port of the same device: by vendor, product and serial
// number wherever it is plugged in; a device without a serial number only by its place on the
// bus.
bool isSameUsbPort(const UsbIdentity &a, const UsbIdentity &b);

// A serial port as sysfs describes it, with the COM number it is given.
struct SysfsPort
{
    int number = 0;
    PortInfo info;                  // "COM3", "FT232R USB UART – ttyUSB0", "USB"
    std::string kernelName;         // "ttyUSB0": its node in /dev
    std::optional<UsbIdentity> usb; // nothing for a port that does not hang on USB
};

// The serial ports sysfs lists under <sysRoot>/class/tty, not numbered yet (number 0, no name):
// every call reads the tree afresh. A tty that is an active console is left out: it never gets
// a number, so nothing ever opens it. Nothing when class/tty cannot be read, or not to its end,
// and `error` says why; cleared otherwise. The root is a parameter, so a fake tree can stand in
// for the system's.
std::optional<std::vector<SysfsPort>> readSysfsPorts(const std::filesystem::path &sysRoot,
                                                     std::error_code &error);

// The latency timer of a USB serial adapter's tty ("ttyUSB0"), in ms: how long an FTDI chip holds
// what it received before it sends a short packet (16 by default). Nothing when sysfs has none
// (no FTDI adapter) or it reads as no number from 0 to 255.
std::optional<int> latencyTimerMs(const std::filesystem::path &sysRoot,
                                  const std::string &kernelName);

// Whether the tty of that kernel name ("ttyS0") is a console of the system, which nothing of
// ours may ever open, whatever names it.
bool isConsoleTty(const std::filesystem::path &sysRoot, const std::string &kernelName);

// A number given to a USB port earlier in the run, kept while the port is away so that it gets
// the number back.
struct PortAssignment
{
    int number = 0;
    UsbIdentity usb;
    std::string kernelName; // the tty it was last seen as
};

// Numbers the ports of one scan the way Windows tends to, names them ("COM3") and sorts them by
// number; `before` is what the previous call returned (nothing for a run's first scan), and the
// result is to be passed to the next.
// - Ports not on USB get COM1, COM2, … in natural order of the kernel name (ttyS2 before
//   ttyS10), on every scan.
// - A USB port given a number before keeps it, wherever and under whatever kernel name it comes
//   back, unless a port not on USB now takes that number. Of several remembered ports with the
//   same identity (adapters sharing one serial number), the one last seen under the same kernel
//   name first.
// - Any other USB port, in natural order of the kernel name, takes the lowest number from COM3
//   on that no present port holds and that is not remembered for an absent one. Only when that
//   number lies past the ports a rescan probes does it take the lowest number remembered for an
//   absent port within them, whose port then is forgotten.
// So a run's first scan numbers USB ports from COM3 on, or right after the last port not on USB.
std::vector<PortAssignment> numberSysfsPorts(std::vector<SysfsPort> &ports,
                                             const std::vector<PortAssignment> &before);
