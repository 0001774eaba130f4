#pragma once

#include "measurement/recordingrows.h"

#include "history/recordingreader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class History;

// A recording into a folder writes one file each UTC day: netzfrequenz-2026-12-16.csv, named
// after kRecordingFileStem (recordingrows.h).
inline constexpr std::string_view kRecordingFileSuffix = ".csv";
// A finished day is compressed with gzip into netzfrequenz-2026-12-16.csv.gz.
inline constexpr std::string_view kCompressedSuffix = ".gz";

// The name of the day's file for a time (its UTC day).
std::string dailyRecordingName(std::int64_t timeMs);

struct SkippedFile
{
    std::string name;
    RecordingRead::Outcome reason = RecordingRead::Outcome::NotARecording;
    int systemError = 0;          // errno, for an unreadable file
    std::uint64_t limitBytes = 0; // for a file too large, the bound it is over

    bool operator==(const SkippedFile &) const = default;
};

// What rebuilding the history from a folder found; the window words it.
struct RebuildReport
{
    std::vector<std::string> filesRead;   // in date order
    std::vector<std::string> missingDays; // the names of the day files that are not there
    std::vector<SkippedFile> skippedFiles;
    // Day files named after a day later than the latest plausible one: left out, the first few
    // by name, and how many there were.
    std::vector<std::string> laterDays;
    std::uint64_t laterDayCount = 0;
    std::uint64_t rows = 0;
    std::uint64_t skippedLines = 0;
    int cutOffLines = 0;
};

// What a rebuild leaves out: the rows from beforeMs on, which a running stream adds itself,
// and everything once *stop is set, so a rebuild in the background ends soon when asked.
struct RebuildLimits
{
    std::int64_t beforeMs = std::numeric_limits<std::int64_t>::max();
    const std::atomic<bool> *stop = nullptr;
};

// Reads the day files of the `days` UTC days up to and including the day of nowMs, oldest
// first, into the history. A file that cannot be read is skipped and named; one the system
// refused partway keeps the rows read before. Each day file is read as readRecordingFile reads
// it, up to kMaxDayFileBytes (unpacked too). A day is its .csv file, or its .csv.gz when there is
// no .csv: a plain file beside its compressed one is the copy the compression has not yet
// removed, and the one known to be whole.
RebuildReport rebuildFromFolder(const std::filesystem::path &folder, int days, std::int64_t nowMs,
                                History &history, const RebuildLimits &limits = {});

// The first and last UTC day (its midnight) that a day file in the folder is named after, up to
// latestDayMs; nothing when none is there. The files named after a later day are not counted:
// one misdated file would hide the real days. Their names (the first few) and number go into
// the report when given.
struct RecordedDays
{
    std::int64_t firstDayMs = 0;
    std::int64_t lastDayMs = 0;

    bool operator==(const RecordedDays &) const = default;
};
std::optional<RecordedDays>
recordedDays(const std::filesystem::path &folder,
             std::int64_t latestDayMs = std::numeric_limits<std::int64_t>::max(),
             RebuildReport *report = nullptr);
// The day a file name names (netzfrequenz-2026-12-16.csv or .csv.gz), its midnight UTC.
std::optional<std::int64_t> dayOfRecordingName(std::string_view name);
