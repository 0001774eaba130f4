#pragma once

#include <QString>

class QLocale;

// "49,998" in German, "49.998" in English: a frequency as the readout writes it, without the
// unit, in the numbers of the locale.
QString hertzText(double hz, const QLocale &locale);

// The numbers of what the station prints: German like its words whatever the machine's
// locale, and without group separators, so a log reads the same on every machine.
QLocale stationLocale();
