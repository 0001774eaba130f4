#pragma once

#include <memory>
#include <optional>
#include <string>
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
class PortInventory
{
public:
    virtual ~PortInventory() = default;

    // The ports present, in the system's order; nothing when the inventory cannot be opened.
    virtual std::optional<std::vector<PortInfo>> scan() = 0;
    // Device path of port n ("\\.\COM3", "/dev/ttyUSB0"); empty when there is no such port.
    virtual std::string devicePath(int portNumber) = 0;
    // Opens port n exclusively, as the link would, and closes it again.
    virtual bool probe(int portNumber) = 0;
};

// The inventory of the system the program runs on (sysfs on Linux, SetupAPI on Windows).
std::unique_ptr<PortInventory> createSystemPortInventory();
