#pragma once

#include <QString>

#include "serial/linkstate.h"

// Why a port did not open, in words for the user: the window's tooltip, the station's log.
QString openErrorHint(OpenError error);
