#include "history/recordingreader.h"

#include "measurement/reading.h"
#include "measurement/recordingrows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Readings go into the history a few thousand at a time.
constexpr std::size_t kReadingBatch = 4096;
// Longer than any row (about 45 bytes): no need to keep more of a line that is none.
constexpr std::size_t kLongestLine = 256;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

std::string_view withoutLineEnd(std::string_view line)
{
    // A file that went through a Windows text mode ends its lines in "\r\n".
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view headerLine()
{
    return kRecordingHeader.substr(0, kRecordingHeader.size() - 1);
}

// Whether a line begun so far can still be the header, with or without a "\r" before its end.
bool mayBeHeader(std::string_view begun)
{
    const std::string_view header = headerLine();
    if (begun.size() <= header.size())
        return header.starts_with(begun);
    return begun.size() == header.size() + 1 && begun.starts_with(header) && begun.back() == '\r';
}

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

#ifdef _WIN32
using FileStatus = struct _stat64;
int statusOf(const std::filesystem::path &path, FileStatus &status)
{
    return ::_wstat64(path.c_str(), &status);
}
int statusOf(int descriptor, FileStatus &status)
{
    return ::_fstat64(descriptor, &status);
}
int openDescriptor(const std::filesystem::path &path)
{
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
std::FILE *streamOf(int descriptor)
{
    return ::_fdopen(descriptor, "rb");
}
void closeDescriptor(int descriptor)
{
    ::_close(descriptor);
}
#else
using FileStatus = struct stat;
int statusOf(const std::filesystem::path &path, FileStatus &status)
{
    return ::stat(path.c_str(), &status);
}
int statusOf(int descriptor, FileStatus &status)
{
    return ::fstat(descriptor, &status);
}
// Not blocking, so a pipe that took the file's place after it was looked at cannot hold the
// open; a regular file reads the same either way.
int openDescriptor(const std::filesystem::path &path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
std::FILE *streamOf(int descriptor)
{
    return ::fdopen(descriptor, "rb");
}
void closeDescriptor(int descriptor)
{
    ::close(descriptor);
}
#endif

// What a file's status says about reading it; Read for a regular file.
RecordingRead::Outcome kindOf(const FileStatus &status, int &systemError)
{
    if ((status.st_mode & S_IFMT) == S_IFDIR) {
        systemError = EISDIR;
        return RecordingRead::Outcome::Unreadable;
    }
    if ((status.st_mode & S_IFMT) != S_IFREG)
        return RecordingRead::Outcome::NotAFile;
    return RecordingRead::Outcome::Read;
}

// The file opened for reading, or nothing and why not in read. A pipe or a device is not even
// opened: opening a pipe waits for a writer, and opening a serial port changes its lines.
std::unique_ptr<std::FILE, FileCloser> openRegularFile(const std::filesystem::path &path,
                                                       std::uint64_t maxBytes, RecordingRead &read)
{
    FileStatus status{};
    if (statusOf(path, status) != 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = errno;
        return nullptr;
    }
    read.outcome = kindOf(status, read.systemError);
    if (read.outcome != RecordingRead::Outcome::Read)
        return nullptr;
    const int descriptor = openDescriptor(path);
    if (descriptor < 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = errno;
        return nullptr;
    }
    // Looked at again on what was opened: the name may lead elsewhere by now.
    if (statusOf(descriptor, status) != 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = errno;
    } else {
        read.outcome = kindOf(status, read.systemError);
    }
    if (read.outcome == RecordingRead::Outcome::Read &&
        static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        read.outcome = RecordingRead::Outcome::TooLarge;
        read.limitBytes = maxBytes;
    }
    std::FILE *file = nullptr;
    if (read.outcome == RecordingRead::Outcome::Read && !(file = streamOf(descriptor))) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = errno;
    }
    if (!file)
        closeDescriptor(descriptor);
    return std::unique_ptr<std::FILE, FileCloser>(file);
}

} // namespace

RecordingReader::RecordingReader(ReadingSink sink) : m_sink(std::move(sink))
{
    m_readings.reserve(kReadingBatch);
}

RecordingReader::~RecordingReader() = default;

void RecordingReader::feed(std::string_view piece)
{
    while (!piece.empty() && isRecording()) {
        const auto *found =
            static_cast<const char *>(std::memchr(piece.data(), '\n', piece.size()));
        const std::size_t end =
            found ? static_cast<std::size_t>(found - piece.data()) : piece.size();
        if (!found || !m_partial.empty()) {
            // A line longer than any row stays one: its first part is all that is kept.
            const std::size_t room = kLongestLine - std::min(kLongestLine, m_partial.size());
            m_partial.append(piece.substr(0, std::min(room, end)));
            if (!found) {
                // A first line that cannot be the header shows the file is none without
                // waiting for its end, which a file of one long line reaches only at the end.
                if (m_state == State::Header && !mayBeHeader(m_partial))
                    m_state = State::Foreign;
                return;
            }
            takeLine(m_partial);
            m_partial.clear();
        } else {
            takeLine(piece.substr(0, end));
        }
        piece.remove_prefix(end + 1);
    }
}

RecordingRead RecordingReader::finish()
{
    if (m_state == State::Header && !m_partial.empty() && !mayBeHeader(m_partial))
        m_state = State::Foreign;
    if (m_state == State::Foreign)
        m_read.outcome = RecordingRead::Outcome::NotARecording;
    else if (!m_partial.empty())
        m_read.cutOffLastLine = true;
    m_partial.clear();
    flushReadings();
    return m_read;
}

void RecordingReader::takeLine(std::string_view line)
{
    line = withoutLineEnd(line);
    if (m_state == State::Header) {
        m_state = line == headerLine() ? State::Rows : State::Foreign;
        return;
    }
    Reading reading;
    if (!m_parser.parse(line, reading)) {
        ++m_read.skippedLines;
        return;
    }
    ++m_read.rows;
    m_readings.push_back(reading);
    if (m_readings.size() == kReadingBatch)
        flushReadings();
}

void RecordingReader::flushReadings()
{
    if (!m_readings.empty())
        m_sink(m_readings);
    m_readings.clear();
}

RecordingRead readRecordingText(std::string_view text, const ReadingSink &sink)
{
    RecordingReader reader(sink);
    reader.feed(text);
    return reader.finish();
}

RecordingRead readRecordingFile(const std::filesystem::path &path, const ReadingSink &sink,
                                const RecordingFileLimits &limits)
{
    RecordingRead read;
    const std::unique_ptr<std::FILE, FileCloser> file =
        openRegularFile(path, limits.maxBytes, read);
    if (!file)
        return read;
    RecordingReader reader(sink);
    std::vector<char> block(kBlockBytes);
    std::uint64_t total = 0;
    int error = 0;
    bool stopped = false;
    bool tooLarge = false;
    while (reader.isRecording()) {
        if (limits.stop && limits.stop->load()) {
            stopped = true;
            break;
        }
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got < block.size() && std::ferror(file.get()))
            error = errno;
        // A file that grew past the bound while it was read.
        total += got;
        if (total > limits.maxBytes) {
            tooLarge = true;
            break;
        }
        reader.feed(std::string_view(block.data(), got));
        if (got < block.size())
            break;
    }
    read = reader.finish();
    if (stopped) {
        read.outcome = RecordingRead::Outcome::Stopped;
    } else if (tooLarge) {
        read.outcome = RecordingRead::Outcome::TooLarge;
        read.limitBytes = limits.maxBytes;
    } else if (error != 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = error;
    }
    return read;
}
