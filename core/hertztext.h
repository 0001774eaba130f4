#pragma once

#include <QString>

// "49,998": a frequency as the readout writes it, without the unit.
QString hertzText(double hz);
