#pragma once

#include "history/recordingrowparser.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Reading;

// Where the rows of a recording go, a few thousand at a time, in the file's order: the history
// (History::add), an alarm detector.
using ReadingSink = std::function<void(std::span<const Reading>)>;

// What reading one recording brought.
struct RecordingRead
{
    enum class Outcome {
        Read,
        NotARecording,   // its first line is not the recording's header; nothing was taken
        Unreadable,      // the system refused it; systemError is errno
        NotAFile,        // a pipe, a device, a socket (or a link to one): never opened for reading
        TooLarge,        // more than limitBytes: not read, or up to there if it grew meanwhile
        UnpacksTooLarge, // gzip whose text runs past limitBytes: read up to there, then refused
        Damaged,         // gzip whose data is broken or ends early; the rows before stay taken
        Stopped,         // asked to stop while reading; what was taken before stays taken
    };

    Outcome outcome = Outcome::Read;
    int systemError = 0;
    std::uint64_t limitBytes = 0; // the bound a file too large is over
    std::uint64_t rows = 0;
    // Lines between the header and the end that are no row: a row cut off by a crash and
    // continued after a restart, something written by hand.
    std::uint64_t skippedLines = 0;
    // The text ended inside a line: the row being written when the recording stopped.
    bool cutOffLastLine = false;
};

// Reads a recording in pieces cut anywhere.
class RecordingReader
{
public:
    explicit RecordingReader(ReadingSink sink);
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    void feed(std::string_view piece);
    // The line left open is the cut-off last one.
    RecordingRead finish();
    // False once the header has shown it is none: feeding more is of no use.
    bool isRecording() const { return m_state != State::Foreign; }

private:
    enum class State { Header, Rows, Foreign };

    void takeLine(std::string_view line);
    void flushReadings();

    ReadingSink m_sink;
    RecordingRowParser m_parser;
    std::vector<Reading> m_readings;
    std::string m_partial; // the line the last piece ended inside
    State m_state = State::Header;
    RecordingRead m_read;
};

// A day at 60 Hz is 5.2 million rows of 41 bytes, some 213 MB (50 Hz: 177 MB); a file by a day's
// name larger than this is no day of a recording.
inline constexpr std::uint64_t kMaxDayFileBytes = std::uint64_t{512} << 20;
// A single recording can span days; 90 days (what the history keeps) at 60 Hz are some 19 GB.
inline constexpr std::uint64_t kMaxRecordingFileBytes = std::uint64_t{32} << 30;

struct RecordingFileLimits
{
    std::uint64_t maxBytes = kMaxDayFileBytes;
    // Looked at between blocks, so a reader asked to stop ends within a block.
    const std::atomic<bool> *stop = nullptr;
};

RecordingRead readRecordingText(std::string_view text, const ReadingSink &sink);
// A regular file only (a link to one is followed), in blocks of a megabyte, at most
// limits.maxBytes of it: a pipe, a device or a file without end would never finish. A file that
// begins as gzip does (netzfrequenz-2026-12-16.csv.gz) is unpacked as it is read, and at most
// limits.maxBytes of its text are taken too, so a small file that unpacks without end is refused.
RecordingRead readRecordingFile(const std::filesystem::path &path, const ReadingSink &sink,
                                const RecordingFileLimits &limits = {});
