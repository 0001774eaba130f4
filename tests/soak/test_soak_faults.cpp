#include "acquisition/monitor.h"
#include "core/localreadout.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/statusline.h"
#include "measurement/frequency.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "sim/simulateddevice.h"
#include "tests/soak/soak.h"
#include "tests/support/processprobes.h"
#include "tests/support/statuscolor.h"
#include "tests/support/waiting.h"

#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

constexpr int kHangUps = 50;
// Generous bounds: the link notices a hang-up at its next poll (50 ms), the watch looks for the
// port once a second. They catch a link that never notices or never reopens, not slowness.
constexpr int kRedTimeoutMs = 2000;
constexpr int kReopenTimeoutMs = 4000;
constexpr int kShowTimeoutMs = 2000;
// Hung up this long before the device comes back; the CPU over it shows a busy loop. Every
// few cycles the wait spans a look of the reconnect watch at the absent port.
constexpr int kHungUpMs = 300;
constexpr int kLongHungUpMs = CommPortDriver::kReconnectIntervalMs + 300;
constexpr int kLongEvery = 5;
constexpr double kBusyShare = 0.25; // a busy loop takes the whole core
constexpr quint16 kFirstCount = 39960;
constexpr double kPercent = 100;

QString readout(quint16 count)
{
    return localReadoutText(frequencyFromCount(count));
}

bool statusRed(const Tconfig &window)
{
    return statusColor(window) == kDisconnectedColor &&
           window.statuslabel->text() == statusLine(LinkState{}).text;
}

bool statusGreen(const Tconfig &window)
{
    return statusColor(window) == kConnectedColor;
}

TEST(SoakFaults, HangUpsTurnTheStatusRedAndOnlyTheSamePortIsReopened)
{
    SimulatedDevice device;
    // Present all along at another path: it must never be opened.
    SimulatedDevice elsewhere;
    ASSERT_TRUE(device.isPresent());
    ASSERT_TRUE(elsewhere.isPresent());
    DemoInventory inventory(device.devicePath(), device.ptyName());
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    ASSERT_TRUE(window.comport->IsOpen());
    const QString path = window.comport->portName();
    ASSERT_EQ(path, device.devicePath());
    soak::settle();
    const int descriptorsBefore = openDescriptors();

    std::vector<double> toRedMs;
    std::vector<double> toReopenMs;
    std::vector<double> hungUpCpuPercent;
    QElapsedTimer clock;
    for (int cycle = 0; cycle < kHangUps; ++cycle) {
        device.hangUp();
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return statusRed(window); }, kRedTimeoutMs))
            << "cycle " << cycle << ": status " << qPrintable(window.statuslabel->text());
        toRedMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        ASSERT_FALSE(window.comport->IsOpen()) << "cycle " << cycle;

        const double cpuBefore = processCpuSeconds();
        clock.start();
        runFor(cycle % kLongEvery == 0 ? kLongHungUpMs : kHungUpMs);
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        hungUpCpuPercent.push_back((processCpuSeconds() - cpuBefore) / wall * kPercent);
        ASSERT_TRUE(statusRed(window)) << "cycle " << cycle;

        ASSERT_TRUE(device.comeBack());
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return window.comport->IsOpen(); }, kReopenTimeoutMs))
            << "cycle " << cycle << ": not reopened";
        toReopenMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        EXPECT_EQ(window.comport->portName(), path) << "cycle " << cycle;
        EXPECT_FALSE(holdsDevice(elsewhere.ptyName().toStdString())) << "cycle " << cycle;
        EXPECT_TRUE(holdsDevice(device.ptyName().toStdString())) << "cycle " << cycle;
        EXPECT_TRUE(statusGreen(window)) << "cycle " << cycle;

        // Readings flow again on the reopened link.
        const auto count = static_cast<quint16>(kFirstCount + cycle);
        ASSERT_TRUE(device.writeTelegram(count));
        ASSERT_TRUE(
            waitUntil([&] { return window.freqlbl->text() == readout(count); }, kShowTimeoutMs))
            << "cycle " << cycle << ": readout " << qPrintable(window.freqlbl->text());
    }
    soak::settle();
    const int descriptorsAfter = openDescriptors();

    soak::report("faults", QStringLiteral("%1 hang-ups: status red after %2 ms at most (mean %3 "
                                          "ms)")
                               .arg(kHangUps)
                               .arg(soak::maxOf(toRedMs), 0, 'f', 1)
                               .arg(soak::meanOf(toRedMs), 0, 'f', 1));
    soak::report("faults", QStringLiteral("CPU while hung up: %1 % of a core at most (mean %2 %)")
                               .arg(soak::maxOf(hungUpCpuPercent), 0, 'f', 2)
                               .arg(soak::meanOf(hungUpCpuPercent), 0, 'f', 2));
    soak::report("faults", QStringLiteral("reopened %1 ms after the device came back at most "
                                          "(mean %2 ms; the watch looks every %3 ms)")
                               .arg(soak::maxOf(toReopenMs), 0, 'f', 1)
                               .arg(soak::meanOf(toReopenMs), 0, 'f', 1)
                               .arg(CommPortDriver::kReconnectIntervalMs));
    soak::report("faults", QStringLiteral("descriptors %1 before, %2 after")
                               .arg(descriptorsBefore)
                               .arg(descriptorsAfter));

    EXPECT_LT(soak::maxOf(hungUpCpuPercent), kBusyShare * kPercent);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
}

} // namespace
