/*
 * Parses decimal or hexadecimal text into a 32-bit int, accumulating in 64 bits against a limit
 * that depends on sign and base. Any rejected input throws ConversionError, whose message quotes
 * the whole text.
 */
#include "serial/strtoint.h"

#include <cstdint>
#include <limits>

namespace {

std::string conversionMessage(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' ist kein g\u00fcltiger Integerwert";
    return message;
}

// Hex letters are accepted in either case; for decimal text they are rejected later by the digit
// >= base test.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(conversionMessage(text))
{}

int StrToInt(std::string_view text)
{
    std::size_t i = 0;
    // Only spaces are skipped, and only before the sign: a tab or a trailing blank throws.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // The prefix follows the sign, so "-$10" gives -16 and "0x1F" gives 31.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Text with no digits after the prefix, such as "", "-" or "$", throws here.
    if (i == text.size())
        throw ConversionError(text);

    // Hexadecimal text may spell the full 32-bit pattern ($FFFFFFFF is -1).
    const std::uint64_t limit = base == 16 ? std::numeric_limits<std::uint32_t>::max()
                                : negative ? std::uint64_t{1} << 31
                                           : (std::uint64_t{1} << 31) - 1;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0 || digit >= base)
            throw ConversionError(text);
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the value near 2^32, so the 64-bit accumulator never
        // overflows.
        if (value > limit)
            throw ConversionError(text);
    }
    // Negation is done modulo 2^64 and truncated to 32 bits: "-2147483648" gives 0x80000000, which
    // is INT_MIN, and "$FFFFFFFF" gives 0xFFFFFFFF, which is -1.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - value : value);
    return static_cast<int>(bits);
}
