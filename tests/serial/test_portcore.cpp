/*
 * Checks the text helpers that turn port entries and device ids into numbers and names. StrToInt
 * reads decimal or hex text with an optional sign and leading blanks, and throws ConversionError
 * quoting the whole text when it cannot. portNumberOfEntry reads the port number out of both the
 * bare probe entry and the inventory entry. inventoryEntry builds that inventory entry, and
 * enumeratorOfDeviceId splits a device id. Each parameterised suite takes its test names from the
 * row's first field through rowName.
 */
#include "serial/deviceid.h"
#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/strtoint.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// One accepted text and the int StrToInt must return for it.
struct ValueCase : NamedRow
{
    const char *text;
    int value;
};

class StrToIntValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(StrToIntValue, Converts)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Hex is marked by "$", "x", "X", "0x" or "0X", with the sign before the mark, so "-$10" gives -16
// and "0XaB" gives 10*16+11 = 171. Hex may fill all 32 bits and wraps into int: "$FFFFFFFF" is -1
// and "$80000000" is the smallest int. Leading zeros do not count toward the eight-digit limit, so
// "$000000001" is 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntValue,
    ::testing::Values(ValueCase{"Zero", "0", 0}, ValueCase{"Decimal", "42", 42},
                      ValueCase{"LeadingZeros", "007", 7}, ValueCase{"LeadingBlanks", "   16", 16},
                      ValueCase{"Plus", "+5", 5}, ValueCase{"Minus", "-5", -5},
                      ValueCase{"BlanksThenSign", "  -12", -12}, ValueCase{"Dollar", "$1F", 31},
                      ValueCase{"LowerX", "x1f", 31}, ValueCase{"UpperX", "X10", 16},
                      ValueCase{"ZeroX", "0x1F", 31}, ValueCase{"ZeroUpperX", "0XaB", 171},
                      ValueCase{"NegativeHex", "-$10", -16},
                      ValueCase{"Largest", "2147483647", std::numeric_limits<int>::max()},
                      ValueCase{"Smallest", "-2147483648", std::numeric_limits<int>::min()},
                      ValueCase{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
                      ValueCase{"HexSignBit", "$80000000", std::numeric_limits<int>::min()},
                      ValueCase{"HexLeadingZerosPastEightDigits", "$000000001", 1}),
    rowName);

// One text StrToInt must reject.
struct BadTextCase : NamedRow
{
    const char *text;
};

class StrToIntError : public ::testing::TestWithParam<BadTextCase>
{
};

// The message carries the whole text as given, blanks included.
TEST_P(StrToIntError, ThrowsWithTheText)
{
    // Held as a std::string so the expected message can be built by concatenation, and an empty
    // text still gives the quotes.
    const std::string text = GetParam().text;
    try {
        StrToInt(text);
        FAIL() << "no error for '" << text << "'";
    } catch (const ConversionError &error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' ist kein g\u00fcltiger Integerwert");
    }
}

// Leading spaces are allowed but trailing ones and a tab are not. Hex digits need a mark, so "1F"
// fails. Decimal beyond int's range fails, unlike hex, which fails only past 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntError,
    ::testing::Values(BadTextCase{"Empty", ""}, BadTextCase{"OnlyBlanks", "   "},
                      BadTextCase{"OnlySign", "-"}, BadTextCase{"OnlyDollar", "$"},
                      BadTextCase{"OnlyZeroX", "0x"}, BadTextCase{"TrailingBlank", "12 "},
                      BadTextCase{"TrailingLetter", "12a"}, BadTextCase{"TwoSigns", "+-1"},
                      BadTextCase{"Tab", "\t1"}, BadTextCase{"DecimalPoint", "1.5"},
                      BadTextCase{"HexDigitInDecimal", "1F"}, BadTextCase{"PortSuffix", "A0"},
                      BadTextCase{"AboveLargest", "2147483648"},
                      BadTextCase{"BelowSmallest", "-2147483649"},
                      BadTextCase{"HexAboveThirtyTwoBits", "$100000000"},
                      BadTextCase{"HugeDecimal", "99999999999999999999999"}),
    rowName);

struct EntryNumberCase : NamedRow
{
    const char *entry;
    int number;
};

class PortNumberOfEntry : public ::testing::TestWithParam<EntryNumberCase>
{
};

TEST_P(PortNumberOfEntry, ReadsTheWholeNumber)
{
    EXPECT_EQ(portNumberOfEntry(GetParam().entry), GetParam().number);
}

// The number runs only to the end of the name, so the digits in "ttyUSB0" within the description
// are never read. Three-digit ports such as COM100 still parse.
INSTANTIATE_TEST_SUITE_P(
    Entries, PortNumberOfEntry,
    ::testing::Values(EntryNumberCase{"ProbeOneDigit", "COM3", 3},
                      EntryNumberCase{"ProbeTwoDigits", "COM16", 16},
                      EntryNumberCase{"InventoryOneDigit", "COM3 (USB Serial Port, USB)", 3},
                      EntryNumberCase{"InventoryTwoDigits", "COM12 (Port, ACPI)", 12},
                      EntryNumberCase{"ThreeDigits", "COM100 (Port, USB)", 100},
                      EntryNumberCase{"DescriptionWithDigits",
                                      "COM4 (FT232R USB UART \u2013 ttyUSB0, USB)", 4}),
    rowName);

struct BadEntryCase : NamedRow
{
    const char *entry;
    const char *message;
};

class PortNumberOfBadEntry : public ::testing::TestWithParam<BadEntryCase>
{
};

TEST_P(PortNumberOfBadEntry, ThrowsWithTheNumberText)
{
    try {
        portNumberOfEntry(GetParam().entry);
        FAIL() << "no error for '" << GetParam().entry << "'";
    } catch (const ConversionError &error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

// Each message quotes the text handed to StrToInt: the name, up to the blank before the
// description, with its first three characters dropped. Any prefix is dropped unchecked, so
// "CNCA0" fails on 'A0', and a name of three characters or fewer leaves ''.
INSTANTIATE_TEST_SUITE_P(
    Entries, PortNumberOfBadEntry,
    ::testing::Values(
        BadEntryCase{"OtherPrefix", "CNCA0", "'A0' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"OtherPrefixInventory", "CNCA0 (com0com, ROOT)",
                     "'A0' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"PrefixOnly", "COM", "'' ist kein g\u00fcltiger Integerwert"},
        // The number ends with the name; the description is no part of it.
        BadEntryCase{"EmptyName", " (Port, ACPI)", "'' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"ShortName", "CO (Port, ACPI)", "'' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"Short", "CO", "'' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"Empty", "", "'' ist kein g\u00fcltiger Integerwert"},
        BadEntryCase{"LayoutItem", "16", "'' ist kein g\u00fcltiger Integerwert"}),
    rowName);

// Empty fields keep their place, so the layout " (" and ", " stays fixed and the name always ends
// at the first blank.
TEST(InventoryEntry, JoinsNameDescriptionAndBus)
{
    EXPECT_EQ(inventoryEntry({"COM3", "USB Serial Port", "USB"}), "COM3 (USB Serial Port, USB)");
    EXPECT_EQ(inventoryEntry({"", "Port", "ACPI"}), " (Port, ACPI)");
    EXPECT_EQ(inventoryEntry({"COM5", "Port", ""}), "COM5 (Port, )");
}

// The contract between the two: every entry gives back the number it was written for.
TEST(PortEntries, GiveBackTheirNumber)
{
    // Spans one to three digits, including 256 for a byte-wide edge, so both entry forms must
    // round-trip at every width.
    for (int number : {1, 3, 9, 10, 16, 99, 100, 256}) {
        const std::string name = portName(number);
        EXPECT_EQ(name, "COM" + std::to_string(number));
        EXPECT_EQ(probeEntry(number), name);
        EXPECT_EQ(portNumberOfEntry(probeEntry(number)), number);
        EXPECT_EQ(portNumberOfEntry(inventoryEntry({name, "USB Serial Port", "USB"})), number);
    }
}

struct DeviceIdCase : NamedRow
{
    const char *id;
    const char *enumerator;
};

class EnumeratorOfDeviceId : public ::testing::TestWithParam<DeviceIdCase>
{
};

TEST_P(EnumeratorOfDeviceId, IsTheTextBeforeTheFirstBackslash)
{
    EXPECT_EQ(enumeratorOfDeviceId(GetParam().id), GetParam().enumerator);
}

// The enumerator is the text before the first backslash. With no backslash the result is empty
// rather than the whole id, and a leading backslash also gives empty.
INSTANTIATE_TEST_SUITE_P(Ids, EnumeratorOfDeviceId,
                         ::testing::Values(DeviceIdCase{"UsbInstance",
                                                        "USB\\VID_0403&PID_6001\\A50285BI", "USB"},
                                           DeviceIdCase{"AcpiInstance", "ACPI\\PNP0501\\1", "ACPI"},
                                           DeviceIdCase{"NoBackslash", "HTREE", ""},
                                           DeviceIdCase{"LeadingBackslash", "\\ROOT\\0000", ""},
                                           DeviceIdCase{"Empty", "", ""},
                                           DeviceIdCase{"TrailingBackslash", "ROOT\\", "ROOT"}),
                         rowName);

} // namespace
