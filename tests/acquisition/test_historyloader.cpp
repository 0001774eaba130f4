#include "acquisition/historyloader.h"
#include "history/folderrebuild.h"
#include "history/history.h"
#include "history/recordingreader.h"
#include "history/timeindex.h"
#include "measurement/recordingrows.h"
#include "tests/support/gzipped.h"
#include "tests/support/namedrow.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Outcome = RecordingRead::Outcome;

constexpr int kWaitMs = 10000;

// A loader and what it brought, waited for with a bound: a test of a reader that never ends
// must end all the same.
class LoaderUnderTest
{
public:
    LoaderUnderTest() : m_loader(std::make_unique<HistoryLoader>())
    {
        QObject::connect(m_loader.get(), &HistoryLoader::loaded, m_loader.get(),
                         [this](const LoadedHistory &loaded) { m_result = loaded; });
    }
    ~LoaderUnderTest()
    {
        if (m_result)
            return;
        // Still reading something without end: destroying the loader would wait for ever, so
        // it is left to the end of the process.
        m_loader->disconnect();
        (void)m_loader.release();
    }
    LoaderUnderTest(const LoaderUnderTest &) = delete;
    LoaderUnderTest &operator=(const LoaderUnderTest &) = delete;

    HistoryLoader &operator*() { return *m_loader; }
    HistoryLoader *operator->() { return m_loader.get(); }

    // The load's result once it ended within the wait. Each pipe given is then opened and closed
    // for writing, so a reader waiting for a writer there gets its end of file and the test ends.
    const LoadedHistory *waitForResult(const std::vector<std::filesystem::path> &pipes)
    {
        const bool ended = waitUntil([this] { return m_result.has_value(); }, kWaitMs);
        for (const auto &pipe : pipes) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        if (!ended)
            (void)waitUntil([this] { return m_result.has_value(); }, kWaitMs);
        return ended ? &*m_result : nullptr;
    }

private:
    std::unique_ptr<HistoryLoader> m_loader;
    std::optional<LoadedHistory> m_result;
};

std::int64_t todayMs()
{
    return QDateTime::currentMSecsSinceEpoch() / kDayMs * kDayMs;
}

void writeDay(const std::filesystem::path &folder, std::int64_t dayMs)
{
    std::ofstream(folder / dailyRecordingName(dayMs))
        << kRecordingHeader << recordingRow(dayMs + 60'000, 40000);
}

enum class Special { Pipe, ZeroDevice, LinkToZeroDevice, LargerThanAnyDay };

struct RefusedCase : NamedRow
{
    Special special;
    bool inFolder;    // as a folder's day file of today, beside a day file of yesterday
    bool asRecording; // that folder rebuilt as the recording's, not opened
    Outcome reason;
};

class RefusedFile : public ::testing::TestWithParam<RefusedCase>
{
};

// A pipe or a device is no recording and has no end: the load names it with the reason and
// ends, and what else the folder holds is read.
TEST_P(RefusedFile, IsNamedWithItsReasonAndTheLoadEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    const std::int64_t today = todayMs();
    const std::string name =
        GetParam().inFolder ? dailyRecordingName(today) : std::string("aufzeichnung.csv");
    std::filesystem::path path = folder / name;
    std::vector<std::filesystem::path> pipes;
    switch (GetParam().special) {
    case Special::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        pipes.push_back(path);
        break;
    case Special::ZeroDevice:
        path = "/dev/zero";
        break;
    case Special::LinkToZeroDevice:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    case Special::LargerThanAnyDay:
        std::ofstream(path) << kRecordingHeader;
        std::filesystem::resize_file(path, kMaxDayFileBytes + 1);
        break;
    }
    if (GetParam().inFolder)
        writeDay(folder, today - kDayMs);

    LoaderUnderTest loader;
    const QString opened = QString::fromStdString(GetParam().inFolder ? folder : path);
    if (GetParam().asRecording)
        loader->loadDays(opened, History::kDaysKept, QDateTime::currentMSecsSinceEpoch(),
                         std::numeric_limits<std::int64_t>::max());
    else
        loader->loadPath(opened);
    const LoadedHistory *loaded = loader.waitForResult(pipes);
    ASSERT_NE(loaded, nullptr) << "the load did not end";

    const SkippedFile expected{path.filename().string(), GetParam().reason, 0,
                               GetParam().reason == Outcome::TooLarge ? kMaxDayFileBytes : 0};
    EXPECT_EQ(loaded->report.skippedFiles, std::vector<SkippedFile>{expected});
    if (GetParam().inFolder) {
        EXPECT_EQ(loaded->report.filesRead,
                  std::vector<std::string>{dailyRecordingName(today - kDayMs)});
        EXPECT_FALSE(loaded->history->empty());
    } else {
        EXPECT_TRUE(loaded->report.filesRead.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    HistoryLoader, RefusedFile,
    ::testing::Values(
        RefusedCase{"APipe", Special::Pipe, false, false, Outcome::NotAFile},
        RefusedCase{"TheZeroDevice", Special::ZeroDevice, false, false, Outcome::NotAFile},
        RefusedCase{"ALinkToTheZeroDevice", Special::LinkToZeroDevice, false, false,
                    Outcome::NotAFile},
        RefusedCase{"AFolderWhoseDayFileIsAPipe", Special::Pipe, true, false, Outcome::NotAFile},
        RefusedCase{"AFolderWhoseDayFileLinksToTheZeroDevice", Special::LinkToZeroDevice, true,
                    false, Outcome::NotAFile},
        RefusedCase{"ARecordingFolderWhoseDayFileIsAPipe", Special::Pipe, true, true,
                    Outcome::NotAFile},
        RefusedCase{"ADayFileLargerThanADayCanBe", Special::LargerThanAnyDay, true, false,
                    Outcome::TooLarge}),
    rowName);

// One file is read up to the bound of a recording over days, not of a day.
TEST(HistoryLoader, AFileByItselfMayBeLargerThanADayButNotThanItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path path = dir.filePath(QStringLiteral("woche.csv")).toStdString();
    std::ofstream(path) << kRecordingHeader << recordingRow(todayMs(), 40000);
    // Zeros after the row: one line that is no row, cut off at the end.
    std::filesystem::resize_file(path, kMaxDayFileBytes + 1);
    {
        LoaderUnderTest loader;
        loader->loadPath(QString::fromStdString(path.string()));
        const LoadedHistory *loaded = loader.waitForResult({});
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->report.filesRead, std::vector<std::string>{"woche.csv"});
        EXPECT_EQ(loaded->report.rows, 1u);
    }
    std::filesystem::resize_file(path, kMaxRecordingFileBytes + 1);
    LoaderUnderTest loader;
    loader->loadPath(QString::fromStdString(path.string()));
    const LoadedHistory *loaded = loader.waitForResult({});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(
        loaded->report.skippedFiles,
        (std::vector<SkippedFile>{{"woche.csv", Outcome::TooLarge, 0, kMaxRecordingFileBytes}}));
}

// A day file dated after tomorrow hides no real day: the days are counted back from the newest
// one up to tomorrow, and the later files are named.
TEST(HistoryLoader, AFolderWithAFileDatedAfterTomorrowShowsItsRealDays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    const std::int64_t today = todayMs();
    for (const std::int64_t day :
         {today - kDayMs, today, today + kDayMs, today + 2 * kDayMs, today + 400 * kDayMs})
        writeDay(folder, day);

    LoaderUnderTest loader;
    loader->loadPath(dir.path());
    const LoadedHistory *loaded = loader.waitForResult({});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(
        loaded->report.filesRead,
        (std::vector<std::string>{dailyRecordingName(today - kDayMs), dailyRecordingName(today),
                                  dailyRecordingName(today + kDayMs)}));
    EXPECT_EQ(loaded->report.laterDays,
              (std::vector<std::string>{dailyRecordingName(today + 2 * kDayMs),
                                        dailyRecordingName(today + 400 * kDayMs)}));
    EXPECT_EQ(loaded->report.laterDayCount, 2u);
    EXPECT_EQ(loaded->report.rows, 3u);
}

// A compressed day opened by itself (--open, "Aufzeichnung öffnen…") reads as its .csv would,
// and a folder of compressed days counts them as days.
TEST(HistoryLoader, OpensCompressedDaysAsPlainOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    const std::int64_t today = todayMs();
    for (const std::int64_t day : {today - 2 * kDayMs, today - kDayMs})
        std::ofstream(folder / (dailyRecordingName(day) + ".gz"), std::ios::binary)
            << gzipped(std::string(kRecordingHeader) + recordingRow(day + 1000, 40000));
    {
        LoaderUnderTest loader;
        loader->loadPath(QString::fromStdString(
            (folder / (dailyRecordingName(today - kDayMs) + ".gz")).string()));
        const LoadedHistory *loaded = loader.waitForResult({});
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->source, LoadedHistory::Source::File);
        EXPECT_EQ(loaded->report.filesRead,
                  std::vector<std::string>{dailyRecordingName(today - kDayMs) + ".gz"});
        EXPECT_EQ(loaded->report.rows, 1u);
    }
    LoaderUnderTest loader;
    loader->loadPath(dir.path());
    const LoadedHistory *loaded = loader.waitForResult({});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->report.filesRead,
              (std::vector<std::string>{dailyRecordingName(today - 2 * kDayMs) + ".gz",
                                        dailyRecordingName(today - kDayMs) + ".gz"}));
    EXPECT_EQ(loaded->report.rows, 2u);
}

} // namespace
