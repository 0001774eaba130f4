#pragma once

#include <string>
#include <string_view>

struct PortInfo;

// Windows names its serial ports "COM" and a number; the Linux inventory gives its ports such
// names too.
inline constexpr std::string_view kPortPrefix = "COM";

// "COM3"
std::string portName(int portNumber);

// Port list entries. Each begins with the port's name, and the port number is read back from
// the text (see portnumber.h), so the two forms below are a contract.

// "COM3 (USB Serial Port, USB)"
std::string inventoryEntry(const PortInfo &port);
// "COM3"
std::string probeEntry(int portNumber);
