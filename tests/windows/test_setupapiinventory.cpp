// The SetupAPI inventory on wine64, run by run-in-namespace.sh. Wine registers no devices for
// its COM ports, so the test adds its own to wine's device database the way a port driver's
// installer would: a device in the Ports class, its PortName, the COM-port interface.
// What wine cannot show: CM_Get_Parent fails there, so every bus is empty; and a port another
// program holds opens anyway, so a busy port is not tested here.

#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/setupapiportinventory.h"
#include "serial/strtoint.h"

// Defines the GUIDs the headers below declare (GUID_DEVCLASS_PORTS, GUID_DEVINTERFACE_COMPORT).
#include <initguid.h>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include "tests/support/seededports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Set by run-in-namespace.sh: the COM port wine maps to its pseudo-terminal.
constexpr const char *kPtyPortVariable = "TAVELKORN_PTY_PORT";
constexpr const char *kUmlautDescription = "USB-Ger\u00e4t";

// Text in the ANSI code page, as a device's installer writes it through the A functions.
std::string toAnsi(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), size,
                        nullptr, nullptr);
    return ansi;
}

// The inventory's ports, failing the test when it cannot be opened.
std::vector<PortInfo> scanned()
{
    SetupApiPortInventory inventory;
    const auto ports = inventory.scan();
    EXPECT_TRUE(ports.has_value()) << "the inventory could not be opened";
    return ports.value_or(std::vector<PortInfo>{});
}

TEST(SetupApiInventory, EmptyWhenNoPortIsInstalled)
{
    SetupApiPortInventory inventory;
    const auto ports = inventory.scan();
    ASSERT_TRUE(ports.has_value());
    EXPECT_TRUE(ports->empty());
}

TEST(SetupApiInventory, ListsSeededPortsInUtf8WithTheirEntries)
{
    const std::string ansi = toAnsi(L"USB-Ger\u00e4t");
    ASSERT_NE(ansi, kUmlautDescription) << "the ANSI code page is UTF-8; nothing would convert";
    SeededPorts seeded;
    ASSERT_EQ(seeded.add("COM7", ansi), "");
    ASSERT_EQ(seeded.add("COM12", "Kommunikationsanschluss"), "");

    const auto ports = scanned();
    ASSERT_EQ(ports.size(), 2u) << "the inventory does not list the ports seeded through SetupAPI";
    EXPECT_EQ(ports[0].name, "COM7");
    EXPECT_EQ(ports[0].description, kUmlautDescription);
    EXPECT_EQ(ports[1].name, "COM12");
    EXPECT_EQ(ports[1].description, "Kommunikationsanschluss");
    for (const PortInfo &port : ports)
        EXPECT_EQ(port.bus, "") << "wine's CM_Get_Parent works now: test the bus";

    EXPECT_EQ(inventoryEntry(ports[0]), "COM7 (USB-Ger\u00e4t, )");
    EXPECT_EQ(portNumberOfEntry(inventoryEntry(ports[0])), 7);
    EXPECT_EQ(portNumberOfEntry(inventoryEntry(ports[1])), 12);
}

// com0com names its ports CNCA0, CNCB0: listed as they are, but no port number.
TEST(SetupApiInventory, PortNameThatIsNoNumberGivesTheConversionError)
{
    SeededPorts seeded;
    ASSERT_EQ(seeded.add("CNCA0", "com0com - serial port emulator"), "");

    const auto ports = scanned();
    ASSERT_EQ(ports.size(), 1u) << "the inventory does not list the ports seeded through SetupAPI";
    const std::string entry = inventoryEntry(ports[0]);
    EXPECT_EQ(entry, "CNCA0 (com0com - serial port emulator, )");
    try {
        portNumberOfEntry(entry);
        FAIL() << "no error for " << entry;
    } catch (const ConversionError &error) {
        EXPECT_EQ(std::string(error.what()), "'A0' ist kein g\u00fcltiger Integerwert");
    }
}

struct DevicePathCase
{
    const char *name;
    int portNumber;
    const char *path;
};

class SetupApiDevicePath : public ::testing::TestWithParam<DevicePathCase>
{
};

TEST_P(SetupApiDevicePath, IsTheWin32DeviceName)
{
    SetupApiPortInventory inventory;
    EXPECT_EQ(inventory.devicePath(GetParam().portNumber), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Numbers, SetupApiDevicePath,
                         ::testing::Values(DevicePathCase{"One", 1, "\\\\.\\COM1"},
                                           DevicePathCase{"AboveNine", 10, "\\\\.\\COM10"},
                                           DevicePathCase{"Hundred", 100, "\\\\.\\COM100"},
                                           DevicePathCase{"Zero", 0, ""},
                                           DevicePathCase{"Negative", -3, ""}),
                         [](const auto &info) { return info.param.name; });

// The port the list shows opens when wine maps it to a device; any other number does not.
TEST(SetupApiInventory, ProbeOpensOnlyThePortMappedToTheTerminal)
{
    const char *mapped = std::getenv(kPtyPortVariable);
    ASSERT_NE(mapped, nullptr) << kPtyPortVariable
                               << " is not set: run through run-in-namespace.sh";
    const int ptyPort = StrToInt(mapped);
    SeededPorts seeded;
    ASSERT_EQ(seeded.add("COM" + std::to_string(ptyPort), "USB Serial Port"), "");

    const auto ports = scanned();
    ASSERT_EQ(ports.size(), 1u) << "the inventory does not list the ports seeded through SetupAPI";
    SetupApiPortInventory inventory;
    EXPECT_TRUE(inventory.probe(portNumberOfEntry(inventoryEntry(ports[0]))));
    // run-in-namespace.sh maps no other port.
    EXPECT_FALSE(inventory.probe(ptyPort + 1));
    EXPECT_FALSE(inventory.probe(0));
}

} // namespace
