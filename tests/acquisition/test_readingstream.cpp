/*
 * Checks that ReadingStream turns raw serial bytes into dated Readings, whether fed straight
 * through receive() or read from a SimulatedDevice after reopen(), and hands them on through
 * telegramsReceived, readingChanged and linkChanged. The fixture swaps in a clock that moves
 * forward one polling delay per read, so each chunk's times can be checked against the poll that
 * produced it. The tests cover telegrams split across chunks, a half telegram dropped on reopen, a
 * nested poll during an emission, reconnecting after an unplug or a path change, adapter latency,
 * the mapping from LinkState to LinkReason, and delivery to another thread. A last suite runs the
 * stream on the system clocks against a simulated device and compares each time with the send
 * times the device writes to a truth file.
 */
#include "acquisition/readingstream.h"
#include "measurement/telegram.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "sim/simulateddevice.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/namedrow.h"
#include "tests/support/waiting.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Timeout in milliseconds passed to each waitUntil in the fixture helpers.
constexpr int kWaitMs = 5000;
// The reconnect wait looks once a second; a sanitizer build on a loaded machine needs more.
constexpr int kReconnectWaitMs = 5 * CommPortDriver::kReconnectIntervalMs;
// SetUp maps kPort to the simulated device's path, so reopen(kPort, kRate) opens that device.
constexpr int kPort = kStartPortNumber;
constexpr std::uint32_t kRate = kStartBaudRate;
// Converts the polling delay, given in milliseconds, into the fake clock's microsecond step.
constexpr std::int64_t kUsPerMs = 1000;

// Copies encodeTelegram's bytes into a QByteArray for receive() and device writes; withLineFeed is
// passed through, and the tests use both forms.
QByteArray telegramBytes(std::uint16_t count, bool withLineFeed = true)
{
    const std::vector<std::uint8_t> bytes = encodeTelegram(count, withLineFeed);
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// Reduces readings to their counts, so comparisons ignore the times.
std::vector<std::uint16_t> countsOf(const std::vector<Reading> &readings)
{
    std::vector<std::uint16_t> counts;
    for (const Reading &reading : readings)
        counts.push_back(reading.count);
    return counts;
}

// Everything the stream hands on, chunk by chunk, with the clock reading each chunk was given.
struct Collected
{
    // One entry per telegramsReceived emission, in emission order; latest and statuses hold each
    // readingChanged and linkChanged argument.
    std::vector<std::vector<Reading>> chunks;
    std::vector<Reading> latest;
    std::vector<LinkStatus> statuses;

    // Rebuilt on every call; waitForTelegrams compares its size against the number expected.
    std::vector<Reading> all() const
    {
        std::vector<Reading> readings;
        for (const auto &chunk : chunks)
            readings.insert(readings.end(), chunk.begin(), chunk.end());
        return readings;
    }
};

class ReadingStreamTest : public ::testing::Test
{
protected:
    // Inventory is filled before any reopen. Each clock read moves now forward by kPollingDelayMs
    // * 1000 µs, logs the value in clockReadings and returns it, so no two reads give the same
    // time.
    void SetUp() override
    {
        inventory.paths[kPort] = device.devicePath().toStdString();
        stream.setClock([this] {
            now += CommPortDriver::kPollingDelayMs * kUsPerMs;
            clockReadings.push_back(now);
            return HostTime{now, now};
        });
        // The handler runs after the poll has read the clock, so now at that moment is taken as
        // the poll time of this chunk.
        QObject::connect(&stream, &ReadingStream::telegramsReceived, &context,
                         [this](const std::vector<Reading> &t) {
                             if (collected.chunks.empty())
                                 firstPollWithTelegrams = now;
                             pollOfChunk.push_back(now);
                             collected.chunks.push_back(t);
                         });
        QObject::connect(&stream, &ReadingStream::readingChanged, &context,
                         [this](const Reading &r) { collected.latest.push_back(r); });
        QObject::connect(&stream, &ReadingStream::linkChanged, &context,
                         [this](const LinkStatus &s) { collected.statuses.push_back(s); });
    }

    bool waitForTelegrams(std::size_t n)
    {
        return waitUntil([&] { return collected.all().size() >= n; }, kWaitMs);
    }
    bool waitForReason(LinkReason reason, int timeoutMs = kWaitMs)
    {
        return waitUntil([&] { return stream.status().reason == reason; }, timeoutMs);
    }

    // Declared before stream, which takes it in its constructor, so it is constructed first.
    FakeInventory inventory;
    SimulatedDevice device;
    ReadingStream stream{inventory};
    QObject context;
    Collected collected;
    std::int64_t now = 1'797'465'600'000'000; // 2026-12-17T00:00:00Z, in microseconds
    std::vector<std::int64_t> clockReadings;
    // Indexed like collected.chunks; the test compares each chunk's times against its entry.
    std::vector<std::int64_t> pollOfChunk; // the clock's reading at each chunk's poll
    std::int64_t firstPollWithTelegrams = 0;
};

TEST_F(ReadingStreamTest, EveryTelegramComesOutOnceInOrderWithItsTime)
{
    constexpr int kTelegrams = 150;
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    EXPECT_EQ(stream.status().reason, LinkReason::Open);

    QByteArray bytes;
    std::vector<std::uint16_t> sent;
    // Counts run from 39900 to 40049; telegrams with i divisible by 3 (0, 3, 6, ...) lack the line
    // feed, so 50 of the 150 do.
    for (int i = 0; i < kTelegrams; ++i) {
        sent.push_back(static_cast<std::uint16_t>(39900 + i));
        bytes += telegramBytes(sent.back(), i % 3 != 0);
    }
    // Pieces of odd sizes, so telegrams straddle polls.
    device.writeInPieces(bytes, 37, 7);
    ASSERT_TRUE(waitForTelegrams(sent.size()));

    EXPECT_EQ(countsOf(collected.all()), sent);
    EXPECT_EQ(stream.telegramCount(), sent.size());
    // Every poll reads the clock, the empty ones too. The first chunk's last telegram has its
    // poll's time; no telegram is dated after the poll that received it nor before the one
    // ahead of it.
    ASSERT_GE(clockReadings.size(), collected.chunks.size());
    ASSERT_EQ(collected.latest.size(), collected.chunks.size());
    EXPECT_EQ(collected.chunks[0].back().timeUs, firstPollWithTelegrams);
    std::int64_t previousUs = 0;
    for (std::size_t i = 0; i < collected.chunks.size(); ++i) {
        const std::vector<Reading> &chunk = collected.chunks[i];
        for (const Reading &reading : chunk) {
            EXPECT_GE(reading.timeUs, previousUs) << "chunk " << i;
            // A telegram may be dated earlier than its poll, but never later, and never before the
            // telegram ahead of it.
            EXPECT_LE(reading.timeUs, pollOfChunk[i]) << "chunk " << i;
            previousUs = reading.timeUs;
        }
        EXPECT_EQ(collected.latest[i], chunk.back()) << "chunk " << i;
    }
}

struct SplitRow : NamedRow
{
    // Absolute, ascending byte offsets. For example, {2, 8} feeds bytes [0, 2), then [2, 8), then
    // the rest from byte 8.
    std::vector<int> cuts; // where the bytes of the telegrams are cut into chunks
};

class SplitTelegrams : public ReadingStreamTest, public ::testing::WithParamInterface<SplitRow>
{
};

TEST_P(SplitTelegrams, AreCompletedAcrossChunks)
{
    // Fed through receive() without opening a port. The middle telegram has no line feed, so its
    // end must be found without one.
    const QByteArray bytes =
        telegramBytes(40000) + telegramBytes(0x0D0A, false) + telegramBytes(39990);
    int from = 0;
    for (int cut : GetParam().cuts) {
        stream.receive(bytes.mid(from, cut - from));
        from = cut;
    }
    stream.receive(bytes.mid(from));
    EXPECT_EQ(countsOf(collected.all()), (std::vector<std::uint16_t>{40000, 0x0D0A, 39990}));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, SplitTelegrams,
    ::testing::Values(SplitRow{"Whole", {}}, SplitRow{"AfterTheStart", {1}},
                      SplitRow{"BetweenTheCountBytes", {2, 8}},
                      SplitRow{"BeforeTheCarriageReturn", {4, 10, 15}},
                      SplitRow{"ByteByByte", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
    rowName);

TEST_F(ReadingStreamTest, AHalfTelegramIsForgottenWhenTheLinkOpensAnew)
{
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    const QByteArray bytes = telegramBytes(40000);
    // Only the first three bytes arrive before the reopen. The tail that follows it must give no
    // telegram, and a whole telegram after that must still parse.
    stream.receive(bytes.left(3));
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    stream.receive(bytes.mid(3));
    EXPECT_TRUE(collected.chunks.empty());
    stream.receive(bytes);
    EXPECT_EQ(countsOf(collected.all()), (std::vector<std::uint16_t>{40000}));
}

// A consumer that spins an event loop (a message box) can bring the next poll in the middle of
// an emission: the consumers after it still get the chunk that was being handed out.
TEST_F(ReadingStreamTest, APollDuringAnEmissionChangesNotTheChunkBeingHandedOut)
{
    bool nested = false;
    QObject::connect(&stream, &ReadingStream::telegramsReceived, &context,
                     [&](const std::vector<Reading> &) {
                         // std::exchange returns the old value, so only the first emission feeds
                         // bytes; without it each nested emission would feed again, without end.
                         if (!std::exchange(nested, true))
                             stream.receive(telegramBytes(40100));
                     });
    std::vector<std::vector<std::uint16_t>> later;
    // Connected after the nested handler, so it sees the inner chunk first, then the outer one
    // unchanged.
    QObject::connect(&stream, &ReadingStream::telegramsReceived, &context,
                     [&](const std::vector<Reading> &t) { later.push_back(countsOf(t)); });

    stream.receive(telegramBytes(40000) + telegramBytes(40001));
    EXPECT_EQ(later, (std::vector<std::vector<std::uint16_t>>{{40100}, {40000, 40001}}));
    // readingChanged comes once per chunk, inner one first: 40100, then 40001, the outer chunk's
    // last.
    ASSERT_EQ(collected.latest.size(), 2u);
    EXPECT_EQ(collected.latest[0].count, 40100);
    EXPECT_EQ(collected.latest[1].count, 40001);
}

TEST_F(ReadingStreamTest, AnUnpluggedDeviceIsReopenedAndTelegramsFlowAgain)
{
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    ASSERT_TRUE(device.writeTelegram(40000));
    ASSERT_TRUE(waitForTelegrams(1));

    device.hangUp();
    ASSERT_TRUE(waitForReason(LinkReason::Lost));
    EXPECT_TRUE(stream.status().state.waitingForPort);
    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(waitForReason(LinkReason::Open, kReconnectWaitMs));
    // A poll on the reopened link is awaited before writing, so the telegram is read by the new
    // opening.
    ASSERT_TRUE(waitForNextPoll(stream.link(), kWaitMs));
    ASSERT_TRUE(device.writeTelegram(40013));
    ASSERT_TRUE(waitForTelegrams(2));
    EXPECT_EQ(countsOf(collected.all()), (std::vector<std::uint16_t>{40000, 40013}));

    std::vector<LinkReason> reasons;
    for (const LinkStatus &status : collected.statuses)
        reasons.push_back(status.reason);
    // Exactly three status changes: the reconnect emits no status between Lost and Open.
    EXPECT_EQ(reasons,
              (std::vector<LinkReason>{LinkReason::Open, LinkReason::Lost, LinkReason::Open}));
}

// The meter clock is told the adapter's latency timer at each opening, by the port it opened.
TEST_F(ReadingStreamTest, EachOpeningTellsTheMeterClockTheAdaptersLatency)
{
    SimulatedDevice uart;
    inventory.paths[kPort + 1] = uart.devicePath().toStdString();
    // Latencies are keyed by device path, in milliseconds: 16 gives adapterPeriodUs 16 * 1000 =
    // 16'000, and a path with no entry gives 0.
    inventory.latencies[device.devicePath().toStdString()] = 16;
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    EXPECT_EQ(stream.adapterPeriodUs(), 16'000);
    ASSERT_TRUE(stream.reopen(kPort + 1, kRate));
    EXPECT_EQ(stream.adapterPeriodUs(), 0);
    inventory.latencies[device.devicePath().toStdString()] = 2; // set anew, below any use
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    // A latency of 2 also gives 0.
    EXPECT_EQ(stream.adapterPeriodUs(), 0);
}

// The system may give a device that comes back another name; its port number then points there.
TEST_F(ReadingStreamTest, TheReconnectFollowsThePortNumberToTheDevicesNewPath)
{
    SimulatedDevice elsewhere;
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    device.hangUp();
    ASSERT_TRUE(waitForReason(LinkReason::Lost));
    // The path changes only after Lost, so the reconnect must look up the port number again
    // instead of reusing the old path.
    inventory.paths[kPort] = elsewhere.devicePath().toStdString();

    ASSERT_TRUE(waitForReason(LinkReason::Open, kReconnectWaitMs));
    EXPECT_EQ(stream.link().portName(), elsewhere.devicePath());
    ASSERT_TRUE(waitForNextPoll(stream.link(), kWaitMs));
    ASSERT_TRUE(elsewhere.writeTelegram(40026));
    ASSERT_TRUE(waitForTelegrams(1));
    EXPECT_EQ(countsOf(collected.all()), (std::vector<std::uint16_t>{40026}));
}

struct ReasonRow : NamedRow
{
    // The table shows that a closed link takes its reason from the OpenError unless the last flag
    // is set. With that flag, no error gives Lost and Busy gives Reconnecting.
    LinkState state;
    LinkReason reason;
};

class Reasons : public ::testing::TestWithParam<ReasonRow>
{
};

TEST_P(Reasons, SayWhyTheLinkIsAsItIs)
{
    EXPECT_EQ(linkReason(GetParam().state), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Stream, Reasons,
    ::testing::Values(
        ReasonRow{"Open", {true, 3, kRate, OpenError::None, false}, LinkReason::Open},
        ReasonRow{"ClosedOnPurpose", {false, 3, kRate, OpenError::None, false}, LinkReason::Closed},
        ReasonRow{"NoPortChosen", {false, 0, kRate, OpenError::NoPort, false}, LinkReason::NoPort},
        ReasonRow{"Missing", {false, 3, kRate, OpenError::NotFound, false}, LinkReason::Missing},
        ReasonRow{"Busy", {false, 3, kRate, OpenError::Busy, false}, LinkReason::Busy},
        ReasonRow{
            "NoAccess", {false, 3, kRate, OpenError::AccessDenied, false}, LinkReason::NoAccess},
        ReasonRow{"LineRefused",
                  {false, 3, kRate, OpenError::LineSettings, false},
                  LinkReason::LineSettings},
        ReasonRow{"OtherFailure", {false, 3, kRate, OpenError::Other, false}, LinkReason::Failed},
        ReasonRow{"VanishedAndAwaited", {false, 3, kRate, OpenError::None, true}, LinkReason::Lost},
        ReasonRow{"BackButNotReopenedYet",
                  {false, 3, kRate, OpenError::Busy, true},
                  LinkReason::Reconnecting}),
    rowName);

// A consumer that lives on a thread of its own, as a publisher would.
class ThreadedConsumer : public QObject
{
public:
    // Called on the consumer's thread through the queued connection. The && keeps the flag false
    // once any call arrives on another thread.
    void take(const std::vector<Reading> &telegrams)
    {
        const QMutexLocker lock(&m_mutex);
        m_onOwnThread = m_onOwnThread && QThread::currentThread() == thread();
        m_readings.insert(m_readings.end(), telegrams.begin(), telegrams.end());
    }
    std::vector<Reading> readings() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_readings;
    }
    bool ranOnItsOwnThread() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_onOwnThread;
    }

private:
    // Mutable so the const getters can lock it; the test thread reads while the consumer thread
    // writes.
    mutable QMutex m_mutex;
    std::vector<Reading> m_readings;
    bool m_onOwnThread = true;
};

TEST_F(ReadingStreamTest, AConsumerOnAnotherThreadGetsTheSameValues)
{
    constexpr int kTelegrams = 60;
    QThread thread;
    auto consumer = std::make_unique<ThreadedConsumer>();
    // Moved before the connection is made and the thread is started, so the queued calls run in
    // that thread's event loop.
    consumer->moveToThread(&thread);
    QObject::connect(
        &stream, &ReadingStream::telegramsReceived, consumer.get(),
        [c = consumer.get()](const std::vector<Reading> &t) { c->take(t); }, Qt::QueuedConnection);
    thread.start();

    ASSERT_TRUE(stream.reopen(kPort, kRate));
    QByteArray bytes;
    for (int i = 0; i < kTelegrams; ++i)
        bytes += telegramBytes(static_cast<std::uint16_t>(40000 + i));
    device.writeInPieces(bytes, 12, 20);
    ASSERT_TRUE(waitForTelegrams(kTelegrams));
    ASSERT_TRUE(waitUntil([&] { return consumer->readings().size() >= kTelegrams; }, kWaitMs));
    // The thread is stopped before the comparison, so no take() runs while readings are checked.
    thread.quit();
    thread.wait();

    // The same readings, in the same order and with the same times, as the direct handler
    // collected.
    EXPECT_EQ(consumer->readings(), collected.all());
    EXPECT_TRUE(consumer->ranOnItsOwnThread());
}

} // namespace

namespace {

// What real hardware does, played by the simulated device, against its own true send times.
struct HardwareRow : NamedRow
{
    // Passed to setCrystalPpm, setAdapterBurstMs and setLostByteEvery before the link opens.
    double crystalPpm = 0.0;
    int burstMs = 0;
    int lostByteEvery = 0;
};

class StreamOverHardware : public ::testing::TestWithParam<HardwareRow>
{
};

// One integer per non-empty line; an unreadable file gives an empty vector, and a line toLongLong
// cannot parse gives 0.
std::vector<std::int64_t> truthLines(const QString &path)
{
    QFile file(path);
    std::vector<std::int64_t> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toLongLong());
    return lines;
}

constexpr int kHardwareRunMs = 3000;
// Until the fit has many polls behind it, a time is as exact as a poll's: late by at most the
// poll interval and the adapter's hold, early by nothing but the clocks' reading. A loaded
// machine delays polls, not sends, so only the late side gets room.
constexpr std::int64_t kEarlyUs = 2'000;
// For a truth time of 1'000'000 µs, anything from 998'000 to 1'150'000 µs is accepted.
constexpr std::int64_t kLateUs = 150'000;

} // namespace

TEST_P(StreamOverHardware, DatesEveryTelegramNearItsTruthAndNeverBackwards)
{
    const HardwareRow &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString truthPath = dir.filePath(QStringLiteral("truth.txt"));
    FakeInventory inventory;
    SimulatedDevice device;
    inventory.paths[kPort] = device.devicePath().toStdString();
    // No setClock here, so times come from the stream's own clocks and are compared with the
    // device's truth.
    ReadingStream stream(inventory); // the system's clocks
    QObject context;
    std::vector<Reading> got;
    QObject::connect(
        &stream, &ReadingStream::telegramsReceived, &context,
        [&](const std::vector<Reading> &t) { got.insert(got.end(), t.begin(), t.end()); });

    device.setCrystalPpm(row.crystalPpm);
    device.setAdapterBurstMs(row.burstMs);
    device.setLostByteEvery(row.lostByteEvery);
    ASSERT_TRUE(stream.reopen(kPort, kRate));
    // Only what is sent after the link is open reaches the stream.
    ASSERT_TRUE(device.setTruthFile(truthPath));
    device.start();
    runFor(kHardwareRunMs);
    device.stop();
    // Gives the stream time to take in the last bytes before the truth file is closed and read.
    runFor(200);
    ASSERT_TRUE(device.setTruthFile(QString()));

    const std::vector<std::int64_t> truth = truthLines(truthPath);
    ASSERT_GT(got.size(), 100u);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i].timeUs, got[i - 1].timeUs) << i;
    EXPECT_FALSE(stream.datedByPolls());
    // Lost bytes break the one-to-one match with the truth, so this row checks only the ordering
    // and that stray bytes were counted.
    if (row.lostByteEvery > 0) {
        EXPECT_GT(stream.strayByteCount(), 0u);
        return;
    }
    // Without losses every telegram sent is received, in order.
    ASSERT_EQ(got.size(), truth.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_GE(got[i].timeUs, truth[i] - kEarlyUs) << i;
        EXPECT_LE(got[i].timeUs, truth[i] + kLateUs) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamOverHardware,
                         ::testing::Values(HardwareRow{"ExactCrystalAtOnce", 0.0, 0, 0},
                                           HardwareRow{"FastCrystalBurstAdapter", 20.0, 16, 0},
                                           HardwareRow{"SlowCrystalLostBytes", -20.0, 16, 7}),
                         rowName);
