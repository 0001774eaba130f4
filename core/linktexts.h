#pragma once

#include <QString>

#include "serial/linkstate.h"

#include <system_error>

// Why a port did not open, in words for the user: the window's tooltip, the station's log.
QString openErrorHint(OpenError error);
// Why the list of the system's ports could not be read (PortInventory::scanError()), for the
// same places.
QString inventoryErrorHint(const std::error_code &error);
