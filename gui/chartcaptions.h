#pragma once

#include <QString>

class QLocale;

// What the window says about its charts, from the charts' own sampling and range.

// "21 Sekunden", "6,5 Minuten": how much time a chart of that sampling interval (hundredths of a
// second) shows across its width, in the numbers of the locale.
QString chartSpanText(int intervalHundredths, int width, const QLocale &locale);
// "± 1/15 Hz": the range above and below 50 Hz the charts span.
QString chartRangeText(const QLocale &locale);
