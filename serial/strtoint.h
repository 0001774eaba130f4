#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The error of a text that is not a whole number; its message is the one the user sees.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(std::string_view text);
};

// A 32-bit integer from text: optional leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x" or "0x" (either case). Anything else, the empty text and a
// value outside 32 bits included, throws ConversionError.
int StrToInt(std::string_view text);
