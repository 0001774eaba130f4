/*
 * Tests Recorder, which turns chunks of readings into CSV rows in a single file or in one file per
 * UTC day inside a folder. The clock is injected through setClock and reads the fixture's now, so
 * tests move time by assigning it. The tests cover appending to existing files, the day switch and
 * splitting at midnight, times kept from going backwards, periodic flushing, open and write
 * failures reported as RecordingError through failed, counts of lost and refused rows, and
 * compression of the finished day through archive settings.
 */
#include "history/recordingreader.h"
#include "measurement/recordingrows.h"
#include "recording/recorder.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/namedrow.h"
#include "tests/support/waiting.h"
#include "tests/support/wine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// 2026-12-16T23:59:59.000Z, a second before a new UTC day.
constexpr std::int64_t kLateMs = 1'797'465'599'000;
constexpr std::int64_t kMsPerSecond = 1000;

QByteArray header()
{
    // Wraps the shared header text in a QByteArray so it can be compared with file contents.
    return QByteArray(kRecordingHeader.data(), static_cast<qsizetype>(kRecordingHeader.size()));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The ASSERTs only return from this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every row gets the same time fromMs, in microseconds, matching recordOneByOne, which stamps each
// telegram with the unchanged now.
std::string rows(std::int64_t fromMs, std::vector<std::uint16_t> counts)
{
    std::string text;
    for (std::uint16_t count : counts)
        text += recordingRowUs(fromMs * 1000, count);
    return text;
}

class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        recorder.setClock([this] { return now; });
    }

    // One telegram per chunk, so each row has the clock's time.
    void recordOneByOne(const std::vector<std::uint16_t> &counts)
    {
        for (std::uint16_t count : counts) {
            const std::uint16_t one[] = {count};
            recorder.record(readingsOfChunk(now, one));
        }
    }

    QTemporaryDir dir;
    Recorder recorder;
    // Ten seconds before the day ends, so tests that never set now stay within one UTC day.
    std::int64_t now = kLateMs - 10 * kMsPerSecond;
};

struct ExistingFileRow : NamedRow
{
    // A null QByteArray means no file is written beforehand, unlike an empty but non-null one,
    // which makes an empty file.
    QByteArray before;
    QByteArray written; // what recording puts in front of its rows
};

class ExistingFile : public RecorderTest, public ::testing::WithParamInterface<ExistingFileRow>
{
};

TEST_P(ExistingFile, IsAppendedToAfterWhatItHolds)
{
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    // isNull, not isEmpty, separates the new file row from the empty file row.
    if (!GetParam().before.isNull())
        write(path, GetParam().before);
    QSignalSpy changed(&recorder, &Recorder::fileChanged);
    ASSERT_TRUE(recorder.start(path));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.fileName(), QStringLiteral("record.csv"));
    // fileChanged is emitted once when recording starts.
    ASSERT_EQ(changed.count(), 1);

    recordOneByOne({40000, 40013});
    EXPECT_FALSE(recorder.stop().has_value());
    EXPECT_FALSE(recorder.isRecording());
    // fileName holds only the file's name, not its path, and is empty once stopped.
    EXPECT_TRUE(recorder.fileName().isEmpty());
    EXPECT_EQ(contents(path).toStdString(), GetParam().before.toStdString() +
                                                GetParam().written.toStdString() +
                                                rows(now, {40000, 40013}));
}

// A row in the file's own format, standing for what an earlier recording left.
constexpr char kOldRow[] = "2026-12-15T10:00:00.000Z,40000,50.000000";

INSTANTIATE_TEST_SUITE_P(
    Recorder, ExistingFile,
    ::testing::Values(ExistingFileRow{"NewFileGetsTheHeader", QByteArray(), header()},
                      ExistingFileRow{"EmptyFileGetsTheHeader", QByteArray(""), header()},
                      ExistingFileRow{"RowsStayAndNoSecondHeader",
                                      header() + QByteArray(kOldRow) + '\n', QByteArray("")},
                      // A row cut off by a crash is closed, so it never merges with the next.
                      ExistingFileRow{"MissingLineEndIsAddedFirst", header() + QByteArray(kOldRow),
                                      QByteArray("\n")}),
    rowName);

TEST_F(RecorderTest, FolderGetsANewFileEachUtcDay)
{
    now = kLateMs;
    QSignalSpy changed(&recorder, &Recorder::fileChanged);
    ASSERT_TRUE(recorder.start(dir.path()));
    // With a folder given, start picks the file named after the UTC day of the clock.
    EXPECT_EQ(recorder.fileName(), QStringLiteral("netzfrequenz-2026-12-16.csv"));
    recordOneByOne({40000});
    now = kLateMs + kMsPerSecond; // 00:00:00.000 of the next day
    // One second later is the next UTC day, so these two rows go to a new file and fileChanged
    // fires a second time.
    recordOneByOne({40013, 40026});
    EXPECT_EQ(recorder.fileName(), QStringLiteral("netzfrequenz-2026-12-17.csv"));
    EXPECT_FALSE(recorder.stop().has_value());

    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("netzfrequenz-2026-12-17.csv"));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("netzfrequenz-2026-12-16.csv"))).toStdString(),
              header().toStdString() + rows(kLateMs, {40000}));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("netzfrequenz-2026-12-17.csv"))).toStdString(),
              header().toStdString() + rows(kLateMs + kMsPerSecond, {40013, 40026}));
}

// The telegrams of a chunk that straddles midnight go to the day each one belongs to.
TEST_F(RecorderTest, ChunkAcrossMidnightIsSplitByDay)
{
    // readingsOfChunk spaces the telegrams so the last one lands at now; here the first lands 10
    // ms before midnight and the second 10 ms after.
    now = kLateMs + kMsPerSecond + 10; // the last telegram 10 ms into the new day
    ASSERT_TRUE(recorder.start(dir.path()));
    const std::uint16_t counts[] = {40000, 40000};
    recorder.record(readingsOfChunk(now, counts));
    ASSERT_FALSE(recorder.stop().has_value());
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("netzfrequenz-2026-12-16.csv"))).toStdString(),
              header().toStdString() + rows(kLateMs + kMsPerSecond - 10, {40000}));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("netzfrequenz-2026-12-17.csv"))).toStdString(),
              header().toStdString() + rows(kLateMs + kMsPerSecond + 10, {40000}));
}

TEST_F(RecorderTest, TimesNeverGoBackwards)
{
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    ASSERT_TRUE(recorder.start(path));
    recordOneByOne({40000});
    const std::int64_t first = now;
    now -= 5 * kMsPerSecond; // the system clock is set back
    // A row whose clock time is earlier than the last one gets the last time again instead.
    recordOneByOne({40013});
    ASSERT_FALSE(recorder.stop().has_value());
    EXPECT_EQ(contents(path).toStdString(), header().toStdString() + rows(first, {40000, 40013}));
}

TEST_F(RecorderTest, RowsReachTheFileWithinASecondWithoutStopping)
{
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    ASSERT_TRUE(recorder.start(path));
    recordOneByOne({40000, 40013});
    const std::string expected = header().toStdString() + rows(now, {40000, 40013});
    // Without stop or flush, the rows must be on disk within three flush intervals.
    EXPECT_TRUE(waitUntil([&] { return contents(path).toStdString() == expected; },
                          3 * Recorder::kFlushIntervalMs));
    EXPECT_TRUE(recorder.isRecording());
}

struct OpenFailureRow : NamedRow
{
    // A function, so a path can be made inside the fixture's temporary folder after the fixture
    // exists.
    QString (*path)(const QTemporaryDir &dir); // empty where this system has no such path
    int systemError;
    const char *whyNotHere = "";
};

class OpenFailure : public RecorderTest, public ::testing::WithParamInterface<OpenFailureRow>
{
};

TEST_P(OpenFailure, ReportsWhyAndDoesNotRecord)
{
    const QString path = GetParam().path(dir);
    if (path.isEmpty())
        GTEST_SKIP() << GetParam().whyNotHere;
    QSignalSpy failed(&recorder, &Recorder::failed);
    EXPECT_FALSE(recorder.start(path));
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_EQ(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<RecordingError>();
    EXPECT_EQ(error.step, RecordingError::Step::Open);
    EXPECT_EQ(error.path, path);
    EXPECT_EQ(error.systemError, GetParam().systemError);
}

// Root may write into any folder whose mode says otherwise, but sysfs makes no new files for
// anyone. A folder on Windows is closed to writing only by an access list of its own.
QString folderNotToWrite(const QTemporaryDir &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return QString();
#else
    // Without root, an owner-only read and enter mode on a new folder keeps files from being
    // created in it.
    if (::geteuid() != 0) {
        const QString folder = dir.filePath(QStringLiteral("readonly"));
        QDir().mkdir(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        return folder + QStringLiteral("/record.csv");
    }
    // As root, a file to create under /sys is used instead, where creating new files fails; no
    // path means the row is skipped.
    return QDir(QStringLiteral("/sys")).exists() ? QStringLiteral("/sys/tavelkorn-record.csv")
                                                 : QString();
#endif
}

// A recording kept that is marked read-only, as Windows marks files: refused to anyone there.
// Root on Linux writes it anyway, and so does wine run by root: it keeps the mark as the
// file's mode.
QString fileNotToWrite(const QTemporaryDir &dir)
{
#ifdef _WIN32
    if (runsUnderWine())
        return QString();
#else
    if (::geteuid() == 0)
        return QString();
#endif
    // The file already holds a header and is made readable only, so opening it for writing is
    // refused.
    const QString file = dir.filePath(QStringLiteral("kept.csv"));
    write(file, header());
    QFile::setPermissions(file,
                          QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    return file;
}

QString alwaysFull(const QTemporaryDir &)
{
#ifdef _WIN32
    return QString();
#else
    // Every write to /dev/full fails with ENOSPC, so the first header write already fails.
    return QStringLiteral("/dev/full");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, OpenFailure,
    ::testing::Values(OpenFailureRow{"MissingFolder",
                                     [](const QTemporaryDir &dir) {
                                         return dir.filePath(QStringLiteral("gone/record.csv"));
                                     },
                                     ENOENT},
                      OpenFailureRow{"FolderNotToWrite", folderNotToWrite, EACCES,
                                     "no folder here that this user may not write"},
                      OpenFailureRow{"ReadOnlyFile", fileNotToWrite, EACCES,
                                     "root writes read-only files, under wine too"},
                      // The first byte, the header, already finds the disk full.
                      OpenFailureRow{"DiskFull", alwaysFull, ENOSPC,
                                     "no device here that is always full"}),
    rowName);

TEST_F(RecorderTest, FailedWriteStopsAndKeepsTheRowsBefore)
{
    // Skips where the file size limit cannot be applied on this system.
    if (const char *why = FileSizeLimit::whyNotHeld())
        GTEST_SKIP() << why;
    constexpr int kManyRows = 200;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    ASSERT_TRUE(recorder.start(path));
    recordOneByOne({40000, 40013});
    recorder.flush();
    const std::string before = header().toStdString() + rows(now, {40000, 40013});
    // flush puts the first two rows on disk before the limit is set, so they are expected to
    // survive.
    ASSERT_EQ(contents(path).toStdString(), before);

    QSignalSpy failed(&recorder, &Recorder::failed);
    {
        // The limit allows only 100 bytes beyond what is written; 200 more rows exceed it. The
        // limit ends with this block, before the checks.
        const FileSizeLimit limit(std::filesystem::path(path.toStdU16String()),
                                  before.size() + 100);
        ASSERT_TRUE(limit.isSet()) << limit.reason();
        recordOneByOne(std::vector<std::uint16_t>(kManyRows, 40026));
        recorder.flush();
    }
    ASSERT_EQ(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<RecordingError>();
    EXPECT_EQ(error.step, RecordingError::Step::Write);
    EXPECT_EQ(error.systemError, FileSizeLimit::kSystemError);
    EXPECT_EQ(error.path, path);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(contents(path).toStdString().starts_with(before));
    // The rows in the buffer when the write failed never reached the system.
    EXPECT_EQ(recorder.flushedRows(), 2u);

    // Nothing more is written after the failure.
    const QByteArray after = contents(path);
    // After the failure the recorder no longer records, so a new row leaves the file as it was.
    recordOneByOne({40000});
    EXPECT_EQ(contents(path), after);
}

// What a failure lost the recorder counts itself: the rows in the buffer then, and those given
// until it records again; rows still buffered are not lost, nor those given after stop().
TEST_F(RecorderTest, CountsTheRowsAFailureLostUntilItRecordsAgain)
{
    if (const char *why = FileSizeLimit::whyNotHeld())
        GTEST_SKIP() << why;
    constexpr std::uint64_t kManyRows = 200;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    ASSERT_TRUE(recorder.start(path));
    recordOneByOne({40000, 40013});
    recorder.flush();
    {
        const FileSizeLimit limit(std::filesystem::path(path.toStdU16String()),
                                  static_cast<std::uint64_t>(contents(path).size()) + 100);
        ASSERT_TRUE(limit.isSet()) << limit.reason();
        recordOneByOne(std::vector<std::uint16_t>(kManyRows, 40026));
        recorder.flush();
    }
    ASSERT_FALSE(recorder.isRecording());
    // All 200 rows given while the limit held are counted as lost.
    EXPECT_EQ(recorder.lostRows(), kManyRows);
    recordOneByOne({40000, 40000, 40000});
    // While stopped by the failure, each row given is counted as lost too: 200 + 3.
    EXPECT_EQ(recorder.lostRows(), kManyRows + 3);

    ASSERT_TRUE(recorder.start(dir.filePath(QStringLiteral("again.csv"))));
    recordOneByOne({40013});
    // After start again the count no longer grows, even for rows not yet flushed.
    EXPECT_EQ(recorder.lostRows(), kManyRows + 3) << "buffered rows may still reach the system";
    recorder.flush();
    EXPECT_EQ(recorder.lostRows(), kManyRows + 3);
    ASSERT_FALSE(recorder.stop().has_value());
    recordOneByOne({40000});
    // Rows given after an explicit stop are not counted as lost.
    EXPECT_EQ(recorder.lostRows(), kManyRows + 3);
}

TEST_F(RecorderTest, StopWhileStoppedReportsNothing)
{
    // stop returns an empty optional when nothing was recording, so no error is reported.
    EXPECT_FALSE(recorder.stop().has_value());
    EXPECT_FALSE(recorder.isRecording());
}

constexpr std::int64_t kMsPerDay = 24 * 60 * 60 * kMsPerSecond;

// Files only, sorted by name, so listings compare as lists.
QStringList folderFiles(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}

// A row this host cannot have measured gets no file for its day, nor a place in today's.
struct FarRow : NamedRow
{
    // With absolute set this is the time in ms itself rather than an offset from now.
    std::int64_t fromNowMs; // or, with absolute, the time itself
    bool taken;
    bool absolute = false;
};

class FarRows : public RecorderTest, public ::testing::WithParamInterface<FarRow>
{
};

TEST_P(FarRows, AreRecordedOnlyWithinADayOfTheClock)
{
    const std::int64_t atMs =
        GetParam().absolute ? GetParam().fromNowMs : now + GetParam().fromNowMs;
    ASSERT_TRUE(recorder.start(dir.path()));
    const QString today = recorder.fileName();
    recorder.record(std::vector<Reading>{Reading::fromMs(atMs, 40000)});
    ASSERT_FALSE(recorder.stop().has_value());
    const QString day = Recorder::dailyFileName(atMs);
    if (GetParam().taken) {
        QStringList both{today, day};
        both.sort();
        EXPECT_EQ(folderFiles(dir), both);
        EXPECT_EQ(contents(dir.filePath(day)).toStdString(),
                  header().toStdString() + rows(atMs, {40000}));
        EXPECT_EQ(recorder.refusedRows(), 0u);
    } else {
        EXPECT_EQ(folderFiles(dir), QStringList{today});
        // A refused row leaves today's file with just the header that start wrote, and refusedRows
        // counts it.
        EXPECT_EQ(contents(dir.filePath(today)), header());
        EXPECT_EQ(recorder.refusedRows(), 1u);
    }
}

// The window is inclusive: one day exactly ahead or behind is recorded, one ms more is refused;
// the extreme times are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Recorder, FarRows,
    ::testing::Values(FarRow{"TheLastYearThereIs", 253'402'300'799'999, false, true},
                      FarRow{"TheFirstYearThereIs", -62'135'596'800'000, false, true},
                      FarRow{"ADayAhead", kMsPerDay, true},
                      FarRow{"JustBeyondADayAhead", kMsPerDay + 1, false},
                      FarRow{"ADayBehind", -kMsPerDay, true},
                      FarRow{"JustBeyondADayBehind", -kMsPerDay - 1, false}),
    rowName);

// Collects warnings from the message handler below; cleared before use because it is shared by
// every test.
QStringList warnings;

// Keeps only warnings; other message types are dropped.
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// Telegrams a day apart over years, as one message could bring them: the days near the clock
// only, and one line in the log, not one per row.
TEST_F(RecorderTest, RowsDaysApartMakeNoFileBeyondADayAndOneLogLine)
{
    constexpr int kDays = 1500;
    std::vector<Reading> chunk;
    // 3001 readings, one per day from 1500 days before now to 1500 after.
    for (int day = -kDays; day <= kDays; ++day)
        chunk.push_back(Reading::fromMs(now + day * kMsPerDay, 40000));
    ASSERT_TRUE(recorder.start(dir.path()));
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    // The same chunk is given twice so the test shows that the second time adds no second warning.
    recorder.record(chunk);
    recorder.record(chunk);
    qInstallMessageHandler(before);
    ASSERT_FALSE(recorder.stop().has_value());

    // Only the day before, today and the day after get files; their names sort in day order.
    EXPECT_EQ(folderFiles(dir),
              (QStringList{Recorder::dailyFileName(now - kMsPerDay), Recorder::dailyFileName(now),
                           Recorder::dailyFileName(now + kMsPerDay)}));
    // Each call refuses all but 3 of the 3001 rows: 2 × 2998 = 5996.
    EXPECT_EQ(recorder.refusedRows(), 2u * (chunk.size() - 3));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QLatin1String("Uhr"))) << warnings[0].toStdString();
}

// With archive settings, the day before is compressed once the recording has moved on to the
// next, off the recording's thread; the new day's file stays as it is.
TEST_F(RecorderTest, CompressesTheDayBeforeOnceTheNextBegins)
{
    ArchiveSettings settings;
    // minFreeBytes 0 keeps the space rule from removing anything, so only compression acts.
    settings.minFreeBytes = 0;
    recorder.setArchiveSettings(settings);
    now = kLateMs;
    ASSERT_TRUE(recorder.start(dir.path()));
    const std::vector<Reading> late = {Reading::fromMs(kLateMs, 40000),
                                       Reading::fromMs(kLateMs + 500, 40010)};
    recorder.record(late);
    const QString before = dir.filePath(Recorder::dailyFileName(kLateMs));
    const QString after = dir.filePath(Recorder::dailyFileName(kLateMs + 2 * kMsPerSecond));
    // Nothing finished yet: the day being written is left plain.
    QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(before));
    now = kLateMs + 2 * kMsPerSecond;
    // A row two seconds later falls in the next day and moves the recording on, which hands the
    // day before to compression.
    recorder.record(std::vector<Reading>{Reading::fromMs(now, 39990)});
    // Compression runs on another thread, so the test waits up to 5 s each for the copy to appear
    // and the plain file to go.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(before + QStringLiteral(".gz")); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(before); }, 5000));
    ASSERT_FALSE(recorder.stop().has_value());

    std::vector<Reading> taken;
    const RecordingRead read = readRecordingFile(
        (before + QStringLiteral(".gz")).toStdString(), [&taken](std::span<const Reading> rows) {
            taken.insert(taken.end(), rows.begin(), rows.end());
        });
    EXPECT_EQ(read.outcome, RecordingRead::Outcome::Read);
    // The compressed day read back holds exactly the two late readings.
    EXPECT_EQ(taken, late);
    // The new day's file keeps its plain header and the single row.
    EXPECT_EQ(contents(after), header() + QByteArray::fromStdString(rows(now, {39990})));
}

} // namespace
