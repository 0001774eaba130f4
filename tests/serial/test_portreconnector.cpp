/*
 * Tests PortReconnector, which watches a CommPortDriver link whose port has vanished, against a
 * SimulatedDevice that can hang up and come back at the same path. The fixture opens the link on
 * the device in SetUp. vanish() hangs the device up, waits for portVanished, and only then calls
 * watch(), since a watch on an open link does nothing. Each test then changes the world by
 * bringing the device back, holding the port busy, picking another port name or calling stop(). It
 * checks watching(), IsOpen() and the reopened signal, and ends with bytes flowing when a reopen
 * is expected.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

#include "commportdriver.h"
#include "portreconnector.h"
#include "simulateddevice.h"

namespace {

// Generous: a few checks of the watch, in a sanitizer build on a loaded machine.
constexpr int kWaitMs = 5 * PortReconnector::kCheckIntervalMs;
// Long enough for two or three checks to have been made.
constexpr int kSeveralChecksMs = 5 * PortReconnector::kCheckIntervalMs / 2;
// Count passed to writeTelegram; expectDataFlows builds the expected bytes from the same value
// with SimulatedDevice::telegram.
constexpr quint16 kCount = 40000;

class PortReconnectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp aborts the test body, so no test runs without a present device and an
        // open link.
        ASSERT_TRUE(device.isPresent());
        link.setPortName(device.devicePath());
        ASSERT_TRUE(link.Open());
    }

    // The device vanishes; the window starts the watch when the link says so.
    void vanish()
    {
        // The spy is made before hangUp so a signal emitted while the device hangs up is still
        // counted.
        QSignalSpy vanished(&link, &CommPortDriver::portVanished);
        device.hangUp();
        ASSERT_TRUE(vanished.wait(kWaitMs));
        ASSERT_FALSE(link.IsOpen());
        // watch() comes after the link has closed; on an open link it leaves watching() false, as
        // WatchOnAnOpenLinkDoesNothing shows.
        reconnector.watch();
        ASSERT_TRUE(reconnector.watching());
    }

    // Bytes the device sends after a poll reach the receive handler.
    void expectDataFlows()
    {
        QByteArray got;
        // The reconnector is the connection's context object, and the lambda appends each chunk as
        // it arrives, so a telegram split over several receiveData calls is reassembled.
        QObject::connect(&link, &CommPortDriver::receiveData, &reconnector,
                         [&got](QObject *, const void *data, quint32 size) {
                             got.append(static_cast<const char *>(data),
                                        static_cast<qsizetype>(size));
                         });
        // Waits for a poll that starts after this point, so the link is known to be reading the
        // reopened port before the device writes.
        const quint64 polls = link.pollsSinceOpen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.pollsSinceOpen() > polls; }, kWaitMs));
        ASSERT_TRUE(device.writeTelegram(kCount));
        const QByteArray telegram = SimulatedDevice::telegram(kCount);
        // Waits until at least the telegram's length has arrived; the exact comparison then also
        // fails on extra or altered bytes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= telegram.size(); }, kWaitMs));
        EXPECT_EQ(got, telegram);
    }

    SimulatedDevice device;
    CommPortDriver link;
    PortReconnector reconnector{link};
};

TEST_F(PortReconnectorTest, ReopensThePortWhenItComesBackAtTheSamePath)
{
    // The rate is set before the port vanishes, so the reopen must carry it over; the master
    // side's termios shows it on the new pseudo-terminal.
    link.setBaudRateValue(9600);
    vanish();
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    // Several checks pass while the device is absent; the watch stays on and the link stays
    // closed.
    QTest::qWait(kSeveralChecksMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(reconnector.watching());

    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(reopened.wait(kWaitMs));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_FALSE(reconnector.watching());
    EXPECT_EQ(link.portName(), device.devicePath());

    // Same rate as before, on the new pseudo-terminal.
    termios tio{};
    ASSERT_EQ(::tcgetattr(device.masterHandle(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B9600));
    expectDataFlows();
    // Exactly one reopen, though the watch kept running until the port came back.
    EXPECT_EQ(reopened.count(), 1);
}

TEST_F(PortReconnectorTest, NeverOpensAnotherPort)
{
    // A second device sits at another path the whole time; the link must keep its old name, and a
    // probe can still open the other port, so nothing holds it.
    SimulatedDevice elsewhere;
    ASSERT_TRUE(elsewhere.isPresent());
    vanish();
    QTest::qWait(kSeveralChecksMs);

    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.portName(), device.devicePath());
    CommPortDriver probe;
    probe.setPortName(elsewhere.devicePath());
    EXPECT_TRUE(probe.Open());
}

TEST_F(PortReconnectorTest, PickOfAnotherPortEndsTheWatch)
{
    SimulatedDevice other;
    ASSERT_TRUE(other.isPresent());
    vanish();
    // Choosing another port name while watching ends the watch without opening either port.
    link.setPortName(other.devicePath());
    QTest::qWait(kSeveralChecksMs);

    EXPECT_FALSE(reconnector.watching());
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(PortReconnectorTest, StopEndsTheWatch)
{
    vanish();
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    // The watch is stopped before the device returns, so its return must not reopen the link.
    reconnector.stop();
    EXPECT_FALSE(reconnector.watching());

    ASSERT_TRUE(device.comeBack());
    QTest::qWait(kSeveralChecksMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(reopened.count(), 0);
}

TEST_F(PortReconnectorTest, KeepsTryingWhileTheReturnedPortIsBusy)
{
    vanish();
    ASSERT_TRUE(device.comeBack());
    // Another driver takes the returned port first, so each check fails with Busy while the watch
    // goes on; closing the holder lets the next check succeed.
    CommPortDriver holder;
    holder.setPortName(device.devicePath());
    ASSERT_TRUE(holder.Open());
    QTest::qWait(kSeveralChecksMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.lastOpenError(), OpenError::Busy);
    EXPECT_TRUE(reconnector.watching());

    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    holder.Close();
    ASSERT_TRUE(reopened.wait(kWaitMs));
    EXPECT_TRUE(link.IsOpen());
}

// The link is still open from SetUp, so watch() neither starts nor records a path.
TEST_F(PortReconnectorTest, WatchOnAnOpenLinkDoesNothing)
{
    reconnector.watch();
    EXPECT_FALSE(reconnector.watching());
    EXPECT_TRUE(reconnector.watchedPath().isEmpty());
}

} // namespace
