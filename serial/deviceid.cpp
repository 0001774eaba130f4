/*
 * Returns the part of a device instance ID before its first backslash, or an empty string.
 */
#include "serial/deviceid.h"

std::string enumeratorOfDeviceId(std::string_view deviceId)
{
    const auto backslash = deviceId.find('\\');
    if (backslash == std::string_view::npos)
        return {};
    return std::string(deviceId.substr(0, backslash));
}
