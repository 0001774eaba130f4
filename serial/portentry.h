#pragma once

#include <string>
#include <string_view>

struct PortInfo;

// Port list entries. Each begins with the port's name, and the port number is read back from
// the text (see portnumber.h), so the two forms below are a contract.

// "COM3 (USB Serial Port, USB)"
std::string inventoryEntry(const PortInfo &port);
// "COM3"
std::string probeEntry(int portNumber);
// The characters before the first backslash; empty when there is none or it comes first.
std::string textBeforeBackslash(std::string_view text);
