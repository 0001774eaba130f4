#pragma once

#include <ostream>
#include <string>

// The base of a table row whose first member is the case's name: the row prints as that name,
// so the test listing and a failure name the case instead of dumping the row's bytes. The
// constructor is implicit on purpose, so a row still reads {"Name", ...}.
struct NamedRow
{
    constexpr NamedRow(const char *rowName) : name(rowName) {}

    const char *name;

    friend std::ostream &operator<<(std::ostream &out, const NamedRow &row)
    {
        return out << row.name;
    }
};

// Names each instantiated case after its row: INSTANTIATE_TEST_SUITE_P(..., rowName).
inline constexpr auto rowName = [](const auto &info) {
    return std::string(info.param.name);
};
