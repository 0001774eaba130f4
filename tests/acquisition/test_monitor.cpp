#include "commportdriver.h"
#include "connectiondefaults.h"
#include "fakeinventory.h"
#include "folderrebuild.h"
#include "history.h"
#include "monitor.h"
#include "rangestatistics.h"
#include "readingstream.h"
#include "recorder.h"
#include "recordingrows.h"
#include "silencewatch.h"
#include "simulateddevice.h"
#include "waiting.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>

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

std::uint64_t readingsIn(const History &history)
{
    return rangeStatistics(history.aggregates(Resolution::Second,
                                              history.keptFromMs(Resolution::Second),
                                              history.keptToMs(Resolution::Second)))
        .readings;
}

// Recording into a folder rebuilds the history from the day files there, while the stream goes
// on adding to it; what the stream brought before stays, and what the recorder writes
// meanwhile is not counted twice.
TEST_F(MonitorTest, TheHistoryTakesTheStreamAndIsRebuiltFromTheFolderItRecordsInto)
{
    constexpr int kEarlier = 3;
    constexpr int kLive = 20;
    constexpr std::int64_t kEarlierMs = 10 * 60 * 1000;
    const std::int64_t earlierMs = QDateTime::currentMSecsSinceEpoch() - kEarlierMs;
    {
        std::string text(kRecordingHeader);
        for (int i = 0; i < kEarlier; ++i)
            text += recordingRow(earlierMs + 20 * i, 40000);
        std::ofstream(dir.filePath(QString::fromStdString(dailyRecordingName(earlierMs)))
                          .toStdString())
            << text;
    }
    const auto receive = [this](int telegrams) {
        QByteArray bytes;
        for (int i = 0; i < telegrams; ++i)
            bytes += SimulatedDevice::telegram(39990, false);
        monitor.stream().receive(bytes);
    };
    receive(kLive);
    EXPECT_EQ(readingsIn(monitor.history()), std::uint64_t{kLive});

    ASSERT_TRUE(monitor.recorder().start(dir.path()));
    EXPECT_TRUE(monitor.rebuildingHistory());
    receive(kLive);
    monitor.recorder().flush();
    ASSERT_TRUE(waitUntil([&] { return !monitor.rebuildingHistory(); }, kWaitMs));
    receive(kLive);

    ASSERT_TRUE(monitor.lastRebuild().has_value());
    EXPECT_EQ(monitor.lastRebuild()->report.filesRead.size(), 1u);
    EXPECT_EQ(readingsIn(monitor.history()), std::uint64_t{kEarlier + 3 * kLive});
    const AggregateSeries earlier =
        monitor.history().aggregates(Resolution::Second, earlierMs, earlierMs + 1);
    ASSERT_EQ(earlier.slots.size(), 1u);
    EXPECT_EQ(earlier.slots[0].count(), std::uint32_t{kEarlier});
}

} // namespace
