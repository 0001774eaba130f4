#include "history/recordingreader.h"
#include "history/recordingrowparser.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "tests/support/gzipped.h"
#include "tests/support/namedrow.h"
#include "tests/support/tempfolder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

using Outcome = RecordingRead::Outcome;

// 2026-12-16T14:03:07.412Z
constexpr std::int64_t kPollMs = 1'797'429'787'412;
constexpr std::int64_t kMidnightMs = 1'797'465'600'000; // 2026-12-17T00:00:00Z

ReadingSink into(std::vector<Reading> &taken)
{
    return [&taken](std::span<const Reading> readings) {
        taken.insert(taken.end(), readings.begin(), readings.end());
    };
}

// A row as the recorder writes it, without its line end.
std::string row(std::int64_t timeMs, std::uint16_t count)
{
    std::string text = recordingRow(timeMs, count);
    text.pop_back();
    return text;
}

std::string rows(const std::vector<Reading> &readings)
{
    std::string text;
    for (const Reading &reading : readings)
        text += recordingRow(reading.timeMs(), reading.count);
    return text;
}

const std::string kHeader(kRecordingHeader);

struct TimestampCase : NamedRow
{
    std::int64_t timeMs;
};

class UtcTimestamp : public ::testing::TestWithParam<TimestampCase>
{
};

// What the recorder writes reads back as the same millisecond, and the same microsecond; a
// time written with milliseconds reads as microseconds too.
TEST_P(UtcTimestamp, ReadsBackWhatIsWritten)
{
    const std::int64_t ms = GetParam().timeMs;
    EXPECT_EQ(parseUtcTimestamp(utcTimestamp(ms)), ms);
    EXPECT_EQ(parseUtcTimestampUs(utcTimestamp(ms)), ms * 1000);
    for (const std::int64_t us : {ms * 1000, ms * 1000 + 1, ms * 1000 + 999})
        EXPECT_EQ(parseUtcTimestampUs(utcTimestampUs(us)), us) << us;
    EXPECT_EQ(parseUtcTimestamp(utcTimestampUs(ms * 1000)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRows, UtcTimestamp,
    ::testing::Values(TimestampCase{"Epoch", 0}, TimestampCase{"LastOf1969", -1},
                      TimestampCase{"Poll", kPollMs},
                      TimestampCase{"LastOfTheYear", 1'798'761'599'999},  // 2026-12-31T23:59:59.999
                      TimestampCase{"LeapDay", 1'835'481'599'999},        // 2028-02-29T23:59:59.999
                      TimestampCase{"TurnOfTheCentury", 951'782'400'000}, // 2000-02-29T00:00:00.000
                      TimestampCase{"Year9999", 253'402'300'799'999}),
    rowName);

struct BadTimestampCase : NamedRow
{
    const char *text;
};

class BadUtcTimestamp : public ::testing::TestWithParam<BadTimestampCase>
{
};

TEST_P(BadUtcTimestamp, IsNoTime)
{
    EXPECT_EQ(parseUtcTimestamp(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRows, BadUtcTimestamp,
    ::testing::Values(BadTimestampCase{"Month13", "2026-13-16T14:03:07.412Z"},
                      BadTimestampCase{"NoLeapDay", "2026-02-29T14:03:07.412Z"},
                      BadTimestampCase{"Day32", "2026-12-32T14:03:07.412Z"},
                      BadTimestampCase{"Hour24", "2026-12-16T24:00:00.000Z"},
                      BadTimestampCase{"Minute60", "2026-12-16T14:60:07.412Z"},
                      BadTimestampCase{"Second60", "2026-12-16T14:03:60.412Z"},
                      BadTimestampCase{"BlankForT", "2026-12-16 14:03:07.412Z"},
                      BadTimestampCase{"NoZ", "2026-12-16T14:03:07.412"},
                      BadTimestampCase{"CommaForPoint", "2026-12-16T14:03:07,412Z"},
                      BadTimestampCase{"LetterInTheDate", "2026-1a-16T14:03:07.412Z"},
                      BadTimestampCase{"SignedYear", "+026-12-16T14:03:07.412Z"},
                      BadTimestampCase{"Offset", "2026-12-16T14:03:07.412+01:00"},
                      BadTimestampCase{"Empty", ""}),
    rowName);

struct RowCase : NamedRow
{
    std::string line;
    std::optional<Reading> reading;
};

class RecordingRow : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(RecordingRow, IsTheTelegramOrNothing)
{
    RecordingRowParser parser;
    Reading reading{-1, 1};
    const bool parsed = parser.parse(GetParam().line, reading);
    EXPECT_EQ(parsed, GetParam().reading.has_value());
    EXPECT_EQ(reading, GetParam().reading.value_or(Reading{-1, 1}));
}

const std::string kRow = row(kPollMs, 40013); // ",40013,49.983755"
constexpr std::int64_t kPollUs = kPollMs * 1000 + 412;
const std::string kTime = kRow.substr(0, 24);

INSTANTIATE_TEST_SUITE_P(
    RecordingRows, RecordingRow,
    ::testing::Values(
        RowCase{"AsWritten", kRow, Reading::fromMs(kPollMs, 40013)},
        RowCase{"WithMicroseconds", recordingRowUs(kPollUs + 345, 40013).substr(0, 43),
                Reading{kPollUs + 345, 40013}},
        RowCase{"MicrosecondsCutToFive",
                recordingRowUs(kPollUs + 345, 40013).substr(0, 25) + "Z,40013,49.983755",
                std::nullopt},
        RowCase{"MillisecondsWithALetter", kRow.substr(0, 21) + "4a5Z,40013,49.983755",
                std::nullopt},
        RowCase{"CountZero", row(kPollMs, 0), Reading::fromMs(kPollMs, 0)},
        RowCase{"LargestCount", row(kPollMs, 65535), Reading::fromMs(kPollMs, 65535)},
        RowCase{"SmallestCount", row(kPollMs, 1), Reading::fromMs(kPollMs, 1)},
        RowCase{"CountBeyond16Bits", kTime + ",65536,30.517578", std::nullopt},
        RowCase{"FrequencyNotOfTheCount", kTime + ",40013,50.000000", std::nullopt},
        RowCase{"CutInsideTheFrequency", kTime + ",40013,49.98375", std::nullopt},
        RowCase{"CutAtTheFrequency", kTime + ",40013,", std::nullopt},
        RowCase{"CutAfterTheCount", kTime + ",40013", std::nullopt},
        RowCase{"CutInsideTheCount", kTime + ",400", std::nullopt},
        RowCase{"CutInsideTheTime", kTime.substr(0, 20), std::nullopt},
        RowCase{"FieldMore", kRow + ",1", std::nullopt},
        RowCase{"SignedCount", kTime + ",+40013,49.983755", std::nullopt},
        RowCase{"BlankBeforeTheCount", kTime + ", 40013,49.983755", std::nullopt},
        RowCase{"BadTime", "2026-12-16T25:03:07.412Z,40013,49.983755", std::nullopt},
        RowCase{"ChartExportRow", kTime + ",49.983755", std::nullopt},
        RowCase{"Empty", "", std::nullopt}),
    rowName);

// The day a parser keeps from the row before is taken again only for the same date.
TEST(RecordingRowParser, FollowsTheDateFromRowToRow)
{
    RecordingRowParser parser;
    const std::vector<std::int64_t> times = {kMidnightMs - 1, kMidnightMs, kPollMs,
                                             kMidnightMs + 7};
    for (const std::int64_t timeMs : times) {
        Reading reading;
        ASSERT_TRUE(parser.parse(row(timeMs, 40000), reading));
        EXPECT_EQ(reading.timeMs(), timeMs);
        EXPECT_FALSE(parser.parse(
            utcTimestamp(timeMs).substr(0, 11) + "99:00:00.000Z,40000,50.000000", reading));
    }
}

struct TextCase : NamedRow
{
    std::string text;
    std::vector<Reading> taken; // what goes into the history, in order
    Outcome outcome = Outcome::Read;
    std::uint64_t skippedLines = 0;
    bool cutOff = false;
};

class RecordingText : public ::testing::TestWithParam<TextCase>
{
};

void expectRead(const RecordingRead &read, const TextCase &row)
{
    EXPECT_EQ(read.outcome, row.outcome);
    EXPECT_EQ(read.systemError, 0);
    EXPECT_EQ(read.rows, row.taken.size());
    EXPECT_EQ(read.skippedLines, row.skippedLines);
    EXPECT_EQ(read.cutOffLastLine, row.cutOff);
}

TEST_P(RecordingText, TakesEveryRowAndNamesTheRest)
{
    std::vector<Reading> taken;
    expectRead(readRecordingText(GetParam().text, into(taken)), GetParam());
    EXPECT_EQ(taken, GetParam().taken);
}

// A file arrives in blocks that end anywhere, inside a row, a line end or the header.
TEST_P(RecordingText, ReadsTheSameCutIntoPiecesAnywhere)
{
    const std::string &text = GetParam().text;
    constexpr std::size_t kCuts = 100;
    const std::size_t step = std::max<std::size_t>(1, text.size() / kCuts);
    for (std::size_t cut = 0; cut <= text.size(); cut += step) {
        SCOPED_TRACE(cut);
        std::vector<Reading> taken;
        RecordingReader reader(into(taken));
        reader.feed(std::string_view(text).substr(0, cut));
        reader.feed(std::string_view(text).substr(cut));
        expectRead(reader.finish(), GetParam());
        EXPECT_EQ(taken, GetParam().taken);
    }
    std::vector<Reading> taken;
    RecordingReader reader(into(taken));
    for (const char c : text)
        reader.feed(std::string_view(&c, 1));
    expectRead(reader.finish(), GetParam());
    EXPECT_EQ(taken, GetParam().taken);
}

const std::vector<Reading> kThree = {Reading::fromMs(kPollMs, 40013),
                                     Reading::fromMs(kPollMs + 20, 39990),
                                     Reading::fromMs(kPollMs + 40, 40100)};
const std::vector<Reading> kOverMidnight = {Reading::fromMs(kMidnightMs - 20, 40013),
                                            Reading::fromMs(kMidnightMs, 39990),
                                            Reading::fromMs(kMidnightMs + 20, 40100)};

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingText,
    ::testing::Values(
        TextCase{"Empty", "", {}}, TextCase{"HeaderOnly", kHeader, {}},
        TextCase{"Rows", kHeader + rows(kThree), kThree},
        TextCase{"RowsOverMidnight", kHeader + rows(kOverMidnight), kOverMidnight},
        // A recording begun before microseconds and continued after.
        TextCase{"MillisecondsThenMicroseconds",
                 kHeader + rows({kThree[0]}) + recordingRowUs(kPollUs + 30'000, 39990),
                 {kThree[0], Reading{kPollUs + 30'000, 39990}}},
        TextCase{"LastRowCutOff", kHeader + rows(kThree) + row(kPollMs + 60, 40000).substr(0, 30),
                 kThree, Outcome::Read, 0, true},
        TextCase{"RowCutAndContinuedAfterARestart",
                 kHeader + rows({kThree[0]}) + kRow.substr(0, 21) + "\n" +
                     rows({kThree[1], kThree[2]}),
                 kThree, Outcome::Read, 1},
        TextCase{"WindowsLineEnds",
                 kHeader.substr(0, kHeader.size() - 1) + "\r\n" + row(kPollMs, 40013) + "\r\n" +
                     row(kPollMs + 20, 39990) + "\r\n",
                 {kThree[0], kThree[1]}},
        TextCase{"LinesThatAreNoRows",
                 kHeader + "\n" + rows({kThree[0]}) + "Strom war weg\n" + kHeader +
                     rows({kThree[1]}) + kTime + ",40013,50.000000\n",
                 {kThree[0], kThree[1]},
                 Outcome::Read,
                 4},
        TextCase{"LineLongerThanAnyRow",
                 kHeader + std::string(5000, 'x') + "\n" + rows({kThree[0]}) +
                     std::string(300, '9'),
                 {kThree[0]},
                 Outcome::Read,
                 1,
                 true},
        TextCase{"HeaderCutOff", kHeader.substr(0, 12), {}, Outcome::Read, 0, true},
        TextCase{"ChartExportIsNoRecording",
                 std::string(kHistoryHeader) + historyRow(kPollMs, 49.98),
                 {},
                 Outcome::NotARecording},
        TextCase{"RowsWithoutHeader", rows(kThree), {}, Outcome::NotARecording},
        TextCase{"ForeignTextWithoutLineEnd",
                 std::string("PK\x03\x04 binary", 10),
                 {},
                 Outcome::NotARecording}),
    rowName);

// Larger than a block of the file reader, so rows are cut between its blocks.
TEST(RecordingFile, ReadsAFileLargerThanABlock)
{
    constexpr int kRows = 40'000;
    std::vector<Reading> readings;
    for (int i = 0; i < kRows; ++i)
        readings.push_back(
            Reading::fromMs(kPollMs + i * 20, static_cast<std::uint16_t>(39'900 + i % 200)));
    const std::string text = kHeader + rows(readings);
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    TempFolder folder;
    const auto path = folder.write("netzfrequenz-2026-12-16.csv", text);

    std::vector<Reading> taken;
    const RecordingRead read = readRecordingFile(path, into(taken));
    EXPECT_EQ(read.outcome, Outcome::Read);
    EXPECT_EQ(read.rows, static_cast<std::uint64_t>(kRows));
    EXPECT_EQ(read.skippedLines, 0u);
    EXPECT_FALSE(read.cutOffLastLine);
    EXPECT_EQ(taken, readings);
}

// A first line that can no longer become the header ends the reading without its line end:
// a file of one endless line (zeros, a copy of a device) would otherwise be read to its end.
TEST(RecordingReader, AFirstLineThatCannotBeTheHeaderEndsItBeforeItsLineEnd)
{
    const std::string tooLong = kHeader.substr(0, kHeader.size() - 1) + "\r,extra";
    for (const std::string &begun : {std::string(4096, '\0'), std::string("time_utc;"), tooLong}) {
        SCOPED_TRACE(begun.substr(0, 12));
        RecordingReader reader(ReadingSink{});
        reader.feed(begun);
        EXPECT_FALSE(reader.isRecording());
        EXPECT_EQ(reader.finish().outcome, Outcome::NotARecording);
    }
    RecordingReader reader(ReadingSink{});
    reader.feed(kHeader.substr(0, kHeader.size() - 1) + "\r");
    EXPECT_TRUE(reader.isRecording());
}

std::string rowsOf(int count)
{
    std::string text = kHeader;
    for (int i = 0; i < count; ++i)
        text += recordingRow(kPollMs + i * 20, 40000);
    return text;
}

// A file over the bound is refused by its size, before anything of it is read; a sparse file
// makes one past the real bound without filling the disk.
TEST(RecordingFile, AFileLargerThanTheBoundIsRefusedUnread)
{
    TempFolder folder;
    const auto day = folder.write("netzfrequenz-2026-12-16.csv", rowsOf(3));
    std::filesystem::resize_file(day, kMaxDayFileBytes + 1);
    std::vector<Reading> taken;
    RecordingRead read = readRecordingFile(day, into(taken));
    EXPECT_EQ(read.outcome, Outcome::TooLarge);
    EXPECT_EQ(read.limitBytes, kMaxDayFileBytes);
    EXPECT_EQ(read.rows, 0u);
    EXPECT_TRUE(taken.empty());

    const std::string text = rowsOf(100);
    const auto small = folder.write("klein.csv", text);
    read = readRecordingFile(small, into(taken), RecordingFileLimits{text.size() - 1});
    EXPECT_EQ(read.outcome, Outcome::TooLarge);
    EXPECT_EQ(read.limitBytes, text.size() - 1);
    EXPECT_TRUE(taken.empty());
    read = readRecordingFile(small, into(taken), RecordingFileLimits{text.size()});
    EXPECT_EQ(read.outcome, Outcome::Read);
    EXPECT_EQ(taken.size(), 100u);
}

// Reads the file, asking to stop as soon as the first rows come; `taken` counts what came.
RecordingRead readStoppedAtFirstRows(const std::filesystem::path &path, std::uint64_t &taken)
{
    std::atomic<bool> stop = false;
    return readRecordingFile(
        path,
        [&](std::span<const Reading> readings) {
            taken += readings.size();
            stop = true;
        },
        RecordingFileLimits{kMaxDayFileBytes, &stop});
}

// Asked to stop while it reads, the reader reads no further block: a loader that is destroyed
// (its window closed) waits no longer than for that block.
TEST(RecordingFile, StopsReadingWhenAsked)
{
    constexpr int kRows = 100'000; // some 4 MB, four blocks
    TempFolder folder;
    const auto path = folder.write("netzfrequenz-2026-12-16.csv", rowsOf(kRows));
    std::uint64_t taken = 0;
    const RecordingRead read = readStoppedAtFirstRows(path, taken);
    EXPECT_EQ(read.outcome, Outcome::Stopped);
    EXPECT_EQ(read.rows, taken);
    // The first block's rows, a quarter of the file.
    EXPECT_LT(taken, std::uint64_t{kRows} / 2);
}

// A compressed file stops within what one block unpacks to, though the whole file is one block.
TEST(RecordingFile, StopsUnpackingWhenAsked)
{
    constexpr int kRows = 100'000; // some 4 MB of text in a few hundred kilobytes
    TempFolder folder;
    const auto path = folder.write("netzfrequenz-2026-12-16.csv.gz", gzipped(rowsOf(kRows)));
    ASSERT_LT(std::filesystem::file_size(path), std::uintmax_t{1} << 20);
    std::uint64_t taken = 0;
    const RecordingRead read = readStoppedAtFirstRows(path, taken);
    EXPECT_EQ(read.outcome, Outcome::Stopped);
    EXPECT_EQ(read.rows, taken);
    EXPECT_LT(taken, std::uint64_t{kRows} / 2);
}

// A link to the file at target, or why there is none. The C++ library of mingw makes no links
// on Windows; Windows makes them without the link privilege only in developer mode, and
// wine 8 says it made one but makes none.
std::optional<std::string> linkFile(const std::filesystem::path &target,
                                    const std::filesystem::path &link)
{
#ifdef _WIN32
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return "no link made: Windows error " + std::to_string(::GetLastError());
    if (runsUnderWine() && ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::string("wine makes no links: its CreateSymbolicLinkW only says it did");
    return std::nullopt;
#else
    std::filesystem::create_symlink(target, link);
    return std::nullopt;
#endif
}

// A link to a recording is followed: a folder may link a day kept elsewhere.
TEST(RecordingFile, ALinkToARecordingIsRead)
{
    TempFolder folder;
    const auto target = folder.write("woanders.csv", rowsOf(3));
    const auto link = folder.path() / "netzfrequenz-2026-12-16.csv";
    if (const std::optional<std::string> why = linkFile(target, link))
        GTEST_SKIP() << *why;
    std::vector<Reading> taken;
    EXPECT_EQ(readRecordingFile(link, into(taken)).outcome, Outcome::Read);
    EXPECT_EQ(taken.size(), 3u);
}

struct UnreadableCase : NamedRow
{
    const char *fileName;
    bool asFolder;
    int systemError;
};

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase>
{
};

TEST_P(UnreadableFile, IsNamedWithTheSystemsReason)
{
    TempFolder folder;
    const std::filesystem::path path = folder.path() / GetParam().fileName;
    if (GetParam().asFolder)
        std::filesystem::create_directory(path);
    std::vector<Reading> taken;
    const RecordingRead read = readRecordingFile(path, into(taken));
    EXPECT_EQ(read.outcome, Outcome::Unreadable);
    EXPECT_EQ(read.systemError, GetParam().systemError);
    EXPECT_EQ(read.rows, 0u);
    EXPECT_TRUE(taken.empty());
}

INSTANTIATE_TEST_SUITE_P(Recording, UnreadableFile,
                         ::testing::Values(UnreadableCase{"Missing", "nicht-da.csv", false, ENOENT},
                                           UnreadableCase{"Folder", "ordner.csv", true, EISDIR}),
                         rowName);

// A compressed day as the recorder leaves it, and what may be found instead: read as the plain
// file is, or refused with the reason, the rows before a fault kept.
struct GzipCase : NamedRow
{
    std::string (*make)(const std::string &text); // the file from the day's text
    std::uint64_t maxBytes;
    Outcome outcome;
    bool allRows; // else some (those before the fault) or none
};

constexpr int kGzipRows = 40'000; // some 1.6 MB unpacked: more than a block

std::string gzipWhole(const std::string &text)
{
    return gzipped(text);
}

std::string gzipInTwoMembers(const std::string &text)
{
    const std::size_t half = text.size() / 2;
    return gzipped(text.substr(0, half)) + gzipped(text.substr(half));
}

std::string gzipCutShort(const std::string &text)
{
    const std::string packed = gzipped(text);
    return packed.substr(0, packed.size() * 3 / 4);
}

std::string gzipSpoilt(const std::string &text)
{
    std::string packed = gzipped(text);
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i)
        packed[i] = static_cast<char>(packed[i] ^ 0x5a);
    return packed;
}

std::string gzipWithGarbageAfter(const std::string &text)
{
    return gzipped(text) + "nicht gzip";
}

// A few kilobytes that unpack to many megabytes: after a valid header, one endless line.
std::string gzipBomb(const std::string &)
{
    return gzipped(kHeader + std::string(std::size_t{64} << 20, '0'));
}

std::string gzipOfNoRecording(const std::string &)
{
    return gzipped(std::string(kHistoryHeader) + "2026-12-16T14:03:07.412Z,50.000\n");
}

class GzipFile : public ::testing::TestWithParam<GzipCase>
{
};

TEST_P(GzipFile, IsReadAsItsTextOrRefusedWithTheReason)
{
    std::vector<Reading> readings;
    for (int i = 0; i < kGzipRows; ++i)
        readings.push_back(
            Reading::fromMs(kPollMs + i * 20, static_cast<std::uint16_t>(39'900 + i % 200)));
    const std::string text = kHeader + rows(readings);
    TempFolder folder;
    const auto path = folder.write("netzfrequenz-2026-12-16.csv.gz", GetParam().make(text));
    std::vector<Reading> taken;
    const RecordingRead read =
        readRecordingFile(path, into(taken), RecordingFileLimits{GetParam().maxBytes});
    EXPECT_EQ(read.outcome, GetParam().outcome);
    EXPECT_EQ(read.rows, taken.size());
    if (GetParam().allRows) {
        EXPECT_EQ(taken, readings);
        EXPECT_EQ(read.skippedLines, 0u);
    } else {
        EXPECT_LT(taken.size(), readings.size());
        // The rows taken are the day's first ones, none made up.
        EXPECT_TRUE(std::equal(taken.begin(), taken.end(), readings.begin()));
    }
    if (GetParam().outcome == Outcome::UnpacksTooLarge) {
        EXPECT_EQ(read.limitBytes, GetParam().maxBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recording, GzipFile,
    ::testing::Values(
        GzipCase{"Whole", gzipWhole, kMaxDayFileBytes, Outcome::Read, true},
        GzipCase{"InTwoMembers", gzipInTwoMembers, kMaxDayFileBytes, Outcome::Read, true},
        GzipCase{"CutShort", gzipCutShort, kMaxDayFileBytes, Outcome::Damaged, false},
        GzipCase{"Spoilt", gzipSpoilt, kMaxDayFileBytes, Outcome::Damaged, false},
        GzipCase{"GarbageAfterTheEnd", gzipWithGarbageAfter, kMaxDayFileBytes, Outcome::Damaged,
                 true},
        // The bound is on the text: the file itself is far below it.
        GzipCase{"UnpackingPastTheBound", gzipWhole, 1'000'000, Outcome::UnpacksTooLarge, false},
        GzipCase{"ABomb", gzipBomb, std::uint64_t{16} << 20, Outcome::UnpacksTooLarge, false},
        GzipCase{"NoRecording", gzipOfNoRecording, kMaxDayFileBytes, Outcome::NotARecording,
                 false}),
    rowName);

} // namespace
