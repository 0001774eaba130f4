#pragma once

#include <string>

// Opens the device as the serial link would, exclusively (Qt Serial Port's lock file and
// exclusive use), and closes it again: whether the link could have it now.
bool canOpenExclusively(const std::string &devicePath);
