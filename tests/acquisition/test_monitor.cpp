#include "commportdriver.h"
#include "connectiondefaults.h"
#include "fakeinventory.h"
#include "monitor.h"
#include "readingstream.h"
#include "recorder.h"
#include "recordingrows.h"
#include "remotesource.h"
#include "silencewatch.h"
#include "simulateddevice.h"
#include "waiting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 5000;
constexpr int kPort = kStartPortNumber;

QList<QByteArray> rowsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What measuring does without any window: the recording and the silence watch take their
// readings from the stream.
class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        inventory.paths[kPort] = device.devicePath().toStdString();
    }

    QTemporaryDir dir;
    FakeInventory inventory;
    SimulatedDevice device;
    Monitor monitor{inventory};
};

TEST_F(MonitorTest, RecordsEveryTelegramWithoutAWindow)
{
    constexpr int kTelegrams = 40;
    const QString path = dir.filePath(QStringLiteral("station.csv"));
    ASSERT_TRUE(monitor.recorder().start(path));
    ASSERT_TRUE(monitor.stream().reopen(kPort, kStartBaudRate));
    ASSERT_TRUE(waitForNextPoll(monitor.stream().link(), kWaitMs));
    QByteArray bytes;
    for (int i = 0; i < kTelegrams; ++i)
        bytes += SimulatedDevice::telegram(static_cast<quint16>(40000 + i), i % 2 == 0);
    device.writeInPieces(bytes, 9, 10);
    ASSERT_TRUE(waitUntil([&] { return monitor.stream().telegramCount() == kTelegrams; }, kWaitMs));
    ASSERT_FALSE(monitor.recorder().stop().has_value());

    const QList<QByteArray> rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 1 + kTelegrams);
    EXPECT_EQ(rows[0] + '\n', QByteArray(kRecordingHeader.data(), kRecordingHeader.size()));
    for (int i = 0; i < kTelegrams; ++i)
        EXPECT_EQ(rows[i + 1].split(',').value(1).toInt(), 40000 + i) << "row " << i;
}

TEST_F(MonitorTest, TheSilenceWatchFollowsTheLink)
{
    ASSERT_TRUE(monitor.stream().reopen(kPort, kStartBaudRate));
    // Open and silent: the watch counts from the open on.
    ASSERT_TRUE(waitUntil([&] { return monitor.silence().silentSeconds() > 0; },
                          SilenceWatch::kSilenceMs + kWaitMs));
    ASSERT_TRUE(device.writeTelegram(40000));
    ASSERT_TRUE(waitUntil([&] { return monitor.silence().silentSeconds() == 0; }, kWaitMs));
    // Closed: nothing to wait for, so nothing is counted.
    monitor.stream().close();
    runFor(SilenceWatch::kSilenceMs + 1200);
    EXPECT_EQ(monitor.silence().silentSeconds(), 0);
}

// A remote source the test drives: a station chosen or not, telegrams handed over.
class ScriptedRemote : public RemoteSource
{
public:
    QStringList stations() const override { return {QStringLiteral("keller")}; }
    void choose(const QString &station) override
    {
        m_state.station = station;
        Q_EMIT stateChanged();
    }
    RemoteState state() const override { return m_state; }
    void send(const std::vector<Reading> &telegrams) { Q_EMIT telegramsReceived(telegrams); }

private:
    RemoteState m_state;
};

TEST_F(MonitorTest, AChosenRemoteStationsTelegramsGoThroughTheStreamWithTheirTimes)
{
    ScriptedRemote remote;
    monitor.setRemote(&remote);
    const QString path = dir.filePath(QStringLiteral("fern.csv"));
    ASSERT_TRUE(monitor.recorder().start(path));
    remote.choose(QStringLiteral("keller"));
    const std::vector<Reading> sent{{1'797'465'600'000, 40000}, {1'797'465'600'020, 40010}};
    remote.send(sent);
    EXPECT_EQ(monitor.stream().telegramCount(), sent.size());
    ASSERT_FALSE(monitor.recorder().stop().has_value());
    const QList<QByteArray> rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1] + '\n', QByteArray::fromStdString(recordingRow(sent[0].timeMs, 40000)));
    EXPECT_EQ(rows[2] + '\n', QByteArray::fromStdString(recordingRow(sent[1].timeMs, 40010)));

    // Chosen and silent, the watch counts; with no station chosen, nothing is waited for.
    ASSERT_TRUE(waitUntil([&] { return monitor.silence().silentSeconds() > 0; },
                          SilenceWatch::kSilenceMs + kWaitMs));
    remote.choose(QString());
    EXPECT_EQ(monitor.silence().silentSeconds(), 0);
    monitor.setRemote(nullptr);
}

} // namespace
