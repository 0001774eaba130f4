#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

#include "serial/commportdriver.h"
#include "sim/simulateddevice.h"
#include "tests/support/namedrow.h"
#include "tests/support/receivedbytes.h"
#include "tests/support/waiting.h"

namespace {

// Generous: a few reconnect attempts, in a sanitizer build on a loaded machine.
constexpr int kWaitMs = 5 * CommPortDriver::kReconnectIntervalMs;
// Long enough for two or three attempts to have been made.
constexpr int kSeveralAttemptsMs = 5 * CommPortDriver::kReconnectIntervalMs / 2;
constexpr quint16 kCount = 40000;

// The link waits for a port that vanished and reopens it when it comes back; nobody drives it.
class LinkReconnect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isPresent());
        link.setPortName(device.devicePath());
        ASSERT_TRUE(link.Open());
    }

    void vanish()
    {
        QSignalSpy changed(&link, &CommPortDriver::stateChanged);
        device.hangUp();
        ASSERT_TRUE(changed.wait(kWaitMs));
        ASSERT_FALSE(link.IsOpen());
        ASSERT_TRUE(link.isWaitingForPort());
        ASSERT_TRUE(link.state().waitingForPort);
    }

    // Bytes the device sends after a poll reach the receive handler.
    void expectDataFlows()
    {
        ReceivedBytes received(link);
        ASSERT_TRUE(waitForNextPoll(link, kWaitMs));
        ASSERT_TRUE(device.writeTelegram(kCount));
        const QByteArray telegram = SimulatedDevice::telegram(kCount);
        ASSERT_TRUE(waitUntil([&] { return received.all().size() >= telegram.size(); }, kWaitMs));
        EXPECT_EQ(received.all(), telegram);
    }

    SimulatedDevice device;
    CommPortDriver link;
};

TEST_F(LinkReconnect, ReopensThePortWhenItComesBackAtTheSamePath)
{
    link.setBaudRateValue(9600);
    vanish();
    QSignalSpy changed(&link, &CommPortDriver::stateChanged);
    QTest::qWait(kSeveralAttemptsMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(link.isWaitingForPort());
    // Attempts on a missing device change nothing the window shows.
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(changed.wait(kWaitMs));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_FALSE(link.isWaitingForPort());
    EXPECT_EQ(link.portName(), device.devicePath());

    // Same rate as before, on the new pseudo-terminal.
    termios tio{};
    ASSERT_EQ(::tcgetattr(device.masterHandle(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B9600));
    expectDataFlows();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LinkReconnect, NeverOpensAnotherPort)
{
    SimulatedDevice elsewhere;
    ASSERT_TRUE(elsewhere.isPresent());
    vanish();
    QTest::qWait(kSeveralAttemptsMs);

    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.portName(), device.devicePath());
    CommPortDriver probe;
    probe.setPortName(elsewhere.devicePath());
    EXPECT_TRUE(probe.Open());
}

TEST_F(LinkReconnect, PickOfAnotherPortEndsTheWait)
{
    SimulatedDevice other;
    ASSERT_TRUE(other.isPresent());
    vanish();
    link.setPortName(other.devicePath());
    EXPECT_FALSE(link.isWaitingForPort());
    QTest::qWait(kSeveralAttemptsMs);
    EXPECT_FALSE(link.IsOpen());
}

// Both end the wait for good: the port that comes back stays closed.
struct EndOfWaitRow : NamedRow
{
    void (*end)(CommPortDriver &link);
};

class EndOfWait : public LinkReconnect, public ::testing::WithParamInterface<EndOfWaitRow>
{
};

TEST_P(EndOfWait, LeavesTheReturnedPortClosed)
{
    vanish();
    QSignalSpy changed(&link, &CommPortDriver::stateChanged);
    GetParam().end(link);
    EXPECT_FALSE(link.isWaitingForPort());
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(device.comeBack());
    QTest::qWait(kSeveralAttemptsMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(changed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, EndOfWait,
    ::testing::Values(EndOfWaitRow{"Close",
                                   [](CommPortDriver &link) {
                                       link.Close();
                                   }},
                      // A new choice whose port is not there: closed, not waiting.
                      EndOfWaitRow{"ReopenElsewhere",
                                   [](CommPortDriver &link) {
                                       link.setPortPathResolver(
                                           [](int) { return std::string("/nonexistent/ttyX"); });
                                       EXPECT_FALSE(link.reopen(7, 9600));
                                       EXPECT_EQ(link.lastOpenError(), OpenError::NotFound);
                                   }}),
    rowName);

TEST_F(LinkReconnect, KeepsTryingWhileTheReturnedPortIsBusy)
{
    vanish();
    ASSERT_TRUE(device.comeBack());
    CommPortDriver holder;
    holder.setPortName(device.devicePath());
    ASSERT_TRUE(holder.Open());
    QTest::qWait(kSeveralAttemptsMs);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.lastOpenError(), OpenError::Busy);
    EXPECT_TRUE(link.isWaitingForPort());

    QSignalSpy changed(&link, &CommPortDriver::stateChanged);
    holder.Close();
    ASSERT_TRUE(waitUntil([&] { return link.IsOpen(); }, kWaitMs));
    EXPECT_FALSE(link.isWaitingForPort());
    EXPECT_GE(changed.count(), 1);
}

} // namespace
