#include "portnumber.h"

#include "strtoint.h"

namespace {
// "COM" and the like: the number starts at the fourth character.
constexpr std::size_t kPortNumberOffset = 3;
} // namespace

int portNumberOfEntry(std::string_view entry)
{
    // An inventory entry goes on with " (description, bus)" after the name; cut there first, so
    // a short or empty name never reaches into the description.
    const std::string_view name = entry.substr(0, entry.find(' '));
    return StrToInt(name.size() > kPortNumberOffset ? name.substr(kPortNumberOffset)
                                                    : std::string_view{});
}
