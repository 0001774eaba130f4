// StrToInt on arbitrary text: it returns a value or throws ConversionError, and it returns
// exactly when a straightforward reading (std::from_chars on the digits) accepts the text, with
// the same value.

#include "serial/strtoint.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;

// Optional blanks, optional sign, then decimal digits or hex digits after "$", "x" or "0x" (any
// case). Decimal must fit in int; hex may spell any 32-bit pattern, and a sign negates it modulo
// 2^32.
std::optional<int> referenceParse(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(first);
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    int base = kDecimal;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = kHexadecimal;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = kHexadecimal;
        rest.remove_prefix(2);
    }
    if (rest.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
    if (result.ec != std::errc{} || result.ptr != rest.data() + rest.size())
        return std::nullopt;

    if (base == kHexadecimal) {
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    if (value > std::uint64_t{1} << 32)
        return std::nullopt;
    const auto signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(signedValue);
}

[[noreturn]] void fail(const char *what, const std::string &text)
{
    std::fprintf(stderr, "%s for \"%s\"\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<int> expected = referenceParse(text);
    try {
        const int value = StrToInt(text);
        if (!expected)
            fail("accepted text outside the grammar", text);
        if (value != *expected)
            fail("wrong value", text);
    } catch (const ConversionError &error) {
        if (expected)
            fail("rejected a valid number", text);
        // what() is a C string: a NUL in the text ends the message there.
        const std::string message = "'" + text + "' ist kein g\u00fcltiger Integerwert";
        if (error.what() != message.substr(0, message.find('\0')))
            fail("wrong message", text);
    }
    return 0;
}
