#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "commportdriver.h"
#include "configfrm.h"
#include "demoinventory.h"
#include "namedrow.h"
#include "readoutlabel.h"
#include "simscope.h"
#include "simulateddevice.h"
#include "statusline.h"

namespace {

// Generous, for a sanitizer build on a loaded machine; the reopen takes a check or two.
constexpr int kWaitMs = 5000;
const QString kConnected = QStringLiteral("Verbunden mit COM3 @ 38400");
const QString kDisconnected = QStringLiteral("Nicht verbunden...");
const QString kNoReading = QStringLiteral("0,000 Hz");

QColor statusColor(const Tconfig &window)
{
    return window.statuslabel->palette().color(QPalette::WindowText);
}

// The demo's set-up: the real window over the demo inventory, which lists one simulated
// device as COM3.
class DemoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German));
        ASSERT_TRUE(device.isPresent());
        window = std::make_unique<Tconfig>(inventory);
        window->show();
        ASSERT_TRUE(window->comport->IsOpen());
    }
    void TearDown() override
    {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Returns right after a poll, so the next write is read as a whole at the next one.
    bool waitForNextPoll()
    {
        const quint64 before = window->comport->pollsSinceOpen();
        return QTest::qWaitFor([&] { return window->comport->pollsSinceOpen() > before; }, kWaitMs);
    }

    bool waitForReadout(const QString &text)
    {
        return QTest::qWaitFor([&] { return window->freqlbl->text() == text; }, kWaitMs);
    }

    SimulatedDevice device;
    DemoInventory inventory{device.devicePath(), device.ptyName()};
    std::unique_ptr<Tconfig> window;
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

    for (int n : {1, 2, 4, 16}) {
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

INSTANTIATE_TEST_SUITE_P(
    Sim, DemoStream,
    ::testing::Values(StreamRow{"FiftyHertz", {telegram(40000)}, QStringLiteral("50,000 Hz"), 50},
                      StreamRow{"SplitOverTwoWrites",
                                {telegram(39990).left(3), telegram(39990).mid(3)},
                                QStringLiteral("50,013 Hz"),
                                59},
                      StreamRow{"LowByteLf", {telegram(0x9C0A)}, QStringLiteral("50,068 Hz"), 101},
                      StreamRow{"LowByteCr", {telegram(0x9C0D)}, QStringLiteral("50,064 Hz"), 98},
                      StreamRow{"LowByteLfSplitAfterIt",
                                {telegram(0x9C0A).left(2), telegram(0x9C0A).mid(2)},
                                QStringLiteral("50,068 Hz"),
                                101},
                      StreamRow{"GarbageBefore",
                                {QByteArray::fromHex("0d0a45ff41") + telegram(40080)},
                                QStringLiteral("49,900 Hz"),
                                -25}),
    rowName);

TEST_F(DemoWindow, HangUpTurnsRedAndComeBackGreenWithDataFlowingAgain)
{
    device.hangUp();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->statuslabel->text() == kDisconnected; }, kWaitMs));
    EXPECT_EQ(statusColor(*window), kDisconnectedColor);
    EXPECT_FALSE(window->comport->IsOpen());

    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->statuslabel->text() == kConnected; }, kWaitMs));
    EXPECT_EQ(statusColor(*window), kConnectedColor);

    ASSERT_TRUE(waitForNextPoll());
    ASSERT_TRUE(device.writeTelegram(0x9C0D));
    ASSERT_TRUE(waitForReadout(QStringLiteral("50,064 Hz")));
    EXPECT_EQ(window->scope2->position(), 98);
}

} // namespace
