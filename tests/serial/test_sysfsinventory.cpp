#include "connectiondefaults.h"
#include "fakesysfs.h"
#include "namedrow.h"
#include "portentry.h"
#include "portinventory.h"
#include "portnumber.h"
#include "sysfsportinventory.h"

#include <QSerialPort>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Layout = FakeSysfs::Layout;
using Builder = std::function<void(FakeSysfs &)>;

// "COM3 ttyUSB0" per port in the order scan() gives them: the number as the port list reads it
// back from the entry, and the device devicePath() gives for that number.
std::vector<std::string> numbering(SysfsPortInventory &inventory)
{
    const std::vector<PortInfo> ports = inventory.scan().value();
    std::vector<std::string> lines;
    for (const PortInfo &port : ports) {
        const int number = portNumberOfEntry(inventoryEntry(port));
        lines.push_back(port.name + " " +
                        fs::path(inventory.devicePath(number)).filename().string());
    }
    return lines;
}

struct NumberingCase : NamedRow
{
    Builder build;
    std::vector<std::string> expected;
};

class Numbering : public ::testing::TestWithParam<NumberingCase>
{
};

TEST_P(Numbering, FollowsWindowsHabits)
{
    FakeSysfs sysfs;
    GetParam().build(sysfs);
    SysfsPortInventory inventory(sysfs.sysRoot(), sysfs.devRoot());
    EXPECT_EQ(numbering(inventory), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Numbering,
    ::testing::Values(NumberingCase{"SingleUsbAdapterIsCom3",
                                    [](FakeSysfs &s) { s.addUsbSerial("ttyUSB0"); },
                                    {"COM3 ttyUSB0"}},
                      NumberingCase{"SingleAcmDeviceIsCom3",
                                    [](FakeSysfs &s) { s.addCdcAcm("ttyACM0", "Pico"); },
                                    {"COM3 ttyACM0"}},
                      NumberingCase{"OnBoardPortFirst",
                                    [](FakeSysfs &s) {
                                        s.addUsbSerial("ttyUSB0");
                                        s.addPnpUart("ttyS0");
                                    },
                                    {"COM1 ttyS0", "COM3 ttyUSB0"}},
                      NumberingCase{"VirtualTtysLeftOut",
                                    [](FakeSysfs &s) {
                                        s.addVirtualTty("tty0");
                                        s.addVirtualTty("console");
                                        s.addVirtualTty("ptmx");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM3 ttyUSB0"}},
                      // Placeholders take no number, so the adapter stays COM3.
                      NumberingCase{"PlaceholdersLeftOut",
                                    [](FakeSysfs &s) {
                                        s.addPnpUart("ttyS0");
                                        s.addPlaceholderUart("ttyS1");
                                        s.addPlaceholderUart("ttyS2");
                                        s.addPlaceholderUart("ttyS3");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM1 ttyS0", "COM3 ttyUSB0"}},
                      NumberingCase{"PlaceholdersOnSerialBaseLeftOut",
                                    [](FakeSysfs &s) {
                                        s.addPnpUart("ttyS0", Layout::SerialBase);
                                        s.addPlaceholderUart("ttyS1", Layout::SerialBase);
                                        s.addPlaceholderUart("ttyS2", Layout::SerialBase);
                                    },
                                    {"COM1 ttyS0"}},
                      NumberingCase{"NaturalOrderOfOnBoardPorts",
                                    [](FakeSysfs &s) {
                                        s.addPciUart("ttyS10");
                                        s.addPnpUart("ttyS2");
                                    },
                                    {"COM1 ttyS2", "COM2 ttyS10"}},
                      NumberingCase{
                          "UsbRightAfterHigherOnBoardNumber",
                          [](FakeSysfs &s) {
                              s.addUsbSerial("ttyUSB0");
                              for (const char *name : {"ttyS3", "ttyS2", "ttyS1", "ttyS0"})
                                  s.addPnpUart(name);
                          },
                          {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyS2", "COM4 ttyS3", "COM5 ttyUSB0"}},
                      NumberingCase{"UsbAfterTwoOnBoardPortsIsCom3",
                                    [](FakeSysfs &s) {
                                        s.addUsbSerial("ttyUSB0");
                                        s.addPnpUart("ttyS0");
                                        s.addPnpUart("ttyS1");
                                    },
                                    {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyUSB0"}},
                      NumberingCase{"TwoUsbAdapters",
                                    [](FakeSysfs &s) {
                                        s.addUsbSerial("ttyUSB1");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM3 ttyUSB0", "COM4 ttyUSB1"}},
                      NumberingCase{"NaturalOrderOfUsbPorts",
                                    [](FakeSysfs &s) {
                                        s.addUsbSerial("ttyUSB10");
                                        s.addUsbSerial("ttyUSB2");
                                    },
                                    {"COM3 ttyUSB2", "COM4 ttyUSB10"}},
                      NumberingCase{"AcmAndUsbSerialShareTheUsbRange",
                                    [](FakeSysfs &s) {
                                        s.addUsbSerial("ttyUSB0");
                                        s.addCdcAcm("ttyACM0", "Pico");
                                        s.addPl011("ttyAMA0", "amba");
                                    },
                                    {"COM1 ttyAMA0", "COM3 ttyACM0", "COM4 ttyUSB0"}},
                      // The system console is never offered, so start-up never opens it.
                      NumberingCase{"ConsoleUartLeftOut",
                                    [](FakeSysfs &s) {
                                        s.addPnpUart("ttyS0");
                                        s.setConsoleAttribute("ttyS0", "Y");
                                    },
                                    {}},
                      NumberingCase{"ConsoleUartBesideUsbAdapter",
                                    [](FakeSysfs &s) {
                                        s.addPnpUart("ttyS0", Layout::SerialBase);
                                        s.setConsoleAttribute("ttyS0", "Y");
                                        s.addPnpUart("ttyS1", Layout::SerialBase);
                                        s.setConsoleAttribute("ttyS1", "N");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM1 ttyS1", "COM3 ttyUSB0"}},
                      // Kernels before serial core's `console` attribute name it only here.
                      NumberingCase{"ActiveConsoleLeftOut",
                                    [](FakeSysfs &s) {
                                        s.addPl011("ttyAMA0", "amba");
                                        s.addUsbSerial("ttyUSB0");
                                        s.setActiveConsoles("tty0 ttyAMA0");
                                    },
                                    {"COM3 ttyUSB0"}}),
    rowName);

struct PortCase : NamedRow
{
    Builder build;
    const char *description;
    const char *bus;
};

class Port : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(Port, ShowsWhichDeviceItIsAndItsBus)
{
    FakeSysfs sysfs;
    GetParam().build(sysfs);
    SysfsPortInventory inventory(sysfs.sysRoot(), sysfs.devRoot());
    const auto ports = inventory.scan();
    ASSERT_TRUE(ports.has_value());
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ(ports->front().description, GetParam().description);
    EXPECT_EQ(ports->front().bus, GetParam().bus);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Port,
    ::testing::Values(
        PortCase{"UsbSerialProduct", [](FakeSysfs &s) { s.addUsbSerial("ttyUSB0"); },
                 "FT232R USB UART \u2013 ttyUSB0", "USB"},
        // Not the root hub's product.
        PortCase{"UsbSerialWithoutProductShowsDriver",
                 [](FakeSysfs &s) { s.addUsbSerial("ttyUSB0", ""); }, "ftdi_sio \u2013 ttyUSB0",
                 "USB"},
        PortCase{"AcmProduct",
                 [](FakeSysfs &s) { s.addCdcAcm("ttyACM0", "Arduino Uno", "CDC ACM"); },
                 "Arduino Uno \u2013 ttyACM0", "USB"},
        PortCase{"AcmWithoutProductShowsInterface",
                 [](FakeSysfs &s) { s.addCdcAcm("ttyACM0", "", "CDC Abstract Control Model"); },
                 "CDC Abstract Control Model \u2013 ttyACM0", "USB"},
        PortCase{"AcmWithoutNamesShowsDriver", [](FakeSysfs &s) { s.addCdcAcm("ttyACM0", ""); },
                 "cdc_acm \u2013 ttyACM0", "USB"},
        PortCase{"PnpUartIsAcpi", [](FakeSysfs &s) { s.addPnpUart("ttyS0"); },
                 "16550A UART \u2013 ttyS0", "ACPI"},
        PortCase{"PnpUartOnSerialBase",
                 [](FakeSysfs &s) { s.addPnpUart("ttyS0", Layout::SerialBase); },
                 "16550A UART \u2013 ttyS0", "ACPI"},
        PortCase{"PciUart", [](FakeSysfs &s) { s.addPciUart("ttyS4"); }, "16550A UART \u2013 ttyS4",
                 "PCI"},
        PortCase{"Pl011OnAmba", [](FakeSysfs &s) { s.addPl011("ttyAMA0", "amba"); },
                 "uart-pl011 \u2013 ttyAMA0", "AMBA"},
        PortCase{"Pl011OnPlatformSerialBase",
                 [](FakeSysfs &s) { s.addPl011("ttyAMA0", "platform", Layout::SerialBase); },
                 "uart-pl011 \u2013 ttyAMA0", "PLATFORM"},
        PortCase{"NoBusAncestor", [](FakeSysfs &s) { s.addBuslessTty("ttyX0"); }, "ttyX0", ""}),
    rowName);

class SysfsInventory : public ::testing::Test
{
protected:
    FakeSysfs m_sysfs;
    SysfsPortInventory m_inventory{m_sysfs.sysRoot(), m_sysfs.devRoot()};

    std::string dev(const char *kernelName) const
    {
        return (m_sysfs.devRoot() / kernelName).string();
    }
};

TEST_F(SysfsInventory, MissingClassTtyCannotBeOpened)
{
    m_sysfs.removeClassTty();
    EXPECT_FALSE(m_inventory.scan().has_value());
}

TEST_F(SysfsInventory, EmptyClassTtyHasNoPorts)
{
    const auto ports = m_inventory.scan();
    ASSERT_TRUE(ports.has_value());
    EXPECT_TRUE(ports->empty());
}

TEST_F(SysfsInventory, DevicePathScansWhenNoScanWasMade)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyUSB0"));
}

TEST_F(SysfsInventory, DevicePathOfUnknownNumberIsEmpty)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    m_inventory.scan();
    EXPECT_EQ(m_inventory.devicePath(1), "");
    EXPECT_EQ(m_inventory.devicePath(4), "");
    EXPECT_EQ(m_inventory.devicePath(0), "");
    EXPECT_EQ(m_inventory.devicePath(-3), "");
}

// Numbers shift when ports come; a number always means what the latest scan said.
TEST_F(SysfsInventory, DevicePathFollowsTheLatestScan)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    m_inventory.scan();
    for (const char *name : {"ttyS0", "ttyS1", "ttyS2"})
        m_sysfs.addPnpUart(name);
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyUSB0"));

    m_inventory.scan();
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyS2"));
    EXPECT_EQ(m_inventory.devicePath(4), dev("ttyUSB0"));
}

TEST_F(SysfsInventory, FailedScanForgetsTheNumbers)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    m_inventory.scan();
    m_sysfs.removeClassTty();
    ASSERT_FALSE(m_inventory.scan().has_value());
    EXPECT_EQ(m_inventory.devicePath(3), "");
    EXPECT_FALSE(m_inventory.probe(3));
}

// Twice: the first probe must have closed the port again.
TEST_F(SysfsInventory, ProbeOpensAFreePort)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    EXPECT_TRUE(m_inventory.probe(3));
    EXPECT_TRUE(m_inventory.probe(3));
}

TEST_F(SysfsInventory, ProbeFailsOnAPortHeldByAnotherOpener)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    QSerialPort holder;
    holder.setPortName(QString::fromStdString(dev("ttyUSB0")));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
    EXPECT_FALSE(m_inventory.probe(3));

    holder.close();
    EXPECT_TRUE(m_inventory.probe(3));
}

TEST_F(SysfsInventory, ProbeOfUnknownNumberFails)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    EXPECT_FALSE(m_inventory.probe(1));
    EXPECT_FALSE(m_inventory.probe(0));
}

TEST_F(SysfsInventory, RescanNeverReachesTheConsole)
{
    m_sysfs.addPnpUart("ttyS0");
    m_sysfs.setConsoleAttribute("ttyS0", "Y");
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n) {
        EXPECT_TRUE(m_inventory.devicePath(n).empty()) << n;
        EXPECT_FALSE(m_inventory.probe(n)) << n;
    }
}

// Reads the host's sysfs only; opens nothing.
TEST(SystemPortInventory, ListsTheHostsTtysUnderDev)
{
    if (!fs::exists("/sys/class/tty"))
        GTEST_SKIP() << "no sysfs on this host";
    const auto inventory = createSystemPortInventory();
    const auto ports = inventory->scan();
    ASSERT_TRUE(ports.has_value());
    std::ifstream activeFile("/sys/class/tty/console/active");
    std::vector<std::string> consoles;
    for (std::string name; activeFile >> name;)
        consoles.push_back("/dev/" + name);
    for (const PortInfo &port : *ports) {
        const std::string path = inventory->devicePath(portNumberOfEntry(inventoryEntry(port)));
        EXPECT_TRUE(path.starts_with("/dev/tty")) << port.name << " at " << path;
        EXPECT_EQ(std::count(consoles.begin(), consoles.end(), path), 0)
            << port.name << " is the system console";
    }
}

} // namespace
