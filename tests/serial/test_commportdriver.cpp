#include <QEvent>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <termios.h>
#include <vector>

#include "serial/commportdriver.h"
#include "sim/simulateddevice.h"
#include "tests/support/namedrow.h"
#include "tests/support/processprobes.h"
#include "tests/support/receivedbytes.h"
#include "tests/support/waiting.h"

namespace {

// Generous, for a sanitizer build on a loaded machine.
constexpr int kWaitMs = 5000;
// Long enough for several polls in which nothing may arrive.
constexpr int kQuietPolls = 4;
constexpr int kQuietMs = kQuietPolls * CommPortDriver::kPollingDelayMs;
// Not a speed check, a busy-loop detector: a spinning process burns most of the second.
constexpr int kIdleWindowMs = 1000;
constexpr double kMaxIdleCpuSeconds = 0.5;
constexpr int kBacklogBytes = 300;
constexpr int kPatternModulus = 251; // prime, so a lost or repeated chunk shows in the content

QByteArray pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(i % kPatternModulus));
    return bytes;
}

// The line settings of the pty the device holds (termios calls on the master act on the
// slave).
termios lineOf(const SimulatedDevice &device)
{
    termios tio{};
    EXPECT_EQ(::tcgetattr(device.masterHandle(), &tio), 0);
    return tio;
}

class CommPortDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isPresent());
        link.setPortName(device.devicePath());
    }

    // Returns right after a poll, so what is written next is waiting in full at the next one.
    bool waitForNextPoll() { return ::waitForNextPoll(link, kWaitMs); }

    bool waitForBytes(qsizetype count)
    {
        return waitUntil([&] { return received.all().size() >= count; }, kWaitMs);
    }

    SimulatedDevice device;
    CommPortDriver link;
    ReceivedBytes received{link};
};

// --- opening and closing -------------------------------------------------------------------

struct OpenFailureRow : NamedRow
{
    // Prepares the link so its Open() must fail.
    void (*prepare)(CommPortDriver &link, const QTemporaryDir &dir);
    OpenError expected;
};

class OpenFailure : public ::testing::TestWithParam<OpenFailureRow>
{
};

TEST_P(OpenFailure, LeavesTheLinkClosedAndTellsWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CommPortDriver link;
    QSignalSpy opened(&link, &CommPortDriver::opened);
    GetParam().prepare(link, dir);

    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.lastOpenError(), GetParam().expected);
    EXPECT_EQ(opened.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, OpenFailure,
    ::testing::Values(OpenFailureRow{"MissingDevice",
                                     [](CommPortDriver &link, const QTemporaryDir &dir) {
                                         link.setPortName(dir.filePath("ttyNowhere"));
                                     },
                                     OpenError::NotFound},
                      OpenFailureRow{"NoPortChosen", [](CommPortDriver &, const QTemporaryDir &) {},
                                     OpenError::NoPort},
                      OpenFailureRow{"PortNumberWithoutPath",
                                     [](CommPortDriver &link, const QTemporaryDir &) {
                                         link.setPortPathResolver(
                                             [](int) { return std::string(); });
                                         link.setPort(3);
                                     },
                                     OpenError::NoPort},
                      // A file that is no terminal refuses the line settings.
                      OpenFailureRow{"NotATerminal",
                                     [](CommPortDriver &link, const QTemporaryDir &dir) {
                                         QFile file(dir.filePath("plainfile"));
                                         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                         link.setPortName(file.fileName());
                                     },
                                     OpenError::LineSettings}),
    rowName);

TEST_F(CommPortDriverTest, OpenAndCloseDoNothingTheSecondTime)
{
    QSignalSpy opened(&link, &CommPortDriver::opened);
    EXPECT_TRUE(link.Open());
    EXPECT_TRUE(link.Open());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(link.lastOpenError(), OpenError::None);

    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());

    // Closed means released: the port opens again, and says so again.
    EXPECT_TRUE(link.Open());
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(CommPortDriverTest, OpeningIsExclusive)
{
    ASSERT_TRUE(link.Open());
    CommPortDriver second;
    second.setPortName(device.devicePath());

    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.lastOpenError(), OpenError::Busy);
    EXPECT_TRUE(link.IsOpen());

    link.Close();
    EXPECT_TRUE(second.Open());
}

TEST_F(CommPortDriverTest, DestructionReleasesThePort)
{
    {
        CommPortDriver holder;
        holder.setPortName(device.devicePath());
        ASSERT_TRUE(holder.Open());
    }
    EXPECT_TRUE(link.Open());
}

// --- the port number -----------------------------------------------------------------------

TEST_F(CommPortDriverTest, PortPickedWhileOpenIsIgnored)
{
    SimulatedDevice other;
    ASSERT_TRUE(other.isPresent());
    link.setPortPathResolver([&](int n) {
        return (n == 1   ? device.devicePath()
                : n == 2 ? other.devicePath()
                         : QString())
            .toStdString();
    });
    link.setPort(1);
    ASSERT_TRUE(link.Open());

    link.setPort(2);
    link.setPortName(other.devicePath());
    EXPECT_EQ(link.port(), 1);
    EXPECT_EQ(link.portName(), device.devicePath());

    // After a close and open it is still port 1 that opens: the other device stays free...
    link.Close();
    ASSERT_TRUE(link.Open());
    CommPortDriver probe;
    probe.setPortName(other.devicePath());
    EXPECT_TRUE(probe.Open());
    probe.Close();
    // ...and port 1's bytes arrive.
    ASSERT_TRUE(waitForNextPoll());
    ASSERT_TRUE(device.writeTelegram(40000));
    ASSERT_TRUE(waitForBytes(SimulatedDevice::telegram(40000).size()));
    EXPECT_EQ(received.all(), SimulatedDevice::telegram(40000));

    // Picked while closed, port 2 is the one that opens next.
    link.Close();
    link.setPort(2);
    EXPECT_EQ(link.portName(), other.devicePath());
    ASSERT_TRUE(link.Open());
    EXPECT_FALSE(probe.Open());
    link.Close();
}

struct PortNumberRow : NamedRow
{
    int number;
    bool hasPath;
};

class PortNumber : public ::testing::TestWithParam<PortNumberRow>
{
};

TEST_P(PortNumber, TakesItsPathFromTheResolver)
{
    const QString known = QStringLiteral("/somewhere/ttyKnown");
    CommPortDriver link;
    link.setPortName(QStringLiteral("/somewhere/ttyBefore"));
    link.setPortPathResolver([&](int n) { return n == 12 ? known.toStdString() : std::string(); });

    link.setPort(GetParam().number);
    EXPECT_EQ(link.port(), GetParam().number);
    EXPECT_EQ(link.portName(), GetParam().hasPath ? known : QString());
    if (!GetParam().hasPath) {
        EXPECT_FALSE(link.Open());
        EXPECT_EQ(link.lastOpenError(), OpenError::NoPort);
    }
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, PortNumber,
                         ::testing::Values(PortNumberRow{"Known", 12, true},
                                           PortNumberRow{"UnknownToThePlatform", 13, false},
                                           PortNumberRow{"Zero", 0, false},
                                           PortNumberRow{"Negative", -1, false}),
                         rowName);

// --- receive buffer size -------------------------------------------------------------------

struct BufSizeRow : NamedRow
{
    int requested;
    int inForce;
};

class InBufSize : public ::testing::TestWithParam<BufSizeRow>
{
};

TEST_P(InBufSize, IsClampedToTheAcceptedRange)
{
    CommPortDriver link;
    link.setInBufSize(GetParam().requested);
    EXPECT_EQ(link.inBufSize(), GetParam().inForce);
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, InBufSize,
    ::testing::Values(BufSizeRow{"Negative", -1, 128}, BufSizeRow{"Zero", 0, 128},
                      BufSizeRow{"JustBelowMinimum", 127, 128}, BufSizeRow{"Minimum", 128, 128},
                      BufSizeRow{"Between", 1000, 1000}, BufSizeRow{"Maximum", 8192, 8192},
                      BufSizeRow{"JustAboveMaximum", 8193, 8192},
                      BufSizeRow{"FarAboveMaximum", 1 << 20, 8192}),
    rowName);

TEST_F(CommPortDriverTest, InBufSizeIsIgnoredWhileOpen)
{
    ASSERT_TRUE(link.Open());
    link.setInBufSize(1000);
    EXPECT_EQ(link.inBufSize(), CommPortDriver::kMinBufSize);
    link.Close();
    link.setInBufSize(1000);
    EXPECT_EQ(link.inBufSize(), 1000);
}

// --- polling -------------------------------------------------------------------------------

struct BacklogRow : NamedRow
{
    int inBufSize;
    std::vector<qsizetype> chunkSizes;
};

class Backlog : public CommPortDriverTest, public ::testing::WithParamInterface<BacklogRow>
{
};

TEST_P(Backlog, ArrivesOverSuccessivePollsWithoutLossOrRepeat)
{
    link.setInBufSize(GetParam().inBufSize);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(waitForNextPoll());
    const QByteArray sent = pattern(kBacklogBytes);
    ASSERT_TRUE(device.writeBytes(sent));
    ASSERT_TRUE(waitForBytes(sent.size()));

    ASSERT_EQ(received.chunks.size(), GetParam().chunkSizes.size());
    for (size_t i = 0; i < received.chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received.chunks[i].bytes.size(), GetParam().chunkSizes[i]);
        EXPECT_EQ(received.chunks[i].poll, received.chunks[0].poll + i);
        EXPECT_EQ(received.chunks[i].sender, &link);
    }
    EXPECT_EQ(received.all(), sent);
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, Backlog,
                         ::testing::Values(BacklogRow{"SmallestBuffer", 128, {128, 128, 44}},
                                           BacklogRow{"LargerBuffer", 256, {256, 44}},
                                           BacklogRow{"LargestBuffer", 8192, {300}}),
                         rowName);

// Counts the queued calls a receiver gets.
class QueuedCalls : public QObject
{
public:
    explicit QueuedCalls(QObject &receiver) { receiver.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// An empty line reads as no bytes, which is not a hang-up: a quiet link stays on its polls and
// does not look for a vanished line each time.
TEST_F(CommPortDriverTest, NothingWaitingMeansNoEvent)
{
    ASSERT_TRUE(link.Open());
    QueuedCalls queued(link);
    ASSERT_TRUE(waitUntil([&] { return link.pollsSinceOpen() >= kQuietPolls; }, kWaitMs));
    EXPECT_TRUE(received.chunks.empty());
    EXPECT_EQ(queued.count, 0);
    EXPECT_TRUE(link.IsOpen());
}

// Counts the socket activations delivered to Qt Serial Port's own notifiers.
class PortNotifierActivations : public QObject
{
public:
    PortNotifierActivations() { QCoreApplication::instance()->installEventFilter(this); }
    ~PortNotifierActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct && qobject_cast<QSerialPort *>(receiver->parent()))
            ++count;
        return false;
    }
};

// The link reads the line itself at its polls; Qt Serial Port's read notifier, which would wake
// the program once per telegram, stays off. This fails when a Qt upgrade brings it back.
TEST_F(CommPortDriverTest, QtSerialPortNeverWakesTheProgramBetweenPolls)
{
    constexpr int kTelegrams = 10;
    constexpr int kGapMs = 7;
    ASSERT_TRUE(link.Open());
    PortNotifierActivations activations;
    for (int i = 0; i < kTelegrams; ++i) {
        ASSERT_TRUE(device.writeTelegram(40000));
        QTest::qWait(kGapMs);
    }
    ASSERT_TRUE(waitForBytes(kTelegrams * SimulatedDevice::telegram(40000).size()));
    EXPECT_EQ(activations.count, 0);
}

TEST_F(CommPortDriverTest, BytesSentBeforeOpenAreNeverDelivered)
{
    ASSERT_TRUE(device.writeBytes(QByteArrayLiteral("stale bytes")));
    // Let the pseudo-terminal move them to the slave's queue before the open purges it.
    QThread::msleep(CommPortDriver::kPollingDelayMs);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(waitForNextPoll());
    ASSERT_TRUE(device.writeTelegram(40000));

    ASSERT_TRUE(waitForBytes(SimulatedDevice::telegram(40000).size()));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(received.all(), SimulatedDevice::telegram(40000));
}

TEST_F(CommPortDriverTest, NoEventAfterCloseEvenWithATickDue)
{
    // Close from inside the first event, after holding the thread long enough for the next
    // tick to be due and more bytes to be waiting.
    QObject::connect(&link, &CommPortDriver::receiveData, &received, [this] {
        QThread::msleep(3 * CommPortDriver::kPollingDelayMs);
        link.Close();
    });
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(waitForNextPoll());
    ASSERT_TRUE(device.writeBytes(pattern(kBacklogBytes)));

    ASSERT_TRUE(waitUntil([&] { return !received.chunks.empty(); }, kWaitMs));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(received.chunks.size(), 1U);
    EXPECT_FALSE(link.IsOpen());
}

// --- line settings -------------------------------------------------------------------------

struct RateRow : NamedRow
{
    quint32 rate;
    speed_t speed;
};

class LineSettings : public CommPortDriverTest, public ::testing::WithParamInterface<RateRow>
{
protected:
    // 8N1, raw, no handshake of any kind, receiver on, modem lines ignored.
    static void expectLine(const termios &tio, speed_t speed)
    {
        EXPECT_EQ(::cfgetispeed(&tio), speed);
        EXPECT_EQ(::cfgetospeed(&tio), speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0U);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
        EXPECT_EQ(tio.c_oflag & OPOST, 0U);
    }

    void expectDataFlows()
    {
        ASSERT_TRUE(waitForNextPoll());
        const QByteArray telegram = SimulatedDevice::telegram(0x0D0A);
        ASSERT_TRUE(device.writeBytes(telegram));
        ASSERT_TRUE(waitForBytes(telegram.size()));
        EXPECT_EQ(received.all(), telegram);
    }
};

TEST_P(LineSettings, RateChosenBeforeOpening)
{
    link.setBaudRateValue(GetParam().rate);
    ASSERT_TRUE(link.Open());
    expectLine(lineOf(device), GetParam().speed);
    expectDataFlows();
}

TEST_P(LineSettings, RateChangedWhileOpenAppliesAtOnce)
{
    ASSERT_TRUE(link.Open());
    expectLine(lineOf(device), B38400);

    link.setBaudRateValue(GetParam().rate);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.baudRateValue(), GetParam().rate);
    expectLine(lineOf(device), GetParam().speed);
    expectDataFlows();

    // The rate survives closing and opening again.
    link.Close();
    ASSERT_TRUE(link.Open());
    expectLine(lineOf(device), GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, LineSettings,
                         ::testing::Values(RateRow{"Rate9600", 9600, B9600},
                                           RateRow{"Rate19200", 19200, B19200},
                                           RateRow{"Rate38400", 38400, B38400},
                                           RateRow{"Rate57600", 57600, B57600},
                                           RateRow{"Rate115200", 115200, B115200}),
                         rowName);

// --- a port that vanishes ------------------------------------------------------------------

struct VanishRow : NamedRow
{
    void (*vanish)(SimulatedDevice &device);
};

class VanishedPort : public CommPortDriverTest, public ::testing::WithParamInterface<VanishRow>
{
};

TEST_P(VanishedPort, ClosesTheLinkWaitsForItAndLeavesTheProcessIdle)
{
    QSignalSpy changed(&link, &CommPortDriver::stateChanged);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(waitForNextPoll());
    changed.clear();

    GetParam().vanish(device);
    ASSERT_TRUE(changed.wait(kWaitMs));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(link.isWaitingForPort());
    EXPECT_EQ(changed.count(), 1);

    // Waiting costs a look once a second, not a busy loop.
    const double cpuBefore = processCpuSeconds();
    QTest::qWait(kIdleWindowMs);
    EXPECT_LT(processCpuSeconds() - cpuBefore, kMaxIdleCpuSeconds);
    EXPECT_TRUE(received.chunks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, VanishedPort,
    ::testing::Values(VanishRow{"DeviceHangsUp",
                                [](SimulatedDevice &device) {
                                    device.hangUp();
                                }},
                      // The line is still alive, but its node is gone.
                      VanishRow{"NodeRemoved",
                                [](SimulatedDevice &device) {
                                    QFile::remove(device.devicePath());
                                }},
                      // The node is there again (a new pty), but the line the link holds is dead.
                      VanishRow{"HangsUpAndComesBackAtOnce",
                                [](SimulatedDevice &device) {
                                    device.hangUp();
                                    device.comeBack();
                                }}),
    rowName);

} // namespace
