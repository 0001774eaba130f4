#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "gui/statusline.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "sim/demoinventory.h"
#include "sim/simulateddevice.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/statuscolor.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

namespace {

// Generous, for a sanitizer build on a loaded machine; the reopen takes a check or two.
constexpr int kWaitMs = 5000;
const QString kConnected = QStringLiteral("Verbunden mit COM3 @ 38400");
const QString kDisconnected = QStringLiteral("Nicht verbunden...");
const QString kNoReading = QStringLiteral("0,000 Hz");

// The demo's set-up: the real window over the demo inventory, which lists one simulated
// device as COM3.
class DemoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German));
        ASSERT_TRUE(device.isPresent());
        window = WindowUnderTest(inventory);
        window->show();
        ASSERT_TRUE(window->comport->IsOpen());
    }
    void TearDown() override
    {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Returns right after a poll, so the next write is read as a whole at the next one.
    bool waitForNextPoll() { return ::waitForNextPoll(*window->comport, kWaitMs); }

    bool waitForReadout(const QString &text)
    {
        return waitUntil([&] { return window->freqlbl->text() == text; }, kWaitMs);
    }

    SimulatedDevice device;
    DemoInventory inventory{device.devicePath(), device.ptyName()};
    WindowUnderTest window;
};

TEST_F(DemoWindow, ListsOnlyTheSimulatedPortAndOpensIt)
{
    ASSERT_EQ(window->portchange->count(), 1);
    const QString ptsName = QStringLiteral("pts/") + QFileInfo(device.ptyName()).fileName();
    EXPECT_EQ(window->portchange->itemText(0),
              QStringLiteral("COM3 (Simulierter Netzfrequenz-Messer – %1, SIM)").arg(ptsName));
    EXPECT_EQ(window->comport->portName(), device.devicePath());
    EXPECT_EQ(window->statuslabel->text(), kConnected);
    EXPECT_EQ(statusColor(*window), kConnectedColor);
    EXPECT_EQ(window->freqlbl->text(), kNoReading);

    for (int n : {kFirstClassicPort, 2, 4, kLastClassicPort}) {
        EXPECT_TRUE(inventory.devicePath(n).empty()) << n;
        EXPECT_FALSE(inventory.probe(n)) << n;
    }
}

// The probe opens exclusively, as the link would: the port the window holds is busy.
TEST_F(DemoWindow, ProbeFindsTheHeldPortBusyAndTheFreedPortFree)
{
    EXPECT_FALSE(inventory.probe(DemoInventory::kPortNumber));
    window->comport->Close();
    EXPECT_TRUE(inventory.probe(DemoInventory::kPortNumber));
}

struct StreamRow : NamedRow
{
    // Sent in this order; each piece after a poll of its own, so they reach the window in
    // separate receive events.
    std::vector<QByteArray> pieces;
    QString readout;
    qint32 position;
};

class DemoStream : public DemoWindow, public ::testing::WithParamInterface<StreamRow>
{
};

TEST_P(DemoStream, ReachesTheReadoutAndBothCharts)
{
    const std::vector<QByteArray> &pieces = GetParam().pieces;
    for (size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_TRUE(waitForNextPoll());
        ASSERT_TRUE(device.writeBytes(pieces[i]));
        if (i + 1 < pieces.size()) {
            // A part of a telegram shows nothing yet.
            ASSERT_TRUE(waitForNextPoll());
            EXPECT_EQ(window->freqlbl->text(), kNoReading);
        }
    }
    ASSERT_TRUE(waitForReadout(GetParam().readout)) << window->freqlbl->text().toStdString();
    EXPECT_EQ(window->scope->position(), GetParam().position);
    EXPECT_EQ(window->scope2->position(), GetParam().position);
}

QByteArray telegram(quint16 count)
{
    return SimulatedDevice::telegram(count);
}

// One case per way the bytes reach the window; the decoder's own table has the other edge cases.
INSTANTIATE_TEST_SUITE_P(
    Sim, DemoStream,
    ::testing::Values(
        StreamRow{"SplitAcrossPolls",
                  {telegram(39990).left(3), telegram(39990).mid(3)},
                  QStringLiteral("50,013 Hz"),
                  59},
        // Both count bytes are line ends: the line passes them untranslated.
        StreamRow{"CountBytesCrLf", {telegram(0x0A0D)}, QStringLiteral("777,300 Hz"), 545527},
        StreamRow{"GarbageBefore",
                  {QByteArray::fromHex("0d0a45ff41") + telegram(40080)},
                  QStringLiteral("49,900 Hz"),
                  -25}),
    rowName);

TEST_F(DemoWindow, HangUpTurnsRedAndComeBackGreenWithDataFlowingAgain)
{
    device.hangUp();
    ASSERT_TRUE(waitUntil([&] { return window->statuslabel->text() == kDisconnected; }, kWaitMs));
    EXPECT_EQ(statusColor(*window), kDisconnectedColor);
    EXPECT_FALSE(window->comport->IsOpen());

    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(waitUntil([&] { return window->statuslabel->text() == kConnected; }, kWaitMs));
    EXPECT_EQ(statusColor(*window), kConnectedColor);

    ASSERT_TRUE(waitForNextPoll());
    ASSERT_TRUE(device.writeTelegram(0x9C0D));
    ASSERT_TRUE(waitForReadout(QStringLiteral("50,064 Hz")));
    EXPECT_EQ(window->scope2->position(), 98);
}

} // namespace
