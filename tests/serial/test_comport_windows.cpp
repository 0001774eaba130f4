// The link on a Windows COM port through Qt Serial Port, under wine: the port is the one that
// tests/windows/run-in-namespace.sh maps to a pseudo-terminal, whose far end writes into the line
// what the test leaves in the device's folder and tells the line's settings. The device sends a
// telegram every 20 ms from before the port is opened, as the measuring device does.
//
// The link reads the port at its polls rather than through Qt Serial Port's wait for received
// bytes, which wine 8 never completes on a pseudo-terminal: what arrives here shows that path.
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

#include "measurement/telegram.h"
#include "serial/commportdriver.h"
#include "serial/setupapiportinventory.h"
#include "tests/support/namedrow.h"
#include "tests/support/waiting.h"

namespace {

// Wine starts its serial thread and the far end looks every 20 ms: generous on a loaded machine.
constexpr int kWaitMs = 10000;
constexpr const char *kPortVariable = "TAVELKORN_PTY_PORT";
constexpr const char *kFolderVariable = "TAVELKORN_PTY_DEVICE";
// 50.0125 Hz, shown as 50,013 Hz.
constexpr std::uint16_t kCount = 39990;

// The measuring device at the far end of the mapped port.
class FarEnd
{
public:
    FarEnd() : m_folder(qEnvironmentVariable(kFolderVariable)) {}

    bool isThere() const { return !m_folder.isEmpty() && QDir(m_folder).exists(); }

    // Sent every 20 ms from now on. Under a temporary name first, so the far end takes the
    // file whole.
    bool stream(const QByteArray &bytes)
    {
        QSaveFile file(QDir(m_folder).filePath(QStringLiteral("device.repeat")));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
               file.commit();
    }

    // The device goes away for good, as an adapter pulled out.
    bool hangUp()
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("hangup")));
        return file.open(QIODevice::WriteOnly);
    }

    // "38400 8N1 rtscts=0 raw"
    QString line() const
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("line.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).trimmed();
    }

private:
    QString m_folder;
};

QByteArray telegram(std::uint16_t count)
{
    const std::vector<std::uint8_t> bytes = encodeTelegram(count, true);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

class WindowsPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(farEnd.isThere()) << kFolderVariable << " names no folder: run this through "
                                      << "tests/windows/run-in-namespace.sh";
        mappedPort = qEnvironmentVariableIntValue(kPortVariable);
        ASSERT_GT(mappedPort, 0) << kPortVariable << " is not set";
        ASSERT_TRUE(farEnd.stream(sent));
    }

    bool lineBecomes(const QString &expected)
    {
        return waitUntil([&] { return farEnd.line() == expected; }, kWaitMs);
    }

    const QByteArray sent = telegram(kCount);

    FarEnd farEnd;
    SetupApiPortInventory inventory;
    int mappedPort = 0;
    CommPortDriver link;
};

struct RateRow : NamedRow
{
    quint32 rate;
    const char *line;
};

class WindowsPortRate : public WindowsPortTest, public ::testing::WithParamInterface<RateRow>
{
};

// What the device needs, set through SetCommState on \\.\COMn as Windows does it.
TEST_P(WindowsPortRate, OpensTheMappedPortWithTheDevicesLine)
{
    ASSERT_TRUE(link.reopen(QString::fromStdString(inventory.devicePath(mappedPort)),
                            GetParam().rate))
        << "open failed: " << static_cast<int>(link.lastOpenError());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(lineBecomes(QLatin1String(GetParam().line))) << "the line is " << farEnd.line().toStdString();
    EXPECT_EQ(link.state().openError, OpenError::None);
}

INSTANTIATE_TEST_SUITE_P(Rates, WindowsPortRate,
                         ::testing::Values(RateRow{"StartRate", 38400, "38400 8N1 rtscts=0 raw"},
                                           RateRow{"Slow", 9600, "9600 8N1 rtscts=0 raw"},
                                           RateRow{"Fast", 115200, "115200 8N1 rtscts=0 raw"}),
                         rowName);

// A new rate chosen while the link is open reaches the port without closing it.
TEST_F(WindowsPortTest, RateChosenWhileOpenReachesThePort)
{
    ASSERT_TRUE(link.reopen(QString::fromStdString(inventory.devicePath(mappedPort)), 38400));
    ASSERT_TRUE(lineBecomes(QStringLiteral("38400 8N1 rtscts=0 raw")));
    link.setBaudRateValue(9600);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(lineBecomes(QStringLiteral("9600 8N1 rtscts=0 raw"))) << "the line is " << farEnd.line().toStdString();
}

// Closed and opened again on the same port, the link has the line set up again.
TEST_F(WindowsPortTest, ReopenedLinkSetsUpTheLineAgain)
{
    const QString path = QString::fromStdString(inventory.devicePath(mappedPort));
    ASSERT_TRUE(link.reopen(path, 9600));
    ASSERT_TRUE(lineBecomes(QStringLiteral("9600 8N1 rtscts=0 raw")));
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    ASSERT_TRUE(link.reopen(path, 38400));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(lineBecomes(QStringLiteral("38400 8N1 rtscts=0 raw"))) << "the line is "
                                                                   << farEnd.line().toStdString();
}

// What the device sends arrives at the polls, whole and in order, at each rate.
TEST_F(WindowsPortTest, PollsReceiveWhatTheDeviceSends)
{
    QByteArray received;
    int chunks = 0;
    QObject::connect(&link, &CommPortDriver::receiveData, &link,
                     [&](QObject *, const QByteArray &bytes) {
                         received += bytes;
                         ++chunks;
                     });
    for (const quint32 rate : {38400u, 9600u}) {
        received.clear();
        chunks = 0;
        ASSERT_TRUE(link.reopen(QString::fromStdString(inventory.devicePath(mappedPort)), rate));
        ASSERT_TRUE(lineBecomes(QStringLiteral("%1 8N1 rtscts=0 raw").arg(rate)));
        // Three telegrams in a row, wherever the first began: the stream is whole.
        EXPECT_TRUE(waitUntil([&] { return received.contains(sent + sent + sent); }, kWaitMs))
            << rate << " Bd: " << received.size() << " bytes in " << chunks << " polls";
        // Each poll takes what waits, so telegrams come in a few polls' chunks, not byte by byte.
        EXPECT_LT(chunks, received.size() / 2) << rate << " Bd";
        link.Close();
    }
}

// A port whose device went away fails the poll's read: the link closes it and waits for the port
// to come back, rather than polling a dead handle. The device stays away for the rest of the run,
// so this runs on its own (test_comport_windows_gone, with --gtest_also_run_disabled_tests).
TEST_F(WindowsPortTest, DISABLED_DeviceGoneClosesTheLinkAndWaits)
{
    ASSERT_TRUE(link.reopen(QString::fromStdString(inventory.devicePath(mappedPort)), 38400));
    ASSERT_TRUE(lineBecomes(QStringLiteral("38400 8N1 rtscts=0 raw")));
    ASSERT_TRUE(farEnd.hangUp());
    EXPECT_TRUE(waitUntil([&] { return !link.IsOpen(); }, kWaitMs));
    EXPECT_TRUE(link.state().waitingForPort);
}

// A COM port wine maps to nothing is reported as not there, and the link stays closed.
TEST_F(WindowsPortTest, UnmappedPortIsNotFound)
{
    EXPECT_FALSE(link.reopen(QString::fromStdString(inventory.devicePath(mappedPort + 1)), 38400));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.lastOpenError(), OpenError::NotFound);
}

} // namespace
