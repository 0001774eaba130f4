/*
 * Checks rebuilding a History from a folder of daily recording files. It covers which day files
 * are read, oldest first; which days are reported missing; which files are skipped and why; and
 * that the result aggregates like adding the same readings directly. The fixture lays out a
 * directory named like a day file, a chart export, a cut-off last line, a saved copy with a time
 * in its name, and a day after now. Other tests cover compressed days, a missing folder, a time
 * limit with a stop flag, and finding the span of days from file names alone.
 */
#include "history/folderrebuild.h"
#include "history/history.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "tests/support/gzipped.h"
#include "tests/support/namedrow.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Outcome = RecordingRead::Outcome;

// 2026-12-16T14:03:07.412Z: "now", on the last day of the folder.
constexpr std::int64_t kNowMs = 1'797'429'787'412;
constexpr std::int64_t kMarginMs = 60'000;

// Builds file text the way a recording writes it: the header, then one row per reading.
std::string rows(const std::vector<Reading> &readings)
{
    std::string text(kRecordingHeader);
    for (const Reading &reading : readings)
        text += recordingRow(reading.timeMs(), reading.count);
    return text;
}

// A folder as a recording leaves it, with what else may lie there:
//   12-12  a directory by the day's name
//   12-13  rows
//   12-14  missing
//   12-15  a chart export, no recording
//   12-16  rows, the last cut off; also a saved copy with a time in its name, not a day file
//   12-17  rows of a day still to come
class FolderRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A directory under a day file's name: reading it fails and is reported as Unreadable with
        // EISDIR.
        std::filesystem::create_directory(m_folder.path() / "netzfrequenz-2026-12-12.csv");
        m_folder.write("netzfrequenz-2026-12-13.csv", rows(m_thirteenth));
        // A file in the history format: it is reported as NotARecording rather than read.
        m_folder.write("netzfrequenz-2026-12-15.csv",
                       std::string(kHistoryHeader) + historyRow(kNowMs - kDayMs, 50.0));
        // The trailing partial row counts as one cut-off line, not as a skipped line.
        m_folder.write("netzfrequenz-2026-12-16.csv", rows(m_sixteenth) + "2026-12-16T14:0");
        // A time after the day in the name is not a day file, so this copy is neither read nor
        // skipped.
        m_folder.write("netzfrequenz-2026-12-16-140307.csv",
                       rows({Reading::fromMs(kNowMs, 39000)}));
        // A day after now lies outside the days asked for, so its file is not read.
        m_folder.write("netzfrequenz-2026-12-17.csv",
                       rows({Reading::fromMs(kNowMs + kDayMs, 39000)}));
    }

    TempFolder m_folder;
    const std::vector<Reading> m_thirteenth = {Reading::fromMs(kNowMs - 3 * kDayMs, 40010),
                                               Reading::fromMs(kNowMs - 3 * kDayMs + 20, 39990)};
    // The last row lies at kNowMs itself, which the limit test relies on to show that the limit
    // excludes it.
    const std::vector<Reading> m_sixteenth = {Reading::fromMs(kNowMs - 1000, 40020),
                                              Reading::fromMs(kNowMs, 39980)};
};

TEST_F(FolderRebuild, ReadsTheDayFilesOldestFirstAndNamesWhatIsMissingOrSkipped)
{
    History history;
    // Five days count back from now's day and include it, so the files read, missing and skipped
    // all fall within those five days.
    const RebuildReport report = rebuildFromFolder(m_folder.path(), 5, kNowMs, history);
    EXPECT_EQ(report.filesRead, (std::vector<std::string>{"netzfrequenz-2026-12-13.csv",
                                                          "netzfrequenz-2026-12-16.csv"}));
    EXPECT_EQ(report.missingDays, std::vector<std::string>{"netzfrequenz-2026-12-14.csv"});
    EXPECT_EQ(
        report.skippedFiles,
        (std::vector<SkippedFile>{{"netzfrequenz-2026-12-12.csv", Outcome::Unreadable, EISDIR},
                                  {"netzfrequenz-2026-12-15.csv", Outcome::NotARecording, 0}}));
    EXPECT_EQ(report.rows, m_thirteenth.size() + m_sixteenth.size());
    EXPECT_EQ(report.skippedLines, 0u);
    // The partial row is counted only here, and skippedLines stays 0.
    EXPECT_EQ(report.cutOffLines, 1);

    // The rows of both days, and not those of the copy or of the day to come.
    History expected;
    expected.add(m_thirteenth);
    expected.add(m_sixteenth);
    for (const Resolution resolution : {Resolution::Second, Resolution::Minute}) {
        const std::int64_t fromMs = kNowMs - 4 * kDayMs;
        // The range is wider than every file on both sides, so any extra or missing row would show
        // in the slots.
        const std::int64_t toMs = kNowMs + 2 * kDayMs;
        EXPECT_EQ(history.aggregates(resolution, fromMs, toMs).slots,
                  expected.aggregates(resolution, fromMs, toMs).slots);
    }
    EXPECT_EQ(history.keptToMs(Resolution::Second), expected.keptToMs(Resolution::Second));
}

struct DaysCase : NamedRow
{
    int days;
    std::vector<std::string> filesRead;
    std::size_t missing;
    std::size_t skipped;
};

class FolderDays : public FolderRebuild, public ::testing::WithParamInterface<DaysCase>
{
};

TEST_P(FolderDays, AreTheDaysUpToToday)
{
    History history;
    const RebuildReport report =
        rebuildFromFolder(m_folder.path(), GetParam().days, kNowMs, history);
    EXPECT_EQ(report.filesRead, GetParam().filesRead);
    EXPECT_EQ(report.missingDays.size(), GetParam().missing);
    EXPECT_EQ(report.skippedFiles.size(), GetParam().skipped);
    // History is empty exactly when no file was read.
    EXPECT_EQ(history.empty(), GetParam().filesRead.empty());
}

// Days count back and include today. Two days add yesterday's chart export as one skip. Seven days
// reach past the directory's day: three days are missing, namely the two before the directory and
// the day without a file, and two files are skipped.
INSTANTIATE_TEST_SUITE_P(
    Recording, FolderDays,
    ::testing::Values(
        DaysCase{"None", 0, {}, 0, 0}, DaysCase{"Today", 1, {"netzfrequenz-2026-12-16.csv"}, 0, 0},
        DaysCase{"YesterdayAndToday", 2, {"netzfrequenz-2026-12-16.csv"}, 0, 1},
        DaysCase{"AWeek", 7, {"netzfrequenz-2026-12-13.csv", "netzfrequenz-2026-12-16.csv"}, 3, 2}),
    rowName);

// Days compressed and days still plain, as a station's folder holds them: each read once, the
// plain file where both are there (the compression had not yet removed it).
TEST(FolderRebuildOfCompressedDays, ReadsCsvGzAsCsv)
{
    TempFolder folder;
    const std::vector<Reading> twelfth = {Reading::fromMs(kNowMs - 4 * kDayMs, 40010)};
    const std::vector<Reading> thirteenth = {Reading::fromMs(kNowMs - 3 * kDayMs, 39990)};
    const std::vector<Reading> fourteenth = {Reading::fromMs(kNowMs - 2 * kDayMs, 40005)};
    const std::vector<Reading> fifteenth = {Reading::fromMs(kNowMs - kDayMs, 40020)};
    const std::vector<Reading> sixteenth = {Reading::fromMs(kNowMs, 39980)};
    // The first 20 bytes of a gzip stream: the file is reported as Damaged, not as unreadable.
    folder.write("netzfrequenz-2026-12-12.csv.gz", gzipped(rows(twelfth)).substr(0, 20));
    folder.write("netzfrequenz-2026-12-13.csv.gz", gzipped(rows(thirteenth)));
    folder.write("netzfrequenz-2026-12-14.csv", rows(fourteenth));
    folder.write("netzfrequenz-2026-12-15.csv", rows(fifteenth));
    // A compressed copy beside the plain file of the same day, holding a different count. The
    // plain file is the one read, and reading both would break the row count.
    folder.write("netzfrequenz-2026-12-15.csv.gz", gzipped(rows({Reading::fromMs(kNowMs - kDayMs, 1)})));
    folder.write("netzfrequenz-2026-12-16.csv", rows(sixteenth));
    EXPECT_EQ(recordedDays(folder.path()),
              (RecordedDays{kNowMs / kDayMs * kDayMs - 4 * kDayMs, kNowMs / kDayMs * kDayMs}));

    History history;
    // Six days reach one day before the damaged file, so that day is the only one missing.
    const RebuildReport report = rebuildFromFolder(folder.path(), 6, kNowMs, history);
    EXPECT_EQ(report.filesRead, (std::vector<std::string>{
                                    "netzfrequenz-2026-12-13.csv.gz", "netzfrequenz-2026-12-14.csv",
                                    "netzfrequenz-2026-12-15.csv", "netzfrequenz-2026-12-16.csv"}));
    EXPECT_EQ(report.missingDays, std::vector<std::string>{"netzfrequenz-2026-12-11.csv"});
    EXPECT_EQ(report.skippedFiles,
              (std::vector<SkippedFile>{{"netzfrequenz-2026-12-12.csv.gz", Outcome::Damaged, 0}}));
    EXPECT_EQ(report.rows, 4u);
    History expected;
    for (const auto *day : {&thirteenth, &fourteenth, &fifteenth, &sixteenth})
        expected.add(*day);
    const std::int64_t fromMs = kNowMs - 6 * kDayMs;
    EXPECT_EQ(history.aggregates(Resolution::Second, fromMs, kNowMs + kDayMs).slots,
              expected.aggregates(Resolution::Second, fromMs, kNowMs + kDayMs).slots);
}

TEST(FolderRebuildOfNothing, NamesEveryDayMissing)
{
    TempFolder folder;
    History history;
    // A folder that does not exist is neither read nor skipped; each day asked for is simply
    // reported missing.
    const RebuildReport report = rebuildFromFolder(folder.path() / "nicht-da", 2, kNowMs, history);
    EXPECT_TRUE(report.filesRead.empty());
    EXPECT_EQ(report.missingDays, (std::vector<std::string>{"netzfrequenz-2026-12-15.csv",
                                                            "netzfrequenz-2026-12-16.csv"}));
    EXPECT_TRUE(history.empty());
}

// What a running stream adds itself is left out, and a rebuild asked to stop takes nothing more.
TEST_F(FolderRebuild, LeavesOutTheRowsFromTheLimitOnAndStopsWhenAsked)
{
    History history;
    // The limit leaves out rows from kNowMs on, so only the earlier of the two rows on now's day
    // is taken.
    rebuildFromFolder(m_folder.path(), 5, kNowMs, history, RebuildLimits{kNowMs, nullptr});
    History expected;
    expected.add(m_thirteenth);
    expected.add(m_sixteenth.front());
    const std::int64_t fromMs = kNowMs - 4 * kDayMs;
    EXPECT_EQ(history.aggregates(Resolution::Minute, fromMs, kNowMs + kDayMs).slots,
              expected.aggregates(Resolution::Minute, fromMs, kNowMs + kDayMs).slots);

    // The stop flag is already set when the rebuild begins, so not a single file is read.
    const std::atomic<bool> stop = true;
    History stopped;
    const RebuildReport report =
        rebuildFromFolder(m_folder.path(), 5, kNowMs, stopped, RebuildLimits{.stop = &stop});
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(report.filesRead.empty());
}

TEST_F(FolderRebuild, KnowsTheFirstAndLastDayByTheFilesNames)
{
    EXPECT_EQ(recordedDays(m_folder.path()),
              (RecordedDays{kNowMs - kNowMs % kDayMs - 4 * kDayMs, kNowMs - kNowMs % kDayMs + kDayMs}));
    TempFolder empty;
    empty.write("netzfrequenz-2026-12-16-140307.csv", "");
    empty.write("netzfrequenz-2026-13-01.csv", "");
    empty.write("messung-2026-12-16.csv", "");
    // A time after the day, a thirteenth month or another prefix give no day, so that folder has
    // none.
    EXPECT_FALSE(recordedDays(empty.path()).has_value());
    EXPECT_FALSE(recordedDays(empty.path() / "nicht-da").has_value());
    EXPECT_EQ(dayOfRecordingName("netzfrequenz-2026-12-16.csv"), kNowMs - kNowMs % kDayMs);
    // A day file may carry .gz after .csv, but .gz alone or any further suffix is not a day file.
    EXPECT_EQ(dayOfRecordingName("netzfrequenz-2026-12-16.csv.gz"), kNowMs - kNowMs % kDayMs);
    EXPECT_FALSE(dayOfRecordingName("netzfrequenz-2026-12-16.gz").has_value());
    EXPECT_FALSE(dayOfRecordingName("netzfrequenz-2026-12-16.csv.gz.part").has_value());
}

} // namespace
