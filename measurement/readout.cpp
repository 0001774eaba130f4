/*
 * Formats a float frequency as readout text by rounding its exact decimal expansion, not the float
 * itself, to five significant digits. numberText picks the power of the last kept digit, gathers
 * the kept digits into an integer mantissa and rounds half up on the next digit. It then hands the
 * mantissa to fixedText below 100000 and to scientificText from there on, while readoutText adds
 * the sign, the words for non-finite values and the unit.
 */
#include "measurement/readout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 5;
constexpr int kDecimals = 3;
constexpr int kMinExponentDigits = 3;
constexpr int kScientificExponent = 5; // from 100000 on

// Exact decimal expansion of a single-precision value: every float has at most 112
// significant digits, so this many scientific digits round nothing.
constexpr int kExactDigits = 120;

struct Decimal
{
    std::string digits; // significant digits, first one non-zero
    int exponent = 0;   // power of ten of the first digit
};

// Takes the digits and exponent from the scientific text of to_chars: the point is skipped and
// atoi reads the signed exponent after 'e'. The digit string holds kExactDigits + 1 digits and
// numberText indexes it at most at 5, so every read stays inside it.
Decimal exactDecimal(double value)
{
    char buffer[kExactDigits + 16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, kExactDigits);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    Decimal decimal;
    for (char c : text.substr(0, e))
        if (c != '.')
            decimal.digits += c;
    decimal.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return decimal;
}

std::int64_t pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

std::string padded(std::int64_t value, int width)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Writes mantissa × 10^lastDigitPower with exactly three decimals, zero-filling the fraction. With
// a comma separator, 50013 at power -3 gives "50" + "," + "013", 1 at -3 gives "0,001", and 12346
// at power 0 gives "12346,000".
std::string fixedText(std::int64_t mantissa, int lastDigitPower, std::string_view separator)
{
    std::string text;
    if (lastDigitPower >= 0) {
        text = std::to_string(mantissa * pow10(lastDigitPower));
        text += separator;
        text += std::string(kDecimals, '0');
        return text;
    }
    const std::int64_t scale = pow10(-lastDigitPower);
    text = std::to_string(mantissa / scale);
    text += separator;
    text += padded(mantissa % scale, -lastDigitPower);
    text.append(static_cast<std::size_t>(kDecimals + lastDigitPower), '0');
    return text;
}

// Trailing zeros are dropped, so 10000 at exponent 5 prints as "1E005" and 12346 prints as
// "1,2346E005".
std::string scientificText(std::int64_t mantissa, int exponent, std::string_view separator)
{
    std::string digits = std::to_string(mantissa);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text(1, digits[0]);
    if (digits.size() > 1) {
        text += separator;
        text += digits.substr(1);
    }
    text += 'E';
    text += padded(exponent, kMinExponentDigits);
    return text;
}

std::string numberText(float value, std::string_view separator)
{
    if (value == 0.0f)
        return fixedText(0, -kDecimals, separator);

    const Decimal exact = exactDecimal(static_cast<double>(value));
    int exponent = exact.exponent;
    // Power of ten of the last digit kept: five significant digits, but no more than three
    // decimals.
    int lastDigitPower = std::max(exponent - (kSignificantDigits - 1), -kDecimals);
    // This works out to min(5, exponent + 4). For 0.0005 (exponent -4) it is 0, so the rounding
    // digit alone decides between 0,000 and 0,001. Below that it is negative and the value rounds
    // to zero.
    const int kept = exponent - lastDigitPower + 1;

    std::int64_t mantissa = 0;
    for (int i = 0; i < kept; ++i)
        mantissa = mantissa * 10 + (exact.digits[static_cast<std::size_t>(i)] - '0');
    const int roundingDigit = kept >= 0 ? exact.digits[static_cast<std::size_t>(kept)] - '0' : 0;
    if (roundingDigit >= 5)
        ++mantissa;
    // With fewer than five digits kept, no shift is needed: a value rounding up from 9.999 gives
    // mantissa 10000 at power -3, which already prints as 10,000.
    if (kept == kSignificantDigits && mantissa == pow10(kSignificantDigits)) {
        // 99999.5 and the like carry into a new leading digit.
        mantissa /= 10;
        ++exponent;
        ++lastDigitPower;
    }

    if (exponent < kScientificExponent)
        return fixedText(mantissa, lastDigitPower, separator);
    return scientificText(mantissa, exponent, separator);
}

} // namespace

std::string readoutText(float frequency, std::string_view decimalSeparator)
{
    std::string text;
    if (std::isnan(frequency)) {
        text = "NAN";
    } else if (std::isinf(frequency)) {
        text = frequency > 0 ? "INF" : "-INF";
    } else if (frequency < 0) {
        text = '-';
        text += numberText(-frequency, decimalSeparator);
    } else {
        text = numberText(frequency, decimalSeparator);
    }
    text += kFrequencyUnit;
    return text;
}
