#include "acquisition/eventwatch.h"
#include "acquisition/monitor.h"
#include "acquisition/ownstationfeed.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "acquisition/silencewatch.h"
#include "history/eventrows.h"
#include "history/folderrebuild.h"
#include "history/history.h"
#include "history/rangestatistics.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "recording/recorder.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "sim/simulateddevice.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QPointer>
#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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

// Each change of the host clock's state is a line beside the recording, into a folder and into
// one file alike; none while nothing is recorded.
TEST_F(MonitorTest, HostClockChangesAreWrittenBesideTheRecording)
{
    std::optional<HostClockState> kernel = HostClockState{true, 500};
    monitor.hostClock().setSource([&kernel] { return kernel; });
    monitor.hostClock().start();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    const QString path = dir.filePath(QStringLiteral("station.csv"));
    ASSERT_TRUE(monitor.recorder().start(path));
    kernel = HostClockState{false, 16'000'000};
    monitor.hostClock().check();
    kernel = std::nullopt;
    monitor.hostClock().check();
    ASSERT_FALSE(monitor.recorder().stop().has_value());

    const QList<QByteArray> lines = rowsOf(dir.filePath(QStringLiteral("station.clock")));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("time_utc,synchronized,estimated_error_s"));
    EXPECT_TRUE(lines[1].endsWith(",0,16.000000")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",unknown,")) << lines[2].toStdString();
    EXPECT_EQ(clockSidecarPath(QStringLiteral("/r/netzfrequenz-2026-12-16.csv")),
              QStringLiteral("/r/netzfrequenz-2026-12-16.clock"));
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

// A link that opens begins another run of readings: what ran on the readings before it (here
// a chunk handed over as a station's would be) ends at their last, its end unknown.
TEST_F(MonitorTest, ALinkThatOpensEndsWhatRanBefore)
{
    QByteArray low;
    for (int i = 0; i < 150; ++i)
        low += SimulatedDevice::telegram(countFromFrequency(49.7));
    monitor.stream().receive(low);
    ASSERT_EQ(monitor.events().running().size(), 1u);

    ASSERT_TRUE(monitor.stream().reopen(kPort, kStartBaudRate));
    EXPECT_TRUE(monitor.events().running().empty());
    ASSERT_EQ(monitor.events().events().size(), 1u);
    EXPECT_FALSE(monitor.events().events()[0].endKnown);
}

std::uint64_t readingsIn(const History &history)
{
    return rangeStatistics(history.aggregates(Resolution::Second,
                                              history.keptFromMs(Resolution::Second),
                                              history.keptToMs(Resolution::Second)))
        .readings;
}

// The minutes of the days before go back as far as the history keeps them, from the folder's
// first file on: a day missing after it is named, the days before it are not.
TEST_F(MonitorTest, TheRebuildTakesTheDaysOfMinutesFromTheFirstDayFileOn)
{
    constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
    const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    const auto write = [this](std::int64_t timeMs, int rows) {
        std::string text(kRecordingHeader);
        for (int i = 0; i < rows; ++i)
            text += recordingRow(timeMs + 20 * i, 40000);
        std::ofstream(dir.filePath(QString::fromStdString(dailyRecordingName(timeMs))).toStdString())
            << text;
    };
    // At a minute's start, so the first file's rows all fall into that minute.
    const std::int64_t firstMs = (nowMs - 40 * kDay) / 60'000 * 60'000;
    write(firstMs, 5);
    write(nowMs - 39 * kDay, 7);
    monitor.rebuildHistory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !monitor.rebuildingHistory(); }, kWaitMs));
    ASSERT_TRUE(monitor.lastRebuild().has_value());
    const RebuildReport &report = monitor.lastRebuild()->report;
    EXPECT_EQ(report.filesRead.size(), 2u);
    // From two days after the first file up to today's, which the recording has not begun.
    EXPECT_EQ(report.missingDays.size(), 39u);
    EXPECT_EQ(report.missingDays.front(), dailyRecordingName(nowMs - 38 * kDay));
    const AggregateSeries first =
        monitor.history().aggregates(Resolution::Minute, firstMs, firstMs + 1);
    ASSERT_EQ(first.slots.size(), 1u);
    EXPECT_EQ(first.slots[0].count(), 5u);
}

// Recording into a folder rebuilds the history from the day files there, while the stream goes
// on adding to it; what the stream brought before stays, and what the recorder writes
// meanwhile is not counted twice.
TEST_F(MonitorTest, TheHistoryTakesTheStreamAndIsRebuiltFromTheFolderItRecordsInto)
{
    constexpr int kEarlier = 3;
    constexpr int kLive = 20;
    constexpr std::int64_t kEarlierMs = 10 * 60 * 1000;
    // At a second's start, so the earlier rows all fall into that second.
    const std::int64_t earlierMs =
        (QDateTime::currentMSecsSinceEpoch() - kEarlierMs) / 1000 * 1000;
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
    auto owned = std::make_unique<ScriptedRemote>();
    ScriptedRemote &remote = *owned;
    monitor.setRemote(std::move(owned));
    const std::vector<Reading> sent{{1'797'465'600'000, 40000}, {1'797'465'600'020, 40010}};
    // The recorder takes rows near its clock only.
    monitor.recorder().setClock([&] { return sent[0].timeMs(); });
    const QString path = dir.filePath(QStringLiteral("fern.csv"));
    ASSERT_TRUE(monitor.recorder().start(path));
    remote.choose(QStringLiteral("keller"));
    remote.send(sent);
    EXPECT_EQ(monitor.stream().telegramCount(), sent.size());
    ASSERT_FALSE(monitor.recorder().stop().has_value());
    const QList<QByteArray> rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1] + '\n', QByteArray::fromStdString(recordingRowUs(sent[0].timeUs, 40000)));
    EXPECT_EQ(rows[2] + '\n', QByteArray::fromStdString(recordingRowUs(sent[1].timeUs, 40010)));

    // Chosen and silent, the watch counts; with no station chosen, nothing is waited for.
    ASSERT_TRUE(waitUntil([&] { return monitor.silence().silentSeconds() > 0; },
                          SilenceWatch::kSilenceMs + kWaitMs));
    remote.choose(QString());
    EXPECT_EQ(monitor.silence().silentSeconds(), 0);
    monitor.setRemote(nullptr);
}

// Where the readings come from: the local port, or one of two stations.
enum class Source { Local, Keller, Dach };

struct SwitchRow : NamedRow
{
    Source from;
    Source to;
};

// A source whose times ran ahead (a station's clock, or this host's set back since) leaves
// nothing behind in the times of the source after it, the local port's above all.
class SourceSwitch : public MonitorTest, public ::testing::WithParamInterface<SwitchRow>
{
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        auto owned = std::make_unique<ScriptedRemote>();
        remote = owned.get();
        monitor.setRemote(std::move(owned));
        monitor.stream().setClock([this] { return HostTime{clockMs * 1000, clockMs * 1000}; });
        QObject::connect(&monitor.stream(), &ReadingStream::telegramsReceived, &monitor,
                         [this](const std::vector<Reading> &t) { given = t; });
    }
    void TearDown() override { monitor.setRemote(nullptr); }

    // As the window does it: a station chosen, or none and the port opened (anew).
    void switchTo(Source source)
    {
        if (source == Source::Local) {
            remote->choose(QString());
            ASSERT_TRUE(monitor.stream().reopen(kPort, kStartBaudRate));
        } else {
            monitor.stream().close();
            remote->choose(source == Source::Keller ? QStringLiteral("keller")
                                                   : QStringLiteral("dach"));
        }
    }

    // One telegram from the source, timed there, or by this host's clock for the local port.
    void bring(Source source, std::int64_t timeMs)
    {
        if (source == Source::Local) {
            clockMs = timeMs;
            monitor.stream().receive(SimulatedDevice::telegram(40000));
        } else {
            remote->send({Reading::fromMs(timeMs, 40000)});
        }
    }

    ScriptedRemote *remote = nullptr;
    std::int64_t clockMs = 0;
    std::vector<Reading> given;
};

TEST_P(SourceSwitch, StartsTheTimesAfresh)
{
    const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    switchTo(GetParam().from);
    bring(GetParam().from, nowMs + 3'600'000);
    switchTo(GetParam().to);
    bring(GetParam().to, nowMs);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].timeMs(), nowMs);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, SourceSwitch,
    ::testing::Values(SwitchRow{"FromAStationBackToTheLocalPort", Source::Keller, Source::Local},
                      SwitchRow{"FromTheLocalPortToAStation", Source::Local, Source::Keller},
                      SwitchRow{"FromOneStationToAnother", Source::Keller, Source::Dach},
                      SwitchRow{"TheLocalPortOpenedAnew", Source::Local, Source::Local}),
    rowName);

// Those who view the source are told of another while the one replaced is still there; then it
// goes, and its telegrams with it.
TEST_F(MonitorTest, AReplacedRemoteSourceIsToldAndThenDestroyed)
{
    auto first = std::make_unique<ScriptedRemote>();
    const QPointer<ScriptedRemote> replaced = first.get();
    monitor.setRemote(std::move(first));
    replaced->choose(QStringLiteral("keller"));

    auto second = std::make_unique<ScriptedRemote>();
    ScriptedRemote &next = *second;
    RemoteSource *told = nullptr;
    bool replacedWasThere = false;
    QObject::connect(&monitor, &Monitor::remoteChanged, &monitor, [&] {
        told = monitor.remote();
        replacedWasThere = !replaced.isNull();
    });
    monitor.setRemote(std::move(second));
    EXPECT_EQ(told, &next);
    EXPECT_TRUE(replacedWasThere);
    EXPECT_TRUE(replaced.isNull());

    next.choose(QStringLiteral("keller"));
    next.send({Reading::fromMs(1'797'465'600'000, 40000)});
    EXPECT_EQ(monitor.stream().telegramCount(), 1u);
    monitor.setRemote(nullptr);
    EXPECT_EQ(monitor.remote(), nullptr);
}

// The readings of a station left stop there: what ran on them ends at their last, its end
// unknown, and is not continued by the next source's.
TEST_F(MonitorTest, AnotherStationChosenEndsWhatRanOnTheLast)
{
    auto owned = std::make_unique<ScriptedRemote>();
    ScriptedRemote &remote = *owned;
    monitor.setRemote(std::move(owned));
    remote.choose(QStringLiteral("keller"));
    std::vector<Reading> low;
    const std::int64_t startMs = 1'797'465'600'000;
    for (int i = 0; i < 150; ++i)
        low.push_back(Reading::fromMs(startMs + i * 20, countFromFrequency(49.7)));
    remote.send(low);
    ASSERT_EQ(monitor.events().running().size(), 1u);

    remote.choose(QStringLiteral("dach"));
    EXPECT_TRUE(monitor.events().running().empty());
    ASSERT_EQ(monitor.events().events().size(), 1u);
    EXPECT_FALSE(monitor.events().events()[0].endKnown);
    EXPECT_EQ(monitor.events().events()[0].endMs, low.back().timeMs());
    monitor.setRemote(nullptr);
}

// 2026-12-16T00:00:00Z
constexpr std::int64_t kStartMs = 1'797'379'200'000;
constexpr std::int64_t kPollMs = 100;
constexpr int kTelegramsPerPoll = 5;

// The stream fed as the link hands it over, poll by poll, on a clock of the test's; every
// telegram it gave is kept, for a second account of the events.
class MonitorEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        monitor.stream().setClock([this] { return HostTime{nowMs * 1000, nowMs * 1000}; });
        monitor.recorder().setClock([this] { return nowMs; });
        QObject::connect(&monitor.stream(), &ReadingStream::telegramsReceived, &monitor,
                         [this](const std::vector<Reading> &telegrams) {
                             given.insert(given.end(), telegrams.begin(), telegrams.end());
                         });
    }

    void feed(double hz, int seconds)
    {
        const auto count = static_cast<quint16>(countFromFrequency(hz));
        for (std::int64_t t = 0; t < seconds * 1000; t += kPollMs) {
            nowMs += kPollMs;
            QByteArray chunk;
            for (int i = 0; i < kTelegramsPerPoll; ++i)
                chunk += SimulatedDevice::telegram(count);
            monitor.stream().receive(chunk);
        }
    }

    // The row of the stretch of `given` from `from` on below (low) or above the limit, ending
    // with the first telegram back inside by the hysteresis, or unknown at the last one.
    QByteArray expectedRow(const char *level, std::size_t from, bool low, double limitHz)
    {
        const auto outside = [&](const Reading &r) {
            const double hz = frequencyHz(r.count);
            return low ? hz < limitHz : hz > limitHz;
        };
        const auto back = [&](const Reading &r) {
            const double hz = frequencyHz(r.count);
            return low ? hz >= limitHz + kAlarmHysteresisHz : hz <= limitHz - kAlarmHysteresisHz;
        };
        auto first = std::find_if(given.begin() + static_cast<std::ptrdiff_t>(from), given.end(),
                                  outside);
        auto end = std::find_if(first, given.end(), back);
        auto extreme = low ? std::min_element(first, end, [](auto &a, auto &b) {
            return frequencyHz(a.count) < frequencyHz(b.count);
        })
                           : std::max_element(first, end, [](auto &a, auto &b) {
                                 return frequencyHz(a.count) < frequencyHz(b.count);
                             });
        const bool known = end != given.end();
        const std::int64_t endMs = known ? end->timeMs() : given.back().timeMs();
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%.3f,%.6f",
                      static_cast<double>(endMs - first->timeMs()) / 1000.0,
                      frequencyHz(extreme->count));
        return QByteArray(level) + ',' + QByteArray::fromStdString(utcTimestamp(first->timeMs())) +
               ',' + (known ? QByteArray::fromStdString(utcTimestamp(endMs)) : QByteArray()) + ',' +
               numbers + ',' + QByteArray::fromStdString(utcTimestamp(extreme->timeMs()));
    }

    QString eventsFile() const { return dir.filePath(QLatin1String(kEventsFileName)); }

    QTemporaryDir dir;
    FakeInventory inventory;
    Monitor monitor{inventory};
    std::int64_t nowMs = kStartMs;
    std::vector<Reading> given;
};

TEST_F(MonitorEventsTest, EachEndedEventIsARowBesideTheRecording)
{
    ASSERT_TRUE(monitor.recorder().start(dir.path()));
    feed(50.0, 1);
    feed(49.75, 3);
    feed(50.0, 1);
    const std::size_t rise = given.size();
    feed(50.3, 3);
    // Still above the band as the readings stop for good: its end is unknown.
    monitor.events().finish();

    const QList<QByteArray> rows = rowsOf(eventsFile());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0] + '\n', QByteArray(kEventsHeader.data(), kEventsHeader.size()));
    EXPECT_EQ(rows[1], expectedRow("Band", 0, true, 49.8));
    EXPECT_EQ(rows[2], expectedRow("Band", rise, false, 50.2));
    EXPECT_TRUE(rows[2].contains(",,")) << "the end left empty";
}

// What is there stays as it is, a last line cut off included; only the new row is added.
TEST_F(MonitorEventsTest, AppendsToTheFileBesideARecordingFile)
{
    const QByteArray before = QByteArray(kEventsHeader.data(), kEventsHeader.size()) +
                              "Band,2026-12-15T10:00:00.000Z,2026-12-15T10:00:03.000Z,3.000,"
                              "49.700000,2026-12-15T10:00:01.000Z\nAlarm,2026-12-15T1";
    {
        QFile file(eventsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(before), before.size());
    }
    ASSERT_TRUE(monitor.recorder().start(dir.filePath(QStringLiteral("station.csv"))));
    feed(50.0, 1);
    feed(49.75, 3);
    feed(50.0, 1);

    QFile file(eventsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before + '\n' + expectedRow("Band", 0, true, 49.8) + '\n');
}

TEST_F(MonitorEventsTest, NoFileWithoutARecording)
{
    feed(50.0, 1);
    feed(49.75, 3);
    feed(50.0, 1);
    EXPECT_EQ(monitor.events().events().size(), 1u);
    EXPECT_FALSE(QFile::exists(eventsFile()));
}

// A folder that cannot be written stops no recording and loses no event from the watch; it is
// said.
TEST_F(MonitorEventsTest, AFileThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(kEventsFileName)));
    ASSERT_TRUE(monitor.recorder().start(dir.path()));
    std::vector<RecordingError> errors;
    QObject::connect(&monitor, &Monitor::eventFileFailed, &monitor,
                     [&](const RecordingError &error) { errors.push_back(error); });
    feed(50.0, 1);
    feed(49.75, 3);
    feed(50.0, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, eventsFile());
    EXPECT_NE(errors[0].systemError, 0);
    EXPECT_TRUE(monitor.recorder().isRecording());
    EXPECT_EQ(monitor.events().events().size(), 1u);
}

// The own device as a station of a feed: its telegrams while followed and while the link reads
// them, never a remote station's that the monitor views; its host clock as the clock.
TEST_F(MonitorTest, TheOwnDeviceIsAStationOfItsOwnFeed)
{
    std::optional<HostClockState> kernel = HostClockState{false, 500};
    monitor.hostClock().setSource([&kernel] { return kernel; });
    monitor.hostClock().start();
    auto owned = std::make_unique<ScriptedRemote>();
    ScriptedRemote &remote = *owned;
    monitor.setRemote(std::move(owned));
    OwnStationFeed feed(monitor);
    feed.setName(QStringLiteral("stube"));
    EXPECT_EQ(feed.stations(), QStringList{QStringLiteral("stube")});
    EXPECT_EQ(feed.clockOf(QStringLiteral("stube")).hostSynchronized, false);
    QSignalSpy clockChanged(&feed, &StationFeed::clockChanged);
    kernel = HostClockState{true, 500};
    monitor.hostClock().check();
    EXPECT_EQ(clockChanged.size(), 1);
    EXPECT_EQ(feed.clockOf(QStringLiteral("stube")).hostSynchronized, true);

    QSignalSpy received(&feed, &StationFeed::telegramsReceived);
    ASSERT_TRUE(monitor.stream().reopen(kPort, kStartBaudRate));
    ASSERT_TRUE(waitForNextPoll(monitor.stream().link(), kWaitMs));
    ASSERT_TRUE(device.writeTelegram(40000));
    ASSERT_TRUE(waitUntil([&] { return monitor.stream().telegramCount() == 1; }, kWaitMs));
    EXPECT_EQ(received.size(), 0) << "not followed";
    feed.follow({QStringLiteral("stube")});
    ASSERT_TRUE(device.writeTelegram(40010));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, kWaitMs));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("stube"));

    // A station viewed comes through the same stream, but it is not this device.
    monitor.stream().close();
    remote.choose(QStringLiteral("keller"));
    remote.send({Reading::fromMs(QDateTime::currentMSecsSinceEpoch(), 40000)});
    EXPECT_EQ(monitor.stream().telegramCount(), 3u);
    EXPECT_EQ(received.size(), 1);
    monitor.setRemote(nullptr);
}

} // namespace
