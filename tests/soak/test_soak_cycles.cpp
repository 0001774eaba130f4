#include "acquisition/monitor.h"
#include "gui/configfrm.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "sim/simulateddevice.h"
#include "tests/soak/soak.h"
#include "tests/support/processprobes.h"
#include "tests/support/receivedbytes.h"
#include "tests/support/waiting.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

constexpr int kOpenCloseCycles = 1000;
constexpr int kRescans = 100;
// Every so many cycles a telegram must still get through, so the cycles are not empty motions.
constexpr int kDataEvery = 100;
constexpr int kReceiveTimeoutMs = 2000;
constexpr quint16 kCount = 40000;

bool receivesTelegram(CommPortDriver &link, SimulatedDevice &device)
{
    const ReceivedBytes received(link);
    const QByteArray telegram = SimulatedDevice::telegram(kCount);
    return device.writeBytes(telegram) &&
           waitUntil([&] { return received.all().contains(telegram); }, kReceiveTimeoutMs);
}

TEST(SoakCycles, OpenCloseCyclesGiveBackEveryDescriptor)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.isPresent());
    CommPortDriver link;
    link.setPortName(device.devicePath());
    // One cycle first: Qt opens some descriptors of its own on first use and keeps them.
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(receivesTelegram(link, device));
    link.Close();
    soak::settle();
    const int before = openDescriptors();

    for (int cycle = 0; cycle < kOpenCloseCycles; ++cycle) {
        ASSERT_TRUE(link.Open()) << "cycle " << cycle;
        if (cycle % kDataEvery == 0) {
            ASSERT_TRUE(receivesTelegram(link, device)) << "cycle " << cycle;
        }
        link.Close();
        ASSERT_FALSE(link.IsOpen());
    }
    soak::settle();
    const int after = openDescriptors();
    soak::report("cycles", QStringLiteral("%1 open/close cycles: %2 descriptors before, %3 after")
                               .arg(kOpenCloseCycles)
                               .arg(before)
                               .arg(after));
    EXPECT_EQ(after, before);
}

TEST(SoakCycles, RescansGiveBackEveryDescriptor)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.isPresent());
    DemoInventory inventory(device.devicePath(), device.ptyName());
    // A first window and rescan load fonts, styles and the like, which Qt keeps.
    {
        Monitor firstMonitor(inventory);
        Tconfig first(firstMonitor);
        first.show();
        first.Button1->click();
    }
    soak::settle();

    Monitor monitor(inventory);

    Tconfig window(monitor);
    window.show();
    ASSERT_TRUE(window.comport->IsOpen());
    soak::settle();
    const int before = openDescriptors();

    for (int rescan = 0; rescan < kRescans; ++rescan) {
        window.Button1->click();
        // The rescan probes every port number; only the simulated device answers.
        ASSERT_EQ(window.portchange->count(), 1) << "rescan " << rescan;
        ASSERT_FALSE(window.comport->IsOpen()) << "rescan " << rescan;
        window.portchange->setCurrentIndex(0);
        window.portchangeSelect(window.portchange);
        ASSERT_TRUE(window.comport->IsOpen()) << "rescan " << rescan;
        QCoreApplication::processEvents();
    }
    soak::settle();
    const int after = openDescriptors();
    soak::report("cycles", QStringLiteral("%1 rescans: %2 descriptors before, %3 after")
                               .arg(kRescans)
                               .arg(before)
                               .arg(after));
    EXPECT_EQ(after, before);
}

} // namespace
