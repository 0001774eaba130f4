#pragma once

#include <QString>

// The readout text of a frequency with the decimal separator of the user's regional settings
// ("50,013 Hz" in German), "." where the locale gives none.
QString localReadoutText(float frequency);
