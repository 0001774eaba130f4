#pragma once

#include <string_view>

// The port number of a port list entry: the whole port name after its first three characters
// ("COM3 (...)" gives 3, "COM100" gives 100). Throws ConversionError when that is not a number,
// with the offending text in the message ("CNCA0" gives 'A0').
int portNumberOfEntry(std::string_view entry);
