/*
 * Tests the compression and housekeeping of daily recording files on temporary folders.
 * compressDayFile turns one finished day into a gzip copy, checks it and removes the plain file;
 * the tests make each of its steps fail, spoil the copy or the day during the read-back, or stop
 * it early. DayArchive::tend then cleans up what a crash can leave, compresses older plain days
 * and applies keepDays, keepSpace removes the oldest compressed days while free space is short,
 * and the worker runs these passes on its own thread. The clock is fixed by kNowMs, so every day
 * name follows from kTodayMs.
 */
#include "history/folderrebuild.h"
#include "history/recordingreader.h"
#include "history/timeindex.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "recording/dayarchive.h"
#include "tests/support/gzipped.h"
#include "tests/support/namedrow.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 2026-12-16T14:03:07.412Z, on the day being recorded.
constexpr std::int64_t kNowMs = 1'797'429'787'412;
// Integer division drops the time of day, so this is the start of the UTC day that holds kNowMs.
constexpr std::int64_t kTodayMs = kNowMs / kDayMs * kDayMs;

// Builds a whole day file: the header, then one row every 20 ms from dayMs, with counts cycling
// through 200 values (i = 0 gives 39900, i = 199 gives 40099, i = 200 starts again at 39900) so
// the text repeats and compresses well.
std::string dayText(std::int64_t dayMs, int rows)
{
    std::string text(kRecordingHeader);
    for (int i = 0; i < rows; ++i)
        text += recordingRow(dayMs + i * 20, static_cast<std::uint16_t>(39'900 + i % 200));
    return text;
}

// Inflates a gzip file with zlib independently of the code under test, so the copy is judged by
// its bytes and not by the archive's own reader.
std::string unzipped(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string packed((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib stream.
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    std::string text;
    std::vector<char> out(1 << 16);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int result = Z_OK;
    // Each pass refills the 64 KiB buffer and appends only the bytes inflate produced; any result
    // other than Z_OK ends the loop.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(out.data(), out.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    // A file that stops short ends the loop without Z_STREAM_END, so a truncated copy fails here
    // instead of passing as a shorter day.
    EXPECT_EQ(result, Z_STREAM_END) << path;
    return text;
}

std::string plainName(std::int64_t dayMs)
{
    return dailyRecordingName(dayMs);
}

std::string gzName(std::int64_t dayMs)
{
    return dailyRecordingName(dayMs) + ".gz";
}

// Names only, not paths, so the expected sets can be built from the day names alone.
std::set<std::string> filesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// 60,000 rows at 20 ms span 20 minutes of one day.
TEST(CompressDayFile, WritesGzipThatUnpacksToTheDayAndThenRemovesThePlainFile)
{
    TempFolder folder;
    // Larger than a block, so the compression goes over several.
    const std::string text = dayText(kTodayMs - kDayMs, 60'000);
    const fs::path plain = folder.write(plainName(kTodayMs - kDayMs), text);
    const CompressedDay day = compressDayFile(plain);
    ASSERT_EQ(day.outcome, CompressedDay::Outcome::Compressed) << day.why;
    // The plain file must be gone and no temporary file may remain: the gzip copy is the only
    // entry.
    EXPECT_EQ(filesIn(folder.path()), std::set<std::string>{gzName(kTodayMs - kDayMs)});
    EXPECT_EQ(unzipped(folder.path() / gzName(kTodayMs - kDayMs)), text);
    EXPECT_EQ(day.plainBytes, text.size());
    EXPECT_EQ(day.compressedBytes, fs::file_size(folder.path() / gzName(kTodayMs - kDayMs)));
    // Requires the copy to be under a quarter of the plain size, which the repeating rows make
    // easy.
    EXPECT_LT(day.compressedBytes * 4, day.plainBytes);
}

// Each step that can fail leaves the plain file as it was and nothing else.
struct FailingStep : NamedRow
{
    // The folder gets a file inside it, so a single remove cannot clear it out of the way and the
    // step really fails.
    const char *inTheWay; // a folder by this name (a suffix of the day's name) blocks the step
};

class CompressionFailing : public ::testing::TestWithParam<FailingStep>
{
};

TEST_P(CompressionFailing, KeepsThePlainDayAndLeavesNothingBehind)
{
    TempFolder folder;
    const std::string text = dayText(kTodayMs - kDayMs, 100);
    const fs::path plain = folder.write(plainName(kTodayMs - kDayMs), text);
    // The blocker is named after the plain day plus the row's suffix, so it sits exactly where the
    // temporary file or the final name would go.
    const fs::path blocker = folder.path() / (plainName(kTodayMs - kDayMs) + GetParam().inTheWay);
    fs::create_directories(blocker / "inhalt");
    const CompressedDay day = compressDayFile(plain);
    EXPECT_EQ(day.outcome, CompressedDay::Outcome::Failed);
    EXPECT_FALSE(day.why.empty());
    // After the failure only the plain day and the blocker are left; no partial copy survives.
    EXPECT_EQ(filesIn(folder.path()),
              (std::set<std::string>{plainName(kTodayMs - kDayMs), blocker.filename().string()}));
    std::ifstream in(plain, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              text);
}

// ".gz.part" blocks the temporary file, ".gz" blocks the rename onto the final name.
INSTANTIATE_TEST_SUITE_P(Steps, CompressionFailing,
                         ::testing::Values(FailingStep{"TheTemporaryFile", ".gz.part"},
                                           FailingStep{"TheRename", ".gz"}),
                         rowName);

// The read-back finds a compressed file that is not the day, or a day that changed while it
// was compressed: the plain file stays, the compressed one goes.
struct Spoiling : NamedRow
{
    bool compressed; // else the plain file
    bool truncate;   // else one byte changed (the compressed) or a row added (the plain)
};

class ReadBack : public ::testing::TestWithParam<Spoiling>
{
};

// The third argument of compressDayFile runs after the copy is written and before it is read back,
// so the callback can spoil either file in that window.
TEST_P(ReadBack, RefusesACopyThatIsNotTheDay)
{
    TempFolder folder;
    const std::string text = dayText(kTodayMs - kDayMs, 5000);
    const fs::path plain = folder.write(plainName(kTodayMs - kDayMs), text);
    const fs::path packed = folder.path() / gzName(kTodayMs - kDayMs);
    std::string expected = text;
    const CompressedDay day = compressDayFile(plain, nullptr, [&] {
        const fs::path spoilt = GetParam().compressed ? packed : plain;
        if (GetParam().truncate) {
            // Cutting 10 bytes off the plain day is also expected to stay: the plain file is kept
            // as it is then, not restored.
            fs::resize_file(spoilt, fs::file_size(spoilt) - 10);
            if (!GetParam().compressed)
                expected.resize(expected.size() - 10);
        } else if (GetParam().compressed) {
            std::fstream file(spoilt, std::ios::in | std::ios::out | std::ios::binary);
            // One byte in the middle of the compressed file is overwritten, damaging the stream
            // while keeping its length.
            file.seekp(static_cast<std::streamoff>(fs::file_size(spoilt) / 2));
            file.put('\x55');
        } else {
            // An extra row appended to the plain day stands for a day that still grew while it was
            // compressed; the read-back no longer matches, and the plain file keeps the added row.
            const std::string row = recordingRow(kTodayMs - 1000, 40000);
            std::ofstream(spoilt, std::ios::binary | std::ios::app) << row;
            expected += row;
        }
    });
    EXPECT_EQ(day.outcome, CompressedDay::Outcome::Failed);
    EXPECT_FALSE(day.why.empty());
    // In every spoiled case the compressed copy is removed and only the plain day remains.
    EXPECT_EQ(filesIn(folder.path()), std::set<std::string>{plainName(kTodayMs - kDayMs)});
    std::ifstream in(plain, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              expected);
}

INSTANTIATE_TEST_SUITE_P(Verification, ReadBack,
                         ::testing::Values(Spoiling{"ACompressedByteChanged", true, false},
                                           Spoiling{"TheCompressedCutShort", true, true},
                                           Spoiling{"ARowAddedToTheDay", false, false},
                                           Spoiling{"TheDayCutShort", false, true}),
                         rowName);

TEST(CompressDayFile, StoppedRemovesWhatItBegan)
{
    TempFolder folder;
    const fs::path plain = folder.write(plainName(kTodayMs - kDayMs), dayText(kTodayMs, 100));
    // The stop flag is already set before the call, so compression ends at its first check and
    // must not leave a temporary or compressed file.
    const std::atomic<bool> stop = true;
    EXPECT_EQ(compressDayFile(plain, &stop).outcome, CompressedDay::Outcome::Stopped);
    EXPECT_EQ(filesIn(folder.path()), std::set<std::string>{plainName(kTodayMs - kDayMs)});
}

// What a crash can leave of yesterday, and what a pass at start makes of it: one whole copy.
struct Leftover : NamedRow
{
    bool plain;
    // Only these four values are acted on below; "other" is a complete gzip file whose rows differ
    // from the plain day.
    const char *compressed; // "" none, "same", "cut" (broken), "other" (whole, other rows)
    bool temporary;
    // An empty suffix means the plain file itself; an empty set means nothing of yesterday is
    // left.
    std::set<std::string> after; // suffixes of yesterday's name
};

class CrashLeftover : public ::testing::TestWithParam<Leftover>
{
};

TEST_P(CrashLeftover, LeavesOneWholeCopy)
{
    const Leftover &row = GetParam();
    TempFolder folder;
    const std::int64_t yesterday = kTodayMs - kDayMs;
    const std::string text = dayText(yesterday, 5000);
    // Ten rows that start a second later differ from text, so a copy of them cannot be mistaken
    // for yesterday.
    const std::string other = dayText(yesterday + 1000, 10);
    const std::string packed = gzipped(text);
    if (row.plain)
        folder.write(plainName(yesterday), text);
    const std::string compressed = row.compressed;
    if (compressed == "same")
        folder.write(gzName(yesterday), packed);
    else if (compressed == "cut")
        folder.write(gzName(yesterday), packed.substr(0, packed.size() / 2));
    else if (compressed == "other")
        folder.write(gzName(yesterday), gzipped(other));
    if (row.temporary)
        folder.write(gzName(yesterday) + ".part", packed.substr(0, packed.size() / 3));
    const std::string today = dayText(kTodayMs, 3);
    folder.write(plainName(kTodayMs), today);

    std::vector<std::string> log;
    ArchiveSettings settings;
    // minFreeBytes 0 keeps the disk margin from removing anything, so only the crash cleanup is
    // measured.
    settings.minFreeBytes = 0;
    DayArchive archive(folder.path(), settings,
                       [&log](const std::string &line) { log.push_back(line); });
    archive.tend(kTodayMs);

    std::set<std::string> expected{plainName(kTodayMs)};
    for (const std::string &suffix : row.after)
        expected.insert(plainName(yesterday) + suffix);
    EXPECT_EQ(filesIn(folder.path()), expected);
    if (expected.count(gzName(yesterday))) {
        // A kept "other" copy must still hold its own rows: the cleanup leaves a whole compressed
        // file of different rows next to the plain day rather than replacing it.
        EXPECT_EQ(unzipped(folder.path() / gzName(yesterday)),
                  compressed == "other" ? other : text);
    }
    // The day being recorded is never touched.
    std::ifstream in(folder.path() / plainName(kTodayMs), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              today);
}

// Traces: a broken copy is replaced by one made from the plain day; a lone valid copy stays; a
// whole copy of other rows is kept beside the plain day; a lone temporary file is removed.
INSTANTIATE_TEST_SUITE_P(
    Crash, CrashLeftover,
    ::testing::Values(Leftover{"APlainDay", true, "", false, {".gz"}},
                      Leftover{"DuringTheCompression", true, "", true, {".gz"}},
                      Leftover{"AfterTheRename", true, "same", false, {".gz"}},
                      Leftover{"ABrokenCompressedCopy", true, "cut", false, {".gz"}},
                      Leftover{"ACompressedDayOnly", false, "same", false, {".gz"}},
                      Leftover{"ACompressedDayOfOtherRows", true, "other", false, {"", ".gz"}},
                      Leftover{"OnlyATemporaryFile", false, "", true, {}}),
    rowName);

struct KeepCase : NamedRow
{
    int keepDays;
    // daysLeft counts today, so daysLeft 3 keeps today plain and the two days before it
    // compressed.
    std::size_t daysLeft; // of the five, today among them
};

class KeepDays : public ::testing::TestWithParam<KeepCase>
{
};

TEST_P(KeepDays, RemovesTheOlderDaysPlainOrCompressed)
{
    TempFolder folder;
    // Days at even distances are written plain and odd ones compressed, so the pass must remove
    // both kinds and compress the plain ones it keeps.
    for (int back = 0; back < 5; ++back) {
        const std::int64_t day = kTodayMs - back * kDayMs;
        if (back % 2 == 0)
            folder.write(plainName(day), dayText(day, 10));
        else
            folder.write(gzName(day), gzipped(dayText(day, 10)));
    }
    // A file that is no recording must survive the pass.
    folder.write("notizen.txt", "bleibt");
    ArchiveSettings settings;
    settings.keepDays = GetParam().keepDays;
    settings.minFreeBytes = 0;
    DayArchive archive(folder.path(), settings, [](const std::string &) {});
    archive.tend(kTodayMs);

    std::set<std::string> expected{"notizen.txt", plainName(kTodayMs)};
    // Expected: today stays plain and every kept older day ends up as .gz, including back 2 and 4,
    // which were plain.
    for (std::size_t back = 1; back < GetParam().daysLeft; ++back)
        expected.insert(gzName(kTodayMs - static_cast<std::int64_t>(back) * kDayMs));
    EXPECT_EQ(filesIn(folder.path()), expected);
}

// keepDays 0 keeps every day; 9 is more than the five present, so nothing is removed either.
INSTANTIATE_TEST_SUITE_P(Days, KeepDays,
                         ::testing::Values(KeepCase{"All", 0, 5}, KeepCase{"OnlyToday", 1, 1},
                                           KeepCase{"Three", 3, 3},
                                           KeepCase{"MoreThanThere", 9, 5}),
                         rowName);

// The free space is a count of compressed files here: enough once at most one is left.
TEST(DiskMargin, RemovesTheOldestCompressedDaysUntilThereIsRoomAndSaysSoOnceADay)
{
    TempFolder folder;
    for (int back = 1; back <= 4; ++back)
        folder.write(gzName(kTodayMs - back * kDayMs), gzipped(dayText(kTodayMs, 10)));
    // A day that could not be compressed is no compressed day: it stays.
    folder.write(plainName(kTodayMs - 9 * kDayMs) + ".part", "");
    folder.write(plainName(kTodayMs), dayText(kTodayMs, 10));
    // Counts only files ending in .gz, which is what the faked free space depends on.
    const auto compressedCount = [&folder] {
        std::uint64_t count = 0;
        for (const auto &entry : fs::directory_iterator(folder.path()))
            count += entry.path().extension() == ".gz" ? 1 : 0;
        return count;
    };
    // freeAbove is the number of .gz files at which the fake free space becomes enough; full makes
    // it short whatever is left.
    std::uint64_t freeAbove = 1;
    bool full = false;
    ArchiveSettings settings;
    settings.minFreeBytes = std::uint64_t{200} << 20;
    // Reports 1000 bytes while too many .gz files exist, else exactly minFreeBytes, so reaching
    // the limit itself must count as enough.
    settings.freeSpace = [&](const fs::path &) -> std::optional<std::uint64_t> {
        return full || compressedCount() > freeAbove ? 1000 : settings.minFreeBytes;
    };
    std::vector<std::string> log;
    DayArchive archive(folder.path(), settings,
                       [&log](const std::string &line) { log.push_back(line); });
    // Four compressed days with freeAbove 1: the three oldest go (back 4, 3, 2) and the one
    // nearest today stays, as does the .part file.
    archive.keepSpace(kTodayMs);
    EXPECT_EQ(filesIn(folder.path()),
              (std::set<std::string>{gzName(kTodayMs - kDayMs), plainName(kTodayMs),
                                     plainName(kTodayMs - 9 * kDayMs) + ".part"}));
    // Warnings are the log lines naming "min_free_mb" without "entfernt"; lines that have both are
    // the removal messages and are not counted.
    const auto lacks = [&log] {
        return std::count_if(log.begin(), log.end(), [](const std::string &line) {
            return line.find("min_free_mb") != std::string::npos &&
                   line.find("entfernt") == std::string::npos;
        });
    };
    EXPECT_EQ(lacks(), 1);
    EXPECT_EQ(log.size(), 4u) << "the lack and three removals";

    // Still short the same day: the last compressed day goes, said without a second warning;
    // then nothing is left to remove and the present day stays.
    freeAbove = 0;
    // freeAbove 0 takes the last .gz; the next pass, with full set, finds nothing it may remove,
    // and neither pass adds a warning on the same day.
    archive.keepSpace(kTodayMs);
    full = true;
    archive.keepSpace(kTodayMs);
    EXPECT_EQ(lacks(), 1);
    EXPECT_EQ(
        filesIn(folder.path()),
        (std::set<std::string>{plainName(kTodayMs), plainName(kTodayMs - 9 * kDayMs) + ".part"}));
    // A pass on the following day warns again, so the warning is given once per day while space
    // stays short.
    archive.keepSpace(kTodayMs + kDayMs);
    EXPECT_EQ(lacks(), 2);
}

// The worker: a pass at start and one at each new day, off the caller's thread.
TEST(DayArchiveWorker, CompressesAtStartAndWhenTheDayChanges)
{
    TempFolder folder;
    const std::int64_t yesterday = kTodayMs - kDayMs;
    folder.write(plainName(yesterday), dayText(yesterday, 100));
    folder.write(plainName(kTodayMs), dayText(kTodayMs, 100));
    ArchiveSettings settings;
    settings.minFreeBytes = 0;
    DayArchive archive(folder.path(), settings, [](const std::string &) {});
    // Polls the pass counter every 10 ms for up to 5 s and reports whether the wanted count was
    // reached.
    const auto waitForPasses = [&archive](std::uint64_t passes) {
        for (int i = 0; i < 500 && archive.passes() < passes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return archive.passes() >= passes;
    };
    // The first pass runs at start and compresses yesterday while today stays plain.
    archive.startWorker(kTodayMs);
    ASSERT_TRUE(waitForPasses(1));
    EXPECT_EQ(filesIn(folder.path()),
              (std::set<std::string>{gzName(yesterday), plainName(kTodayMs)}));
    // Moving to the next day makes the former present day finished, so the second pass compresses
    // it as well.
    archive.dayChanged(kTodayMs + kDayMs);
    ASSERT_TRUE(waitForPasses(2));
    EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{gzName(yesterday), gzName(kTodayMs)}));
}

} // namespace
