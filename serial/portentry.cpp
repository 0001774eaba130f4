/*
 * Builds a port name from a number, and the two port list entry forms that start with it.
 */
#include "serial/portentry.h"

#include "serial/portinventory.h"

std::string portName(int portNumber)
{
    return std::string(kPortPrefix) + std::to_string(portNumber);
}

std::string inventoryEntry(const PortInfo &port)
{
    return port.name + " (" + port.description + ", " + port.bus + ")";
}

std::string probeEntry(int portNumber)
{
    return portName(portNumber);
}
