#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kFrequencyUnit = " Hz";

// The readout text of a frequency, e.g. "50,013 Hz": rounded to five significant digits with
// halves upward (decided on the exact binary value), three decimals, no digit grouping; from
// 100000 on the short scientific form "1,0526E005". The decimal separator is the caller's,
// usually that of the user's regional settings.
std::string readoutText(float frequency, std::string_view decimalSeparator);
