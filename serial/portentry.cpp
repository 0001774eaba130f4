#include "portentry.h"

#include "portinventory.h"

std::string inventoryEntry(const PortInfo &port)
{
    return port.name + " (" + port.description + ", " + port.bus + ")";
}

std::string probeEntry(int portNumber)
{
    return "COM" + std::to_string(portNumber);
}

std::string textBeforeBackslash(std::string_view text)
{
    const auto backslash = text.find('\\');
    if (backslash == std::string_view::npos)
        return {};
    return std::string(text.substr(0, backslash));
}
