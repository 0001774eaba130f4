// readoutText for any float bit pattern and several decimal separators: no crash, the unit at
// the end, three decimals in the fixed form, and the text reads back to the value within half a
// unit of its last digit.
//
// Input: four bytes of float bits (missing ones are zero), then one byte choosing the separator.

#include "measurement/readout.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> kSeparators{",", ".", "\u066B"};
constexpr std::string_view kUnit = " Hz";
constexpr float kScientificFrom = 99999.5f; // rounds to 100000, six digits
constexpr int kSignificantDigits = 5;
constexpr int kDecimals = 3;
constexpr std::size_t kMinExponentDigits = 3;
// Slack for the double arithmetic of the check itself, far below any digit shown.
constexpr double kCheckSlack = 1e-9;

[[noreturn]] void fail(const char *what, float value, const std::string &text)
{
    std::fprintf(stderr, "%s: %.9g gave \"%s\"\n", what, static_cast<double>(value), text.c_str());
    std::abort();
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Largest k with 10^k <= value, for value > 0.
int decimalExponent(double value)
{
    int k = static_cast<int>(std::floor(std::log10(value)));
    while (std::pow(10.0, k) > value)
        --k;
    while (std::pow(10.0, k + 1) <= value)
        ++k;
    return k;
}

double parse(std::string number, std::string_view separator, float value, const std::string &text)
{
    if (const auto at = number.find(separator); at != std::string::npos)
        number.replace(at, separator.size(), ".");
    for (char &c : number)
        if (c == 'E')
            c = 'e';
    double parsed = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (result.ec != std::errc{} || result.ptr != number.data() + number.size())
        fail("does not read back", value, text);
    return parsed;
}

// Fixed form: integer digits without leading zeros, the separator, exactly three decimals.
void checkFixed(std::string_view number, std::string_view separator, float value,
                const std::string &text)
{
    const auto at = number.find(separator);
    if (at == std::string_view::npos)
        fail("no separator", value, text);
    const std::string_view whole = number.substr(0, at);
    const std::string_view decimals = number.substr(at + separator.size());
    if (!allDigits(whole) || (whole.size() > 1 && whole[0] == '0'))
        fail("bad integer part", value, text);
    if (decimals.size() != kDecimals || !allDigits(decimals))
        fail("not three decimals", value, text);
}

// Scientific form: one digit, optionally the separator and more digits, E, at least three
// exponent digits.
void checkScientific(std::string_view number, std::string_view separator, float value,
                     const std::string &text)
{
    const auto e = number.find('E');
    if (e == std::string_view::npos)
        fail("no exponent", value, text);
    const std::string_view mantissa = number.substr(0, e);
    const std::string_view exponent = number.substr(e + 1);
    if (exponent.size() < kMinExponentDigits || !allDigits(exponent))
        fail("bad exponent", value, text);
    if (mantissa.empty() || mantissa[0] < '1' || mantissa[0] > '9')
        fail("bad leading digit", value, text);
    if (mantissa.size() > 1) {
        if (mantissa.substr(1, separator.size()) != separator ||
            !allDigits(mantissa.substr(1 + separator.size())))
            fail("bad mantissa", value, text);
    }
}

void checkPositive(float value, std::string_view separator, const std::string &text)
{
    const std::string_view number = std::string_view(text).substr(0, text.size() - kUnit.size());
    if (value < kScientificFrom)
        checkFixed(number, separator, value, text);
    else
        checkScientific(number, separator, value, text);

    // The last digit shown is the fifth significant one, but never beyond the third decimal.
    const double exact = static_cast<double>(value);
    const int lastPower = std::max(decimalExponent(exact) - (kSignificantDigits - 1), -kDecimals);
    const double halfUnit = 0.5 * std::pow(10.0, lastPower);
    const double parsed = parse(std::string(number), separator, value, text);
    if (std::fabs(parsed - exact) > halfUnit * (1 + kCheckSlack))
        fail("reads back too far off", value, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::array<std::uint8_t, sizeof(float)> bits{};
    std::memcpy(bits.data(), data, std::min(size, bits.size()));
    float value = 0;
    std::memcpy(&value, bits.data(), sizeof value);
    const std::string_view separator =
        kSeparators[size > bits.size() ? data[bits.size()] % kSeparators.size() : 0];

    const std::string text = readoutText(value, separator);
    if (text.size() < kUnit.size() ||
        std::string_view(text).substr(text.size() - kUnit.size()) != kUnit)
        fail("no unit", value, text);
    if (!std::isfinite(value))
        return 0;
    if (value > 0)
        checkPositive(value, separator, text);
    else if (value < 0 && text != "-" + readoutText(-value, separator))
        fail("negative is not the positive text with a minus", value, text);
    else if (value == 0 && text != readoutText(1e-30f, separator))
        fail("zero differs from a tiny positive value", value, text);
    return 0;
}
