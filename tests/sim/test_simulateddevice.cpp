/*
 * Exercises the simulated device from the reading side: LineReader opens the device path the way
 * any reader would, and parse splits what arrives into telegrams and stray bytes, so each test can
 * check framing, counts and line ends. The tests cover exact telegram bytes, raw line settings,
 * writes in pieces, hang-up and return at the same path, writes that never block, each generator
 * scenario, and the imitations of hardware: adapter bursts, lost bytes against a truth file, and
 * crystal error. The timed tests read on a second thread through readWhileRunning, while this
 * thread's event loop drives the device's timers. truthLines loads the send times that the device
 * writes, one per line.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "measurement/telegram.h"
#include "sim/frequencymodel.h"
#include "sim/simulateddevice.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"

namespace {

// This is only an upper bound: readUntil returns as soon as its predicate holds, so the full wait
// is spent only when a test fails.
constexpr int kWaitMs = 5000;
// One read takes at most this many bytes, so bytes that pile up beyond it show up as several
// reads. It is also the block size for the flood test.
constexpr int kReadChunk = 4096;
// parse steps over a telegram by one of these two sizes, depending on whether a line feed follows
// the carriage return.
constexpr qsizetype kTelegramSizeNoLf = kTelegramSize;
constexpr qsizetype kTelegramSizeWithLf = kTelegramSize + 1;
// The Burst row passes only if some single read returned more than this, meaning bytes piled up
// between the reader's polls.
constexpr int kMinBurstChunk = 128; // more than the link takes in one poll
constexpr int kRunMs = 1300;        // long enough for a burst and each kind of glitch
constexpr int kPieceGapMs = 100;
// The flood test stops after 1 MiB, that is 256 blocks of 4096, even if no write was refused. The
// test then fails instead of looping on.
constexpr int kFloodBytes = 1 << 20;
// Used to take the low byte of a count and to shift the high byte into place.
constexpr unsigned kByteMask = 0xFF;
constexpr unsigned kByteBits = 8;
constexpr quint16 kMinSaneCount = 39800; // 50.25 Hz
constexpr quint16 kMaxSaneCount = 40200; // 49.75 Hz

// The far end of the simulated line, opened as a plain file: what a reader of the device
// path gets, with the device's own line settings.
class LineReader
{
public:
    // The descriptor is non-blocking, so readWaiting returns at once when nothing is waiting. If
    // the open fails, m_fd stays -1 and isOpen reports false; every caller checks this before
    // reading.
    explicit LineReader(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {}
    ~LineReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted because the destructor closes the descriptor, and a copy would close it a
    // second time.
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // What is waiting now, after giving the pseudo-terminal up to waitMs to pass it on.
    QByteArray readWaiting(int waitMs = 0)
    {
        pollfd line{m_fd, POLLIN, 0};
        // With waitMs of 0 there is no poll: the read just takes whatever is already buffered.
        if (waitMs > 0)
            ::poll(&line, 1, waitMs);
        std::array<char, kReadChunk> buffer{};
        // The poll's result is ignored and the read decides. A return of zero or less, such as an
        // empty non-blocking line, gives an empty array, so callers simply append nothing.
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n <= 0)
            return {};
        // Kept for the Burst scenario, which judges the largest single read.
        m_largestRead = std::max<qsizetype>(m_largestRead, n);
        return QByteArray(buffer.data(), n);
    }

    // Reads while the event loop runs, until the predicate holds for what was read.
    template <typename Predicate> QByteArray readUntil(Predicate done, int timeoutMs = kWaitMs)
    {
        // qWaitFor runs the event loop between checks, which lets the device's timers send while
        // this reads. Everything read is returned even on timeout, and the Generator test relies
        // on this by passing a predicate that never holds.
        QByteArray all;
        (void)QTest::qWaitFor(
            [&] {
                all += readWaiting();
                return done(all);
            },
            timeoutMs);
        return all;
    }

    qsizetype largestRead() const { return m_largestRead; }

private:
    int m_fd = -1;
    qsizetype m_largestRead = 0;
};

struct Telegram
{
    quint16 count = 0;
    bool withLf = false;
};

// Finds the telegrams in a byte stream; bytes outside them are counted as stray, except a
// telegram the end of the run cut off.
struct Parsed
{
    std::vector<Telegram> telegrams;
    qsizetype strayBytes = 0;
};

// The scan goes byte by byte. A start byte with a complete telegram after it is checked for the
// end byte and the carriage return at fixed offsets. On a match it reads the count and skips the
// telegram plus an optional line feed; anything else counts as one stray byte.
Parsed parse(const QByteArray &bytes)
{
    Parsed parsed;
    qsizetype i = 0;
    while (i < bytes.size()) {
        // A start byte with too few bytes left ends the scan, so a telegram cut off by the end of
        // the run is not counted as stray.
        if (i + kTelegramSizeNoLf > bytes.size() && bytes[i] == kTelegramStart)
            break;
        // Framing uses fixed offsets, so count bytes that equal a carriage return or line feed
        // cannot break a telegram apart.
        const bool framed = i + kTelegramSizeNoLf <= bytes.size() && bytes[i] == kTelegramStart &&
                            bytes[i + 3] == kTelegramEnd && bytes[i + 4] == kCarriageReturn;
        if (!framed) {
            ++parsed.strayBytes;
            ++i;
            continue;
        }
        Telegram telegram;
        // The low byte comes first. For count 0x9C0A, the byte after the start is 0x0A and the
        // next one is 0x9C.
        telegram.count = static_cast<quint16>((static_cast<quint8>(bytes[i + 1])) |
                                              (static_cast<quint8>(bytes[i + 2]) << kByteBits));
        // The line feed is looked for only right after the carriage return. A telegram that ends
        // the data read so far gets withLf false.
        telegram.withLf =
            i + kTelegramSizeNoLf < bytes.size() && bytes[i + kTelegramSizeNoLf] == kLineFeed;
        parsed.telegrams.push_back(telegram);
        i += telegram.withLf ? kTelegramSizeWithLf : kTelegramSizeNoLf;
    }
    return parsed;
}

class SimulatedDeviceTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp skips the test body, so no test runs without the pseudo-terminal.
    void SetUp() override { ASSERT_TRUE(device.isPresent()); }

    SimulatedDevice device;
};

// --- telegrams -----------------------------------------------------------------------------

struct TelegramRow : NamedRow
{
    quint16 count;
    bool withLf;
    QByteArray bytes;
};

class TelegramBytes : public SimulatedDeviceTest, public ::testing::WithParamInterface<TelegramRow>
{
};

TEST_P(TelegramBytes, AreExactAndCrossTheLineUntranslated)
{
    // This checks the bytes the static builder makes, and then the same bytes after they cross the
    // pseudo-terminal.
    EXPECT_EQ(SimulatedDevice::telegram(GetParam().count, GetParam().withLf), GetParam().bytes);

    LineReader reader(device.devicePath());
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(device.writeTelegram(GetParam().count, GetParam().withLf));
    const QByteArray got = reader.readUntil(
        [&](const QByteArray &all) { return all.size() >= GetParam().bytes.size(); });
    EXPECT_EQ(got, GetParam().bytes);
}

// Several rows put a line-end byte into the count. If the line translated carriage returns or line
// feeds, the bytes read would differ from the bytes built.
INSTANTIATE_TEST_SUITE_P(
    SimulatedDevice, TelegramBytes,
    ::testing::Values(TelegramRow{"FiftyHertz", 40000, true, QByteArray::fromHex("41409c450d0a")},
                      TelegramRow{"WithoutLf", 40000, false, QByteArray::fromHex("41409c450d")},
                      TelegramRow{"LowByteLf", 0x9C0A, true, QByteArray::fromHex("410a9c450d0a")},
                      TelegramRow{"LowByteCr", 0x9C0D, true, QByteArray::fromHex("410d9c450d0a")},
                      TelegramRow{"BothBytesCrLf", 0x0A0D, true,
                                  QByteArray::fromHex("410d0a450d0a")},
                      TelegramRow{"Zero", 0, true, QByteArray::fromHex("410000450d0a")},
                      TelegramRow{"Largest", 0xFFFF, true, QByteArray::fromHex("41ffff450d0a")}),
    rowName);

TEST_F(SimulatedDeviceTest, LineIsRaw)
{
    termios tio{};
    ASSERT_EQ(::tcgetattr(device.masterHandle(), &tio), 0);
    // These are the flags that would rewrite or swallow bytes: carriage-return and newline
    // mapping, stripping the eighth bit, and software flow control. The lines below cover output
    // processing, line editing, echo and signal characters. CS8 keeps all eight data bits.
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0U);
    EXPECT_EQ(tio.c_oflag & OPOST, 0U);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(SimulatedDeviceTest, PiecesArriveOneAfterAnother)
{
    LineReader reader(device.devicePath());
    ASSERT_TRUE(reader.isOpen());
    const QByteArray telegram = SimulatedDevice::telegram(40000);
    device.writeInPieces(telegram, 2, kPieceGapMs);

    // Without the event loop only the first piece has gone out.
    EXPECT_EQ(reader.readWaiting(kPieceGapMs / 2), telegram.left(telegram.size() / 2));
    // readUntil runs the event loop, which lets the delayed second piece go out. It waits for half
    // the telegram's size more.
    const QByteArray rest =
        reader.readUntil([&](const QByteArray &all) { return all.size() >= telegram.size() / 2; });
    EXPECT_EQ(rest, telegram.mid(telegram.size() / 2));
}

// --- presence ------------------------------------------------------------------------------

TEST_F(SimulatedDeviceTest, HangsUpAndComesBackAtTheSamePath)
{
    // Expects exactly two signals: false at hang-up, then true on return.
    QSignalSpy presence(&device, &SimulatedDevice::presenceChanged);
    const QString path = device.devicePath();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), device.ptyName());

    // After hangUp the link is gone, the master handle is -1 and writes are refused.
    device.hangUp();
    EXPECT_FALSE(device.isPresent());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(device.masterHandle(), -1);
    EXPECT_FALSE(device.writeTelegram(40000));

    ASSERT_TRUE(device.comeBack());
    // comeBack reuses the path, and the link now points at the new pseudo-terminal's name.
    EXPECT_EQ(device.devicePath(), path);
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), device.ptyName());
    LineReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(device.writeTelegram(40000));
    // The wait is for the size with a line feed, and the comparison uses the default telegram, so
    // the default form carries the line feed.
    EXPECT_EQ(
        reader.readUntil([](const QByteArray &all) { return all.size() >= kTelegramSizeWithLf; }),
        SimulatedDevice::telegram(40000));

    ASSERT_EQ(presence.count(), 2);
    EXPECT_FALSE(presence.at(0).at(0).toBool());
    EXPECT_TRUE(presence.at(1).at(0).toBool());
}

TEST_F(SimulatedDeviceTest, DevicePathsAreUniquePerInstance)
{
    // Some versions of Qt Serial Port name the lock file after the file name alone.
    SimulatedDevice other;
    EXPECT_NE(QFileInfo(device.devicePath()).fileName(), QFileInfo(other.devicePath()).fileName());
}

TEST_F(SimulatedDeviceTest, NeverBlocksWhenNobodyReads)
{
    const QByteArray block(kReadChunk, 'x');
    bool dropped = false;
    // The loop stops at the first refused write. A write that blocked would hang here instead of
    // returning false.
    for (int sent = 0; sent < kFloodBytes && !dropped; sent += block.size())
        dropped = !device.writeBytes(block);
    EXPECT_TRUE(dropped);
}

// --- the generator -------------------------------------------------------------------------

struct ScenarioRow : NamedRow
{
    SimulatedDevice::Scenario scenario;
    // What the run must show, given the parsed stream and the largest single read.
    bool (*shows)(const Parsed &parsed, qsizetype largestRead);
};

class Generator : public SimulatedDeviceTest, public ::testing::WithParamInterface<ScenarioRow>
{
};

bool allSane(const Parsed &parsed)
{
    // This passes every telegram with a count in the sane band and a line feed. It is also true
    // for an empty list, which is why the test separately requires at least one telegram.
    return std::all_of(parsed.telegrams.begin(), parsed.telegrams.end(), [](const Telegram &t) {
        return t.count >= kMinSaneCount && t.count <= kMaxSaneCount && t.withLf;
    });
}

bool hasLowByte(const Parsed &parsed, char low)
{
    return std::any_of(parsed.telegrams.begin(), parsed.telegrams.end(), [low](const Telegram &t) {
        // The count must also be above the low bound, so the zero-count glitch, whose low byte is
        // zero, can never match here.
        return (t.count & kByteMask) == static_cast<quint8>(low) && t.count > kMinSaneCount;
    });
}

TEST_P(Generator, SendsTelegramsInItsScenario)
{
    LineReader reader(device.devicePath());
    ASSERT_TRUE(reader.isOpen());
    // The scenario is set before start.
    device.setScenario(GetParam().scenario);
    device.start();
    EXPECT_TRUE(device.isRunning());
    // The predicate never holds, so this reads for exactly kRunMs while events run.
    const QByteArray bytes = reader.readUntil([](const QByteArray &) { return false; }, kRunMs);
    device.stop();

    const Parsed parsed = parse(bytes);
    EXPECT_FALSE(parsed.telegrams.empty());
    EXPECT_TRUE(GetParam().shows(parsed, reader.largestRead()));
}

INSTANTIATE_TEST_SUITE_P(
    SimulatedDevice, Generator,
    ::testing::Values(ScenarioRow{"Normal", SimulatedDevice::Scenario::Normal,
                                  [](const Parsed &p, qsizetype) {
                                      // Even split into pieces, the stream must rejoin into whole,
                                      // sane telegrams with no stray bytes.
                                      return p.strayBytes == 0 && allSane(p);
                                  }},
                      ScenarioRow{"Split", SimulatedDevice::Scenario::Split,
                                  [](const Parsed &p, qsizetype) {
                                      return p.strayBytes == 0 && allSane(p);
                                  }},
                      ScenarioRow{
                          "Glitches", SimulatedDevice::Scenario::Glitches,
                          [](const Parsed &p, qsizetype) {
                              const auto zero = [](const Telegram &t) {
                                  return t.count == 0;
                              };
                              const auto noLf = [](const Telegram &t) {
                                  return !t.withLf;
                              };
                              // One run must show all four glitches: a line feed as low byte, a
                              // carriage return as low byte, a zero count, and a telegram without
                              // a line feed.
                              return hasLowByte(p, kLineFeed) && hasLowByte(p, kCarriageReturn) &&
                                     std::any_of(p.telegrams.begin(), p.telegrams.end(), zero) &&
                                     std::any_of(p.telegrams.begin(), p.telegrams.end(), noLf);
                          }},
                      ScenarioRow{"Garbage", SimulatedDevice::Scenario::Garbage,
                                  [](const Parsed &p, qsizetype) {
                                      return p.strayBytes > 0;
                                  }},
                      ScenarioRow{"Burst", SimulatedDevice::Scenario::Burst,
                                  [](const Parsed &p, qsizetype largestRead) {
                                      return largestRead > kMinBurstChunk && allSane(p);
                                  }}),
    rowName);

// --- what real hardware does ---------------------------------------------------------------

constexpr int kHardwareRunMs = 1500;
// Counts are read as device ticks at this rate. Count 40000 is 20000 µs, one period at 50 Hz.
constexpr double kTicksPerUs = 2.0;
constexpr double kPpm = 1e6;

// Reads the line on a thread of its own while the device runs on this one, noting when each
// read returned.
struct TimedRead
{
    std::chrono::steady_clock::time_point at;
    QByteArray bytes;
};

std::vector<TimedRead> readWhileRunning(const QString &path, int runMs)
{
    LineReader reader(path);
    if (!reader.isOpen())
        return {};
    std::vector<TimedRead> reads;
    std::atomic<bool> done{false};
    // The thread polls with a 100 ms timeout, so it sees done at least that often. Meanwhile qWait
    // on this thread lets the device's timers send. reads is used only by the thread until join,
    // and only by this thread afterwards.
    std::thread thread([&] {
        while (!done) {
            QByteArray bytes = reader.readWaiting(kPieceGapMs);
            if (!bytes.isEmpty())
                reads.push_back({std::chrono::steady_clock::now(), std::move(bytes)});
        }
    });
    QTest::qWait(runMs);
    done = true;
    thread.join();
    // What the last moment sent, which the thread may not have read yet.
    QByteArray rest = reader.readWaiting(kPieceGapMs / 10);
    if (!rest.isEmpty())
        reads.push_back({std::chrono::steady_clock::now(), std::move(rest)});
    return reads;
}

// Each trimmed line is parsed as an integer, and lines that don't parse are skipped. A file that
// won't open gives an empty list, which the callers' size assertions catch.
std::vector<qint64> truthLines(const QString &path)
{
    QFile file(path);
    std::vector<qint64> times;
    if (!file.open(QIODevice::ReadOnly))
        return times;
    while (!file.atEnd()) {
        bool ok = false;
        const qint64 time = file.readLine().trimmed().toLongLong(&ok);
        if (ok)
            times.push_back(time);
    }
    return times;
}

TEST_F(SimulatedDeviceTest, AdapterReleasesBytesInBursts)
{
    constexpr int kBurstMs = 60; // three telegrams' worth
    device.setAdapterBurstMs(kBurstMs);
    device.start();
    const std::vector<TimedRead> reads = readWhileRunning(device.devicePath(), kHardwareRunMs);
    device.stop();
    ASSERT_GT(reads.size(), 5U);
    // Without the adapter a read comes every 20 ms; behind it no two come closer than about
    // its period (the timer may be late once and on time the next).
    for (std::size_t i = 1; i < reads.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(reads[i].at - reads[i - 1].at);
        // Half the burst period is the floor, which allows one late timer followed by an on-time
        // one.
        EXPECT_GE(gap.count(), kBurstMs / 2) << "read " << i;
    }
    const auto most =
        std::max_element(reads.begin(), reads.end(), [](const TimedRead &a, const TimedRead &b) {
            return a.bytes.size() < b.bytes.size();
        });
    // The largest read must hold at least three telegrams, the amount the adapter holds back.
    EXPECT_GE(parse(most->bytes).telegrams.size(), 3U);
}

TEST_F(SimulatedDeviceTest, TruthFileHasALinePerTelegramAndLostBytesBreakSome)
{
    constexpr int kLoseEvery = 5;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("truth.txt"));
    ASSERT_TRUE(device.setTruthFile(path));
    device.setLostByteEvery(kLoseEvery);
    // The truth times are compared against this value, so the file's lines are wall-clock
    // microseconds since the epoch.
    const auto wallUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const qint64 before = wallUs();
    device.start();
    const std::vector<TimedRead> reads = readWhileRunning(device.devicePath(), kHardwareRunMs);
    device.stop();
    const qint64 after = wallUs();

    QByteArray bytes;
    for (const TimedRead &read : reads)
        bytes += read.bytes;
    const Parsed parsed = parse(bytes);
    const std::vector<qint64> truth = truthLines(path);
    ASSERT_GT(truth.size(), 20U);
    // Every fifth telegram arrives without a byte: no telegram, stray bytes.
    const std::size_t whole = truth.size() - truth.size() / kLoseEvery;
    EXPECT_NEAR(static_cast<double>(parsed.telegrams.size()), static_cast<double>(whole), 1.0);
    EXPECT_GT(parsed.strayBytes, 0);
    EXPECT_GE(truth.front(), before);
    EXPECT_LE(truth.back(), after);
    // One mains period apart: 20000 µs, within 100 µs.
    for (std::size_t i = 1; i < truth.size(); ++i) {
        // One mains period apart: 50 Hz within the model's limits.
        EXPECT_NEAR(static_cast<double>(truth[i] - truth[i - 1]), 20'000.0, 100.0) << i;
    }
}

struct CrystalRow : NamedRow
{
    double ppm;
};

class Crystal : public SimulatedDeviceTest, public ::testing::WithParamInterface<CrystalRow>
{
};

TEST_P(Crystal, ScalesTheCountsAgainstTheTrueTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("truth.txt"));
    ASSERT_TRUE(device.setTruthFile(path));
    device.setCrystalPpm(GetParam().ppm);
    device.start();
    const std::vector<TimedRead> reads = readWhileRunning(device.devicePath(), kHardwareRunMs);
    device.stop();
    QByteArray bytes;
    for (const TimedRead &read : reads)
        bytes += read.bytes;
    const std::vector<Telegram> telegrams = parse(bytes).telegrams;
    const std::vector<qint64> truth = truthLines(path);
    ASSERT_GT(telegrams.size(), 20U);
    ASSERT_EQ(telegrams.size(), truth.size());

    // Each count is the device's ticks since the send before. A device held up by a slow host
    // (an emulator) starts its schedule anew, so a gap far from its count is no period and is
    // left out of both sums.
    constexpr double kRestartUs = 1000.0;
    double ticks = 0.0;
    double trueUs = 0.0;
    for (std::size_t i = 1; i < telegrams.size(); ++i) {
        const auto gapUs = static_cast<double>(truth[i] - truth[i - 1]);
        // For example, count 40000 predicts a gap of 20000 µs. A true gap of 21500 µs is off by
        // more than 1000 µs, so it is skipped as a restart.
        if (std::abs(gapUs - telegrams[i].count / kTicksPerUs) > kRestartUs)
            continue;
        ticks += telegrams[i].count;
        trueUs += gapUs;
    }
    ASSERT_GT(trueUs, 0.0);
    // The measured ratio of tick time to true time, in parts per million. With 1,000,500 ticks
    // over 500,000 true µs, 500,250 / 500,000 - 1 = 0.0005, which gives 500 ppm.
    const double measuredPpm = (ticks / kTicksPerUs / trueUs - 1.0) * kPpm;
    EXPECT_NEAR(measuredPpm, GetParam().ppm, 20.0);
}

INSTANTIATE_TEST_SUITE_P(SimulatedDevice, Crystal,
                         ::testing::Values(CrystalRow{"Exact", 0.0},
                                           CrystalRow{"Fast500ppm", 500.0},
                                           CrystalRow{"Slow300ppm", -300.0}),
                         rowName);

class ScenarioName : public ::testing::TestWithParam<QString>
{
};

TEST_P(ScenarioName, RoundTripsWhateverTheCase)
{
    // Names are matched without regard to case: the upper-cased form must give the same scenario.
    // Each name must appear exactly once in scenarioNames.
    const auto scenario = SimulatedDevice::scenarioFromName(GetParam());
    ASSERT_TRUE(scenario.has_value());
    EXPECT_EQ(SimulatedDevice::scenarioFromName(GetParam().toUpper()), scenario);
    const QStringList names = SimulatedDevice::scenarioNames();
    EXPECT_EQ(names.count(GetParam()), 1);
}

// One test per listed name, each named after its scenario.
INSTANTIATE_TEST_SUITE_P(SimulatedDevice, ScenarioName,
                         ::testing::ValuesIn(SimulatedDevice::scenarioNames()),
                         [](const auto &info) { return info.param.toStdString(); });

TEST(SimulatedDeviceScenario, UnknownNameIsRefused)
{
    EXPECT_FALSE(SimulatedDevice::scenarioFromName(QStringLiteral("thunderstorm")).has_value());
    // The empty name is refused too.
    EXPECT_FALSE(SimulatedDevice::scenarioFromName(QString()).has_value());
}

} // namespace
