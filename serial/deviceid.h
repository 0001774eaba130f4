#pragma once

#include <string>
#include <string_view>

// The enumerator of a Windows device instance ID, the part before its first backslash
// ("USB\VID_0403&PID_6001\A50285BI" gives "USB"); empty when there is no backslash or it comes
// first.
std::string enumeratorOfDeviceId(std::string_view deviceId);
