#include "portnumber.h"

#include "strtoint.h"

namespace {
// "COM" and the like: the number starts at the fourth character.
constexpr std::size_t kPortNumberOffset = 3;
} // namespace

int portNumberOfEntry(std::string_view entry)
{
    std::string_view field =
        entry.size() > kPortNumberOffset ? entry.substr(kPortNumberOffset) : std::string_view{};
    // An inventory entry goes on with " (description, bus)" after the name.
    field = field.substr(0, field.find(' '));
    return StrToInt(field);
}
