/*
 * Tests SysfsPortInventory against a FakeSysfs tree built per test under its own sys and dev
 * roots. scan() lists ports with COM names in a Windows-like pattern: on-board UARTs from COM1,
 * USB serial and ACM ports from COM3 or right after the highest on-board number. Virtual ttys,
 * placeholder UARTs and console UARTs are left out. devicePath(n) and probe(n) answer by COM
 * number from the latest scan and scan first when none was made. Across scans of one inventory, an
 * adapter known by serial number, or else by USB port and model, keeps its number while absent. It
 * also tests latency-timer reads for USB adapters.
 */
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/sysfsportinventory.h"
#include "serial/sysfsports.h"
#include "tests/support/fakesysfs.h"
#include "tests/support/namedrow.h"

#include <QSerialPort>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Layout = FakeSysfs::Layout;
using Builder = std::function<void(FakeSysfs &)>;

// "COM3 ttyUSB0" per port in the order scan() gives them: the number as the port list reads it
// back from the entry, and the device devicePath() gives for that number.
std::vector<std::string> numbering(SysfsPortInventory &inventory)
{
    // value() assumes the scan succeeded; every tree built for these rows is readable.
    const std::vector<PortInfo> ports = inventory.scan().value();
    std::vector<std::string> lines;
    for (const PortInfo &port : ports) {
        // The number comes from the entry rather than from port.name, so each line shows both that
        // the entry and the name agree and which device that number resolves to.
        const int number = portNumberOfEntry(inventoryEntry(port));
        lines.push_back(port.name + " " +
                        fs::path(inventory.devicePath(number)).filename().string());
    }
    return lines;
}

// One tree to build and the numbering() lines expected from a single scan of it, in scan order.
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
    // Each row builds a fresh tree before the inventory is made over it.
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
                                        // The adapter is added first, yet the UART is listed first
                                        // as COM1: numbers do not follow the order of creation.
                                        s.addUsbSerial("ttyUSB0");
                                        s.addPnpUart("ttyS0");
                                    },
                                    {"COM1 ttyS0", "COM3 ttyUSB0"}},
                      NumberingCase{"VirtualTtysLeftOut",
                                    [](FakeSysfs &s) {
                                        // tty0, console and ptmx are virtual ttys and take no
                                        // number; the adapter is the only port.
                                        s.addVirtualTty("tty0");
                                        s.addVirtualTty("console");
                                        s.addVirtualTty("ptmx");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM3 ttyUSB0"}},
                      // Placeholders take no number, so the adapter stays COM3.
                      NumberingCase{"PlaceholdersLeftOut",
                                    [](FakeSysfs &s) {
                                        // ttyS0 takes COM1 and the three placeholders take
                                        // nothing, so COM2 stays unused.
                                        s.addPnpUart("ttyS0");
                                        s.addPlaceholderUart("ttyS1");
                                        s.addPlaceholderUart("ttyS2");
                                        s.addPlaceholderUart("ttyS3");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM1 ttyS0", "COM3 ttyUSB0"}},
                      NumberingCase{"PlaceholdersOnSerialBaseLeftOut",
                                    [](FakeSysfs &s) {
                                        // The same placeholder rule holds in the SerialBase layout
                                        // of the tree.
                                        s.addPnpUart("ttyS0", Layout::SerialBase);
                                        s.addPlaceholderUart("ttyS1", Layout::SerialBase);
                                        s.addPlaceholderUart("ttyS2", Layout::SerialBase);
                                    },
                                    {"COM1 ttyS0"}},
                      NumberingCase{"NaturalOrderOfOnBoardPorts",
                                    [](FakeSysfs &s) {
                                        // ttyS2 comes before ttyS10 although string order would
                                        // put ttyS10 first.
                                        s.addPciUart("ttyS10");
                                        s.addPnpUart("ttyS2");
                                    },
                                    {"COM1 ttyS2", "COM2 ttyS10"}},
                      NumberingCase{
                          "UsbRightAfterHigherOnBoardNumber",
                          [](FakeSysfs &s) {
                              // Four on-board ports take COM1 to COM4, so the adapter goes to COM5
                              // rather than COM3.
                              s.addUsbSerial("ttyUSB0");
                              for (const char *name : {"ttyS3", "ttyS2", "ttyS1", "ttyS0"})
                                  s.addPnpUart(name);
                          },
                          {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyS2", "COM4 ttyS3", "COM5 ttyUSB0"}},
                      NumberingCase{"UsbAfterTwoOnBoardPortsIsCom3",
                                    [](FakeSysfs &s) {
                                        // Two on-board ports fill COM1 and COM2, so the adapter's
                                        // COM3 falls right after them.
                                        s.addUsbSerial("ttyUSB0");
                                        s.addPnpUart("ttyS0");
                                        s.addPnpUart("ttyS1");
                                    },
                                    {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyUSB0"}},
                      NumberingCase{"TwoUsbAdapters",
                                    [](FakeSysfs &s) {
                                        // Added in reverse, yet numbered by kernel name: ttyUSB0
                                        // is COM3, ttyUSB1 COM4.
                                        s.addUsbSerial("ttyUSB1");
                                        s.addUsbSerial("ttyUSB0");
                                    },
                                    {"COM3 ttyUSB0", "COM4 ttyUSB1"}},
                      NumberingCase{"NaturalOrderOfUsbPorts",
                                    [](FakeSysfs &s) {
                                        // Natural order again: ttyUSB2 is COM3 and ttyUSB10 COM4.
                                        s.addUsbSerial("ttyUSB10");
                                        s.addUsbSerial("ttyUSB2");
                                    },
                                    {"COM3 ttyUSB2", "COM4 ttyUSB10"}},
                      NumberingCase{"AcmAndUsbSerialShareTheUsbRange",
                                    [](FakeSysfs &s) {
                                        // ACM and USB serial ttys draw from one range, ttyACM0
                                        // before ttyUSB0; a PL011 on amba counts as on-board and
                                        // takes COM1.
                                        s.addUsbSerial("ttyUSB0");
                                        s.addCdcAcm("ttyACM0", "Pico");
                                        s.addPl011("ttyAMA0", "amba");
                                    },
                                    {"COM1 ttyAMA0", "COM3 ttyACM0", "COM4 ttyUSB0"}},
                      // The system console is never offered, so start-up never opens it.
                      NumberingCase{"ConsoleUartLeftOut",
                                    [](FakeSysfs &s) {
                                        // ttyS0 is flagged as the console, so the list is empty,
                                        // not a list with ttyS0 in it.
                                        s.addPnpUart("ttyS0");
                                        s.setConsoleAttribute("ttyS0", "Y");
                                    },
                                    {}},
                      NumberingCase{"ConsoleUartBesideUsbAdapter",
                                    [](FakeSysfs &s) {
                                        // Only the Y attribute excludes a port: ttyS1 with N stays
                                        // and takes COM1, which ttyS0 would have had.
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
                                        // The active-console list names tty0 and ttyAMA0; ttyAMA0
                                        // is dropped though nothing else flags it.
                                        s.addPl011("ttyAMA0", "amba");
                                        s.addUsbSerial("ttyUSB0");
                                        s.setActiveConsoles("tty0 ttyAMA0");
                                    },
                                    {"COM3 ttyUSB0"}}),
    rowName);

// A tree with one listed port and the description and bus the scan must give for it.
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
    // Each row builds exactly one listed port, so front() is that port.
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ(ports->front().description, GetParam().description);
    EXPECT_EQ(ports->front().bus, GetParam().bus);
}

// Descriptions read a name, an en dash and the kernel name; the name falls back from USB product
// to interface to driver, while a tty with no bus ancestor shows its kernel name alone with an
// empty bus.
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

// One tree and one inventory over it for the length of a test; dev() gives the path a port is
// expected at under the fake dev root.
class SysfsInventory : public ::testing::Test
{
protected:
    FakeSysfs m_sysfs;
    // Declared after m_sysfs, so it is initialised after the tree whose roots it takes.
    SysfsPortInventory m_inventory{m_sysfs.sysRoot(), m_sysfs.devRoot()};

    std::string dev(const char *kernelName) const
    {
        return (m_sysfs.devRoot() / kernelName).string();
    }
};

// A tree that cannot be read gives no list, and the reason; one read again clears it.
TEST_F(SysfsInventory, MissingClassTtyCannotBeOpenedAndSaysWhy)
{
    // Three states in one inventory: no class/tty gives no_such_file_or_directory, a file in its
    // place gives not_a_directory, and a readable tree clears the error.
    m_sysfs.removeClassTty();
    EXPECT_FALSE(m_inventory.scan().has_value());
    EXPECT_EQ(m_inventory.scanError(), std::errc::no_such_file_or_directory);

    m_sysfs.replaceClassTtyWithFile();
    EXPECT_FALSE(m_inventory.scan().has_value());
    EXPECT_EQ(m_inventory.scanError(), std::errc::not_a_directory);

    m_sysfs.restoreClassTty();
    m_sysfs.addUsbSerial("ttyUSB0");
    const auto ports = m_inventory.scan();
    ASSERT_TRUE(ports.has_value());
    EXPECT_EQ(ports->size(), 1u);
    EXPECT_FALSE(m_inventory.scanError());
}

TEST_F(SysfsInventory, EmptyClassTtyHasNoPorts)
{
    // An empty class/tty is a successful scan of nothing, not a failure.
    const auto ports = m_inventory.scan();
    ASSERT_TRUE(ports.has_value());
    EXPECT_TRUE(ports->empty());
    EXPECT_FALSE(m_inventory.scanError());
}

TEST_F(SysfsInventory, DevicePathScansWhenNoScanWasMade)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    // No scan was made, so devicePath scans itself and finds the adapter at COM3.
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyUSB0"));
}

TEST_F(SysfsInventory, DevicePathOfUnknownNumberIsEmpty)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    m_inventory.scan();
    // After the scan only COM3 is known; a free number, a higher one, zero and a negative one all
    // give an empty path.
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
    // Ports added after the scan are unseen until the next scan, so COM3 still means ttyUSB0.
    for (const char *name : {"ttyS0", "ttyS1", "ttyS2"})
        m_sysfs.addPnpUart(name);
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyUSB0"));

    // After rescanning, ttyS0 to ttyS2 take COM1 to COM3 and the adapter moves to COM4.
    m_inventory.scan();
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyS2"));
    EXPECT_EQ(m_inventory.devicePath(4), dev("ttyUSB0"));
}

TEST_F(SysfsInventory, FailedScanForgetsTheNumbers)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    m_inventory.scan();
    // The failed scan drops the numbers kept from the first one, so neither devicePath nor probe
    // finds COM3.
    m_sysfs.removeClassTty();
    ASSERT_FALSE(m_inventory.scan().has_value());
    EXPECT_EQ(m_inventory.devicePath(3), "");
    EXPECT_FALSE(m_inventory.probe(3));
}

// Twice: the first probe must have closed the port again.
TEST_F(SysfsInventory, ProbeOpensAFreePort)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    // probe also scans when none was made, as no scan precedes this call.
    EXPECT_TRUE(m_inventory.probe(3));
    EXPECT_TRUE(m_inventory.probe(3));
}

TEST_F(SysfsInventory, ProbeFailsOnAPortHeldByAnotherOpener)
{
    m_sysfs.addUsbSerial("ttyUSB0");
    // The holder opens the port before the probe, so the probe's open fails; after close the same
    // probe succeeds.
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
    // Only COM3 exists, so COM1 and COM0 fail even after probe's own scan.
    EXPECT_FALSE(m_inventory.probe(1));
    EXPECT_FALSE(m_inventory.probe(0));
}

TEST_F(SysfsInventory, RescanNeverReachesTheConsole)
{
    m_sysfs.addPnpUart("ttyS0");
    m_sysfs.setConsoleAttribute("ttyS0", "Y");
    // No scan is made first; across every classic number neither devicePath nor probe yields the
    // console-flagged ttyS0.
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n) {
        EXPECT_TRUE(m_inventory.devicePath(n).empty()) << n;
        EXPECT_FALSE(m_inventory.probe(n)) << n;
    }
}

using Adapter = FakeSysfs::UsbAdapter;

// An FTDI adapter with a serial number, in the given or the next unused USB port.
Adapter withSerial(std::string_view serial, int hubPort = 0)
{
    Adapter adapter;
    adapter.serial = serial;
    adapter.hubPort = hubPort;
    return adapter;
}

// Without one, known only by the USB port it is in; of the default model unless told.
Adapter withoutSerial(int hubPort, std::string_view productId = Adapter().productId)
{
    Adapter adapter;
    adapter.productId = productId;
    adapter.hubPort = hubPort;
    return adapter;
}

// Serial numbers for two distinct adapters of the default model.
constexpr std::string_view kSerialA = "A10K1AB";
constexpr std::string_view kSerialB = "B20K2CD";
const Adapter kAdapterA = withSerial(kSerialA);
const Adapter kAdapterB = withSerial(kSerialB);
// Used for one adapter with two ttys under the same serial number.
const Adapter kDualAdapter = withSerial("FT2232H1");

// A step that changes nothing, so the first scan of a run sees an empty tree.
const Builder kNothing = [](FakeSysfs &) {
};

// kernelName is captured as a string_view, so callers pass literals that outlive the builder; the
// adapter is copied in.
Builder plug(const Adapter &adapter, std::string_view kernelName)
{
    return [adapter, kernelName](FakeSysfs &s) {
        s.addUsbAdapter(adapter, {kernelName});
    };
}

Builder unplug(std::string_view kernelName)
{
    return [kernelName](FakeSysfs &s) {
        s.unplug(kernelName);
    };
}

// One run of the program: the tree changes between scans of one inventory; each step is
// followed by a scan.
struct RunCase : NamedRow
{
    std::vector<Builder> steps;
    std::vector<std::string> expected; // numbering() after the last step
};

class Run : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(Run, KeepsNumbersWhilePortsComeAndGo)
{
    FakeSysfs sysfs;
    SysfsPortInventory inventory(sysfs.sysRoot(), sysfs.devRoot());
    std::vector<std::string> lines;
    // numbering() scans after each step, so the inventory sees every intermediate tree; only the
    // last step's lines are compared.
    for (const Builder &step : GetParam().steps) {
        step(sysfs);
        lines = numbering(inventory);
    }
    EXPECT_EQ(lines, GetParam().expected);
}

// Rows where a number stays with an adapter while it is absent: same serial number, or with none
// the same USB port and model, gets the old number back, and a new adapter skips numbers held for
// absent ones.
INSTANTIATE_TEST_SUITE_P(
    Replugs, Run,
    ::testing::Values(
        RunCase{
            "PluggedAfterStartUpIsCom3", {kNothing, plug(kAdapterA, "ttyUSB0")}, {"COM3 ttyUSB0"}},
        RunCase{"PluggedAfterStartUpFollowsOnBoardPorts",
                {[](FakeSysfs &s) {
                     s.addPnpUart("ttyS0");
                     s.addPnpUart("ttyS1");
                     s.addPnpUart("ttyS2");
                 },
                 plug(kAdapterA, "ttyUSB0")},
                {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyS2", "COM4 ttyUSB0"}},
        RunCase{"PluggedBesideAnotherTakesTheNextNumber",
                {plug(kAdapterB, "ttyUSB0"), plug(kAdapterA, "ttyUSB1")},
                {"COM3 ttyUSB0", "COM4 ttyUSB1"}},
        RunCase{"UnpluggedIsNotListed", {plug(kAdapterA, "ttyUSB0"), unplug("ttyUSB0")}, {}},
        RunCase{"PresentPortKeepsItsNumberWhenAnotherLeaves",
                {[](FakeSysfs &s) {
                     // A has COM3 and B COM4; after A leaves, B keeps COM4 rather than moving
                     // down.
                     s.addUsbAdapter(kAdapterA, {"ttyUSB0"});
                     s.addUsbAdapter(kAdapterB, {"ttyUSB1"});
                 },
                 unplug("ttyUSB0")},
                {"COM4 ttyUSB1"}},
        RunCase{"NewAdapterLeavesTheNumberOfAnAbsentOne",
                {plug(kAdapterA, "ttyUSB0"), unplug("ttyUSB0"), plug(kAdapterB, "ttyUSB0")},
                {"COM4 ttyUSB0"}},
        RunCase{"PluggedBackUnderAnotherKernelNameGetsItsNumber",
                {plug(kAdapterA, "ttyUSB0"), unplug("ttyUSB0"), plug(kAdapterB, "ttyUSB0"),
                 plug(kAdapterA, "ttyUSB1")},
                {"COM3 ttyUSB1", "COM4 ttyUSB0"}},
        RunCase{"PluggedBackWithoutAScanInBetween",
                {plug(kAdapterA, "ttyUSB0"),
                 [](FakeSysfs &s) {
                     // No scan sees the tree between unplug and replug, yet A is recognised at
                     // ttyUSB1 and gets COM3, and B is new at COM4.
                     s.unplug("ttyUSB0");
                     s.addUsbAdapter(kAdapterB, {"ttyUSB0"});
                     s.addUsbAdapter(kAdapterA, {"ttyUSB1"});
                 }},
                {"COM3 ttyUSB1", "COM4 ttyUSB0"}},
        // The serial number tells, not the USB port: B now sits where A was.
        RunCase{"PluggedBackIntoAnotherUsbPort",
                {[](FakeSysfs &s) {
                     // A in USB port 1 and B in port 2 take COM3 and COM4; when both leave and B
                     // returns in port 1, B keeps COM4.
                     s.addUsbAdapter(withSerial(kSerialA, 1), {"ttyUSB0"});
                     s.addUsbAdapter(withSerial(kSerialB, 2), {"ttyUSB1"});
                 },
                 [](FakeSysfs &s) {
                     s.unplug("ttyUSB0");
                     s.unplug("ttyUSB1");
                 },
                 plug(withSerial(kSerialB, 1), "ttyUSB0")},
                {"COM4 ttyUSB0"}},
        RunCase{"WithoutSerialNumberKnownByItsUsbPort",
                {plug(withoutSerial(1), "ttyUSB0"), unplug("ttyUSB0"),
                 plug(withoutSerial(2), "ttyUSB0"), plug(withoutSerial(1), "ttyUSB1")},
                {"COM3 ttyUSB1", "COM4 ttyUSB0"}},
        RunCase{"WithoutSerialNumberInAnotherUsbPortIsNew",
                {plug(withoutSerial(1), "ttyUSB0"), unplug("ttyUSB0"),
                 plug(withoutSerial(2), "ttyUSB0")},
                {"COM4 ttyUSB0"}},
        RunCase{"OtherAdapterWhereTheOldOneWasIsNew",
                {plug(withSerial(kSerialA, 1), "ttyUSB0"), unplug("ttyUSB0"),
                 plug(withSerial(kSerialB, 1), "ttyUSB0")},
                {"COM4 ttyUSB0"}},
        RunCase{"OtherModelWithoutSerialNumberWhereTheOldOneWasIsNew",
                {plug(withoutSerial(1), "ttyUSB0"), unplug("ttyUSB0"),
                 plug(withoutSerial(1, "6015"), "ttyUSB0")},
                {"COM4 ttyUSB0"}},
        // The kernel names its ttys in the order it finds them, which need not be the
        // interfaces' order.
        RunCase{"PortsOfAMultiPortAdapterKeepApart",
                {[](FakeSysfs &s) {
                     // The dual adapter's two ttys take COM3 and COM4.
                     s.addUsbAdapter(kDualAdapter, {"ttyUSB0", "ttyUSB1"});
                 },
                 unplug("ttyUSB0"),
                 [](FakeSysfs &s) {
                     // The expected lines put ttyUSB3 at COM3 though ttyUSB2 is lower, so the
                     // numbers follow the adapter's ports rather than kernel-name order.
                     s.addUsbAdapter(kDualAdapter, {"ttyUSB3", "ttyUSB2"});
                 }},
                {"COM3 ttyUSB3", "COM4 ttyUSB2"}},
        RunCase{"OnBoardPortsKeepTheirNumbers",
                {[](FakeSysfs &s) {
                     // The on-board ports keep COM1 and COM2; COM3 stays held for the absent A, so
                     // B gets COM4.
                     s.addPnpUart("ttyS1");
                     s.addPnpUart("ttyS0");
                     s.addUsbAdapter(kAdapterA, {"ttyUSB0"});
                 },
                 unplug("ttyUSB0"), plug(kAdapterB, "ttyUSB0")},
                {"COM1 ttyS0", "COM2 ttyS1", "COM4 ttyUSB0"}}),
    rowName);

// The window's rescan: a scan, then a probe of every classic port number.
std::vector<std::string> rescan(SysfsPortInventory &inventory)
{
    // A failed scan is recorded but the probes still run, so the test reports both.
    EXPECT_TRUE(inventory.scan().has_value());
    std::vector<std::string> found;
    // Probes only the classic range, so a port numbered past kLastClassicPort is never found here.
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n) {
        if (inventory.probe(n))
            found.push_back(portName(n) + " " +
                            fs::path(inventory.devicePath(n)).filename().string());
    }
    return found;
}

class Rescan : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(Rescan, ProbesThePortsOfTheLatestScan)
{
    FakeSysfs sysfs;
    SysfsPortInventory inventory(sysfs.sysRoot(), sysfs.devRoot());
    std::vector<std::string> found;
    for (const Builder &step : GetParam().steps) {
        step(sysfs);
        found = rescan(inventory);
    }
    EXPECT_EQ(found, GetParam().expected);
}

// Probe results follow the latest scan's numbering, including an adapter plugged back under a new
// kernel name that gets its old number.
INSTANTIATE_TEST_SUITE_P(
    Replugs, Rescan,
    ::testing::Values(
        RunCase{"FindsAnAdapterPluggedAfterStartUp",
                {[](FakeSysfs &s) { s.addPnpUart("ttyS0"); }, plug(kAdapterA, "ttyUSB0")},
                {"COM1 ttyS0", "COM3 ttyUSB0"}},
        RunCase{"LeavesOutAnUnpluggedAdapter", {plug(kAdapterA, "ttyUSB0"), unplug("ttyUSB0")}, {}},
        RunCase{"ProbesAnotherAdapterUnderItsOwnKernelName",
                {[](FakeSysfs &s) {
                     // A in USB port 1 takes COM3 and B COM4; when A leaves and another adapter
                     // appears in port 1 as ttyUSB2, COM3 stays held for A and the newcomer gets
                     // COM5.
                     s.addUsbAdapter(withSerial(kSerialA, 1), {"ttyUSB0"});
                     s.addUsbAdapter(kAdapterB, {"ttyUSB1"});
                 },
                 [](FakeSysfs &s) {
                     s.unplug("ttyUSB0");
                     s.addUsbAdapter(withSerial("C30K3EF", 1), {"ttyUSB2"});
                 }},
                {"COM4 ttyUSB1", "COM5 ttyUSB2"}},
        RunCase{"ProbesAPluggedBackAdapterUnderItsNewKernelName",
                {plug(kAdapterA, "ttyUSB0"), unplug("ttyUSB0"), plug(kAdapterB, "ttyUSB0"),
                 plug(kAdapterA, "ttyUSB1")},
                {"COM3 ttyUSB1", "COM4 ttyUSB0"}}),
    rowName);

// The link, waiting for its vanished port, scans and asks for the port's device once a second.
TEST_F(SysfsInventory, VanishedPortIsFoundUnderItsNumberWhenItComesBack)
{
    m_sysfs.addUsbAdapter(kAdapterA, {"ttyUSB0"});
    m_inventory.scan();
    ASSERT_EQ(m_inventory.devicePath(3), dev("ttyUSB0"));

    m_sysfs.unplug("ttyUSB0");
    m_inventory.scan();
    // The absent adapter keeps COM3 reserved, but its number resolves to no device.
    EXPECT_EQ(m_inventory.devicePath(3), "");

    // A returns under another kernel name; COM3 now resolves there, and the port can be opened.
    m_sysfs.addUsbAdapter(kAdapterA, {"ttyUSB1"});
    m_inventory.scan();
    EXPECT_EQ(m_inventory.devicePath(3), dev("ttyUSB1"));
    EXPECT_TRUE(m_inventory.probe(3));
}

// Reads the host's sysfs only; opens nothing.
TEST(SystemPortInventory, ListsTheHostsTtysUnderDev)
{
    // Skipped on hosts without sysfs rather than failed.
    if (!fs::exists("/sys/class/tty"))
        GTEST_SKIP() << "no sysfs on this host";
    const auto inventory = createSystemPortInventory();
    const auto ports = inventory->scan();
    ASSERT_TRUE(ports.has_value());
    // Each whitespace-separated name in console/active becomes a /dev path that no listed port may
    // resolve to.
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

namespace {

// latency_timer content for one adapter and the milliseconds expected back, or nullopt when none.
struct LatencyRow : NamedRow
{
    std::string text; // latency_timer's content; empty: no such file
    std::optional<int> ms;
};

class LatencyTimer : public ::testing::TestWithParam<LatencyRow>
{
};

TEST_P(LatencyTimer, IsReadFromTheAdaptersTty)
{
    FakeSysfs sysfs;
    sysfs.addUsbSerial("ttyUSB0");
    sysfs.addPnpUart("ttyS1");
    // An empty text means no file is written at all.
    if (!GetParam().text.empty())
        sysfs.setLatencyTimer("ttyUSB0", GetParam().text);
    EXPECT_EQ(latencyTimerMs(sysfs.sysRoot(), "ttyUSB0"), GetParam().ms);
    // A UART has no such timer; a name that would leave class/tty is none.
    EXPECT_EQ(latencyTimerMs(sysfs.sysRoot(), "ttyS1"), std::nullopt);
    // A name that climbs out of class/tty yields nullopt even though it ends at a real adapter.
    EXPECT_EQ(latencyTimerMs(sysfs.sysRoot(), "../tty/ttyUSB0"), std::nullopt);
    // The inventory answers for a device by its path, as the link names it.
    const SysfsPortInventory inventory(sysfs.sysRoot(), sysfs.devRoot());
    // adapterLatencyMs takes the device path, not the kernel name, and gives the same answer as
    // latencyTimerMs.
    EXPECT_EQ(inventory.adapterLatencyMs((sysfs.devRoot() / "ttyUSB0").string()), GetParam().ms);
    EXPECT_EQ(inventory.adapterLatencyMs((sysfs.devRoot() / "ttyS1").string()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Sysfs, LatencyTimer,
                         ::testing::Values(LatencyRow{"Default", "16", 16},
                                           LatencyRow{"SetByUdev", "1", 1},
                                           LatencyRow{"NoFile", "", std::nullopt},
                                           LatencyRow{"NoNumber", "fast", std::nullopt},
                                           LatencyRow{"BeyondAByte", "1000", std::nullopt}),
                         rowName);

} // namespace
