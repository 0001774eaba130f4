#pragma once

#include "recordingrows.h"

#include "recordingreader.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class History;

// A recording into a folder writes one file each UTC day: netzfrequenz-2026-12-16.csv, named
// after kRecordingFileStem (recordingrows.h).
inline constexpr std::string_view kRecordingFileSuffix = ".csv";

// The name of the day's file for a time (its UTC day).
std::string dailyRecordingName(std::int64_t timeMs);

struct SkippedFile
{
    std::string name;
    RecordingRead::Outcome reason = RecordingRead::Outcome::NotARecording;
    int systemError = 0; // errno, for an unreadable file

    bool operator==(const SkippedFile &) const = default;
};

// What rebuilding the history from a folder found; the window words it.
struct RebuildReport
{
    std::vector<std::string> filesRead;   // in date order
    std::vector<std::string> missingDays; // the names of the day files that are not there
    std::vector<SkippedFile> skippedFiles;
    std::uint64_t rows = 0;
    std::uint64_t skippedLines = 0;
    int cutOffLines = 0;
};

// Reads the day files of the `days` UTC days up to and including the day of nowMs, oldest
// first, into the history. A file that cannot be read is skipped and named; one the system
// refused partway keeps the rows read before.
RebuildReport rebuildFromFolder(const std::filesystem::path &folder, int days, std::int64_t nowMs,
                                History &history);
