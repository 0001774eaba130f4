#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// One serial port present on the system, as the port list shows it.
struct PortInfo
{
    std::string name;        // "COM3"
    std::string description; // "USB Serial Port"
    std::string bus;         // "USB"
};

// Everything platform-specific about ports: what is there, where it lives, and whether it can
// be opened. Texts are UTF-8 (the Windows backend converts from the ANSI code page).
//
// Port numbers are stable within one inventory object: a port keeps its number while it is
// present, and a device pulled out and plugged back gets its old number again, even under
// another kernel name. Windows gives the numbers itself. The Linux inventory gives them out
// (numberSysfsPorts) and remembers them for the object's lifetime: ports not on USB are COM1,
// COM2, ... by kernel name on every scan, and take their number even from a USB port; a USB port
// is known again by vendor, product and serial number and interface, or, without a serial
// number, by its place on the bus; a new one takes the lowest number from COM3 on that is
// neither held by a present port nor kept for an absent one, and a kept one only when no such
// number is left among the ports a rescan probes.
class PortInventory
{
public:
    virtual ~PortInventory() = default;

    // The ports present now, read afresh from the system on every call, so a rescan finds what
    // was plugged in or pulled out since; in the system's order. Nothing when the inventory
    // cannot be opened.
    virtual std::optional<std::vector<PortInfo>> scan() = 0;
    // Why the latest scan found nothing, for the user; no error after one that succeeded, or
    // when the inventory cannot say.
    virtual std::error_code scanError() const { return {}; }
    // Device path of port n ("\\.\COM3", "/dev/ttyUSB0") as the latest scan knows it; empty
    // when there is no such port. An inventory that gives out numbers itself answers from its
    // latest scan (scanning once if none was made), so whoever waits for a port to come back,
    // perhaps under another device, scans first.
    virtual std::string devicePath(int portNumber) = 0;
    // Opens port n's device, the one devicePath() names, exclusively, as the link would, and
    // closes it again; false when there is no such port.
    virtual bool probe(int portNumber) = 0;
    // How long the adapter behind that device holds received bytes before it sends them on (an
    // FTDI chip's latency timer), in ms; nothing where the system does not tell.
    virtual std::optional<int> adapterLatencyMs(const std::string &devicePath) const
    {
        (void)devicePath;
        return std::nullopt;
    }
};

// The inventory of the system the program runs on (sysfs on Linux, SetupAPI on Windows).
std::unique_ptr<PortInventory> createSystemPortInventory();
