/*
 * Tests isSameUsbPort and numberSysfsPorts directly on hand-built SysfsPort lists and remembered
 * PortAssignment lists, with no tree on disk. numberSysfsPorts takes the present ports and the
 * assignments from earlier scans. It sets each port's info.name, leaves the ports in number order,
 * and returns the assignments the next call takes as its before list. Helpers build adapters whose
 * identities differ only in serial number, USB place and interface.
 */
#include "serial/sysfsports.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Only serial, place and interface vary; the other two fields are fixed, so rows differ only where
// they pass other values.
UsbIdentity adapter(const char *serial, const char *path = "1-1", const char *interface = "00")
{
    return {"0403", "6001", serial, path, interface};
}

SysfsPort usbPort(const char *kernelName, UsbIdentity usb)
{
    SysfsPort port;
    port.kernelName = kernelName;
    port.usb = std::move(usb);
    return port;
}

// With usb left unset the port is numbered as on-board.
SysfsPort onBoardPort(const char *kernelName)
{
    SysfsPort port;
    port.kernelName = kernelName;
    return port;
}

// Absent adapters remembered at `first` … `last`, each with a serial number of its own.
std::vector<PortAssignment> absentAdapters(int first, int last)
{
    // Each absent adapter gets serial S<n> and kernel name ttyUSB<n> at place 1-1, so only serial
    // numbers tell them apart.
    std::vector<PortAssignment> remembered;
    for (int number = first; number <= last; ++number) {
        const std::string serial = "S" + std::to_string(number);
        remembered.push_back({number, adapter(serial.c_str()), "ttyUSB" + std::to_string(number)});
    }
    return remembered;
}

// Present adapters on ttyUSB0 …, numbered from COM3 on.
std::vector<SysfsPort> presentAdapters(int count)
{
    // Serials P0, P1, … differ from the S-serials of absentAdapters, so present and remembered
    // adapters never match.
    std::vector<SysfsPort> ports;
    for (int i = 0; i < count; ++i) {
        const std::string serial = "P" + std::to_string(i);
        ports.push_back(usbPort(("ttyUSB" + std::to_string(i)).c_str(), adapter(serial.c_str())));
    }
    return ports;
}

// "COM3 ttyUSB0" per port, in the order numberSysfsPorts() leaves them.
std::vector<std::string> numbers(const std::vector<SysfsPort> &ports)
{
    std::vector<std::string> lines;
    for (const SysfsPort &port : ports)
        lines.push_back(port.info.name + " " + port.kernelName);
    return lines;
}

struct SameCase : NamedRow
{
    UsbIdentity a;
    UsbIdentity b;
    bool same;
};

class SameUsbPort : public ::testing::TestWithParam<SameCase>
{
};

TEST_P(SameUsbPort, BySerialNumberElseByPlace)
{
    // Checked in both orders, so the comparison must be symmetric.
    EXPECT_EQ(isSameUsbPort(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(isSameUsbPort(GetParam().b, GetParam().a), GetParam().same);
}

// A serial number matches regardless of place, none matches only at the same place and product,
// interface and product always count, and a serial on one side alone is no match.
INSTANTIATE_TEST_SUITE_P(
    Identities, SameUsbPort,
    ::testing::Values(
        SameCase{"SameSerialNumberInAnotherPlace", adapter("A1", "1-1"), adapter("A1", "1-2.4"),
                 true},
        SameCase{"OtherSerialNumberInTheSamePlace", adapter("A1", "1-1"), adapter("B2", "1-1"),
                 false},
        SameCase{"OtherInterface", adapter("A1", "1-1", "00"), adapter("A1", "1-1", "01"), false},
        SameCase{"OtherProductWithTheSameSerialNumber",
                 adapter("A1"),
                 {"0403", "6015", "A1", "1-1", "00"},
                 false},
        SameCase{"NoSerialNumberInTheSamePlace", adapter(""), adapter(""), true},
        SameCase{"NoSerialNumberInAnotherPlace", adapter("", "1-1"), adapter("", "1-2"), false},
        SameCase{"NoSerialNumberOtherProductInTheSamePlace",
                 adapter(""),
                 {"0403", "6015", "", "1-1", "00"},
                 false},
        SameCase{"SerialNumberOnlyOnOne", adapter("A1"), adapter(""), false}),
    rowName);

struct NumberingCase : NamedRow
{
    std::vector<PortAssignment> before;
    std::vector<SysfsPort> ports;
    std::vector<std::string> expected;
};

class NumberingAcrossScans : public ::testing::TestWithParam<NumberingCase>
{
};

TEST_P(NumberingAcrossScans, KeepsWhatTheRunGaveOut)
{
    // Copied because numberSysfsPorts rewrites the names and the order of the vector it is given.
    std::vector<SysfsPort> ports = GetParam().ports;
    numberSysfsPorts(ports, GetParam().before);
    EXPECT_EQ(numbers(ports), GetParam().expected);
}

// COM3 and COM5 held for absent ports make new ones take COM4 and COM6; an on-board port can take
// a USB port's number, pushing it up; a full COM3 to COM16 range makes an absent port give up its
// number; a remembered COM17 pushes the fifteenth present adapter to COM18.
INSTANTIATE_TEST_SUITE_P(
    Runs, NumberingAcrossScans,
    ::testing::Values(
        NumberingCase{"FirstScan",
                      {},
                      {usbPort("ttyUSB1", adapter("B2", "1-2")), onBoardPort("ttyS1"),
                       usbPort("ttyUSB0", adapter("A1", "1-1")), onBoardPort("ttyS0")},
                      {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyUSB0", "COM4 ttyUSB1"}},
        NumberingCase{"BackUnderAnotherKernelName",
                      {{3, adapter("A1"), "ttyUSB0"}, {4, adapter("B2", "1-2"), "ttyUSB1"}},
                      {usbPort("ttyUSB0", adapter("B2", "1-2")), usbPort("ttyUSB1", adapter("A1"))},
                      {"COM3 ttyUSB1", "COM4 ttyUSB0"}},
        NumberingCase{
            "NewPortSkipsNumbersKeptForAbsentOnes",
            {{3, adapter("A1"), "ttyUSB0"}, {5, adapter("C3", "1-3"), "ttyUSB2"}},
            {usbPort("ttyUSB0", adapter("N1", "1-4")), usbPort("ttyUSB1", adapter("N2", "1-5"))},
            {"COM4 ttyUSB0", "COM6 ttyUSB1"}},
        // Adapters sharing a serial number: the one that stayed keeps its number.
        NumberingCase{"SharedSerialNumberKeptApartByKernelName",
                      {{3, adapter("X", "1-1"), "ttyUSB0"}, {4, adapter("X", "1-2"), "ttyUSB1"}},
                      {usbPort("ttyUSB1", adapter("X", "1-2"))},
                      {"COM4 ttyUSB1"}},
        NumberingCase{"OnBoardPortTakesItsNumberFromAUsbPort",
                      {{3, adapter("A1"), "ttyUSB0"}},
                      {onBoardPort("ttyS0"), onBoardPort("ttyS1"), onBoardPort("ttyS2"),
                       usbPort("ttyUSB0", adapter("A1"))},
                      {"COM1 ttyS0", "COM2 ttyS1", "COM3 ttyS2", "COM4 ttyUSB0"}},
        NumberingCase{"PresentPortsMayGoPastTheRescanRange",
                      {},
                      presentAdapters(15),
                      {"COM3 ttyUSB0", "COM4 ttyUSB1", "COM5 ttyUSB2", "COM6 ttyUSB3",
                       "COM7 ttyUSB4", "COM8 ttyUSB5", "COM9 ttyUSB6", "COM10 ttyUSB7",
                       "COM11 ttyUSB8", "COM12 ttyUSB9", "COM13 ttyUSB10", "COM14 ttyUSB11",
                       "COM15 ttyUSB12", "COM16 ttyUSB13", "COM17 ttyUSB14"}},
        // A number past COM16 would never be found by a rescan.
        NumberingCase{"AbsentPortGivesUpItsNumberWhenTheRescanRangeIsFull",
                      absentAdapters(3, 16),
                      {usbPort("ttyUSB0", adapter("N1", "1-9"))},
                      {"COM3 ttyUSB0"}},
        NumberingCase{"PastTheRescanRangeWhenAllOfItIsPresent",
                      absentAdapters(17, 17),
                      presentAdapters(15),
                      {"COM3 ttyUSB0", "COM4 ttyUSB1", "COM5 ttyUSB2", "COM6 ttyUSB3",
                       "COM7 ttyUSB4", "COM8 ttyUSB5", "COM9 ttyUSB6", "COM10 ttyUSB7",
                       "COM11 ttyUSB8", "COM12 ttyUSB9", "COM13 ttyUSB10", "COM14 ttyUSB11",
                       "COM15 ttyUSB12", "COM16 ttyUSB13", "COM18 ttyUSB14"}}),
    rowName);

// What a scan returns is what the next one starts from: present and absent ports alike.
TEST(NumberingMemory, KeepsAbsentPortsAndForgetsOnlyWhatWasTaken)
{
    std::vector<PortAssignment> before = absentAdapters(3, 16);
    std::vector<SysfsPort> ports{usbPort("ttyUSB0", adapter("N1", "1-9"))};
    // Absent adapters hold COM3 to COM16, the whole range, so the new N1 takes COM3.
    const std::vector<PortAssignment> after = numberSysfsPorts(ports, before);

    std::vector<int> kept;
    for (const PortAssignment &assignment : after)
        kept.push_back(assignment.number);
    std::vector<int> expected;
    for (int number = 3; number <= 16; ++number)
        expected.push_back(number);
    // Fourteen entries, each number once: N1 took COM3 and only S3's memory was dropped.
    EXPECT_EQ(kept.size(), expected.size());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);

    // The adapter that had COM3 is new when it comes back; the others still have theirs.
    std::vector<SysfsPort> back{usbPort("ttyUSB0", adapter("N1", "1-9")),
                                usbPort("ttyUSB1", adapter("S3")),
                                usbPort("ttyUSB2", adapter("S9"))};
    // With COM3 to COM16 all held again, S3 counts as new and takes COM4, the lowest number held
    // by an absent adapter, while S9 keeps COM9.
    numberSysfsPorts(back, after);
    EXPECT_EQ(numbers(back),
              (std::vector<std::string>{"COM3 ttyUSB0", "COM4 ttyUSB1", "COM9 ttyUSB2"}));
}

} // namespace
