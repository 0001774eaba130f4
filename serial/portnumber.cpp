#include "serial/portnumber.h"

#include "serial/portentry.h"
#include "serial/strtoint.h"

namespace {
// The number starts after a name prefix as long as "COM", whatever the prefix is.
constexpr std::size_t kPortNumberOffset = kPortPrefix.size();
} // namespace

int portNumberOfEntry(std::string_view entry)
{
    // An inventory entry goes on with " (description, bus)" after the name; cut there first, so
    // a short or empty name never reaches into the description.
    const std::string_view name = entry.substr(0, entry.find(' '));
    return StrToInt(name.size() > kPortNumberOffset ? name.substr(kPortNumberOffset)
                                                    : std::string_view{});
}
