#include "commportdriver.h"
#include "configfrm.h"
#include "demoinventory.h"
#include "simulateddevice.h"
#include "soakprobes.h"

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
    QByteArray got;
    const QMetaObject::Connection connection = QObject::connect(
        &link, &CommPortDriver::receiveData, &link,
        [&got](QObject *, const void *data, quint32 size) {
            got.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
        });
    const QByteArray telegram = SimulatedDevice::telegram(kCount);
    const bool written = device.writeBytes(telegram);
    const bool arrived =
        written && soak::waitUntil([&] { return got.contains(telegram); }, kReceiveTimeoutMs);
    QObject::disconnect(connection);
    return arrived;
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
    const int before = soak::openDescriptors();

    for (int cycle = 0; cycle < kOpenCloseCycles; ++cycle) {
        ASSERT_TRUE(link.Open()) << "cycle " << cycle;
        if (cycle % kDataEvery == 0) {
            ASSERT_TRUE(receivesTelegram(link, device)) << "cycle " << cycle;
        }
        link.Close();
        ASSERT_FALSE(link.IsOpen());
    }
    soak::settle();
    const int after = soak::openDescriptors();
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
        Tconfig first(inventory);
        first.show();
        first.Button1->click();
    }
    soak::settle();

    Tconfig window(inventory);
    window.show();
    ASSERT_TRUE(window.comport->IsOpen());
    soak::settle();
    const int before = soak::openDescriptors();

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
    const int after = soak::openDescriptors();
    soak::report("cycles", QStringLiteral("%1 rescans: %2 descriptors before, %3 after")
                               .arg(kRescans)
                               .arg(before)
                               .arg(after));
    EXPECT_EQ(after, before);
}

} // namespace
