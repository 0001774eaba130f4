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
#include <zlib.h>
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

// The first two bytes of every gzip member.
bool isGzip(std::string_view begin)
{
    return begin.size() >= 2 && static_cast<unsigned char>(begin[0]) == 0x1f &&
           static_cast<unsigned char>(begin[1]) == 0x8b;
}

// Unpacks gzip as it comes, member after member as zcat does, into pieces of at most a block.
class GzipStream
{
public:
    GzipStream()
    {
        // 16 + the largest window: gzip's wrapper only, not zlib's or raw deflate.
        m_ok = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK;
        m_out.resize(kBlockBytes);
    }
    ~GzipStream() { inflateEnd(&m_stream); }
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    // Each piece of text the input unpacks to goes to take; false when the data is broken or
    // take said no.
    template <typename Take> bool feed(std::string_view in, Take &&take)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        m_stream.avail_in = static_cast<uInt>(in.size());
        while (m_stream.avail_in > 0) {
            if (m_ended) {
                // Another member follows; anything else after the end is no gzip.
                if (!isGzip(std::string_view(reinterpret_cast<const char *>(m_stream.next_in),
                                             m_stream.avail_in)) &&
                    m_stream.avail_in >= 2)
                    return m_ok = false;
                if (inflateReset(&m_stream) != Z_OK)
                    return m_ok = false;
                m_ended = false;
            }
            m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_stream.avail_out = static_cast<uInt>(m_out.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return m_ok = false;
            const std::size_t got = m_out.size() - m_stream.avail_out;
            if (got > 0 && !take(std::string_view(m_out.data(), got)))
                return false;
            if (result == Z_STREAM_END)
                m_ended = true;
            else if (result == Z_BUF_ERROR && got == 0)
                break; // needs more input than there is
        }
        return true;
    }
    // Whether the data ended where a member ends.
    bool complete() const { return m_ok && m_ended; }

private:
    z_stream m_stream{};
    std::vector<char> m_out;
    bool m_ok = false;
    bool m_ended = false;
};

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
    std::unique_ptr<GzipStream> gzip;
    std::uint64_t total = 0;
    std::uint64_t unpacked = 0;
    int error = 0;
    bool stopped = false;
    bool tooLarge = false;
    bool unpacksTooLarge = false;
    bool damaged = false;
    // The text of a gzip file, bounded as a plain file is; a block unpacks to up to a thousand
    // times its size, so the stop is looked at here too.
    const auto takeText = [&](std::string_view text) {
        if (limits.stop && limits.stop->load()) {
            stopped = true;
            return false;
        }
        if (text.size() > limits.maxBytes - unpacked) {
            unpacksTooLarge = true;
            return false;
        }
        unpacked += text.size();
        reader.feed(text);
        return reader.isRecording();
    };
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
        const std::string_view piece(block.data(), got);
        if (!gzip && total == got && isGzip(piece))
            gzip = std::make_unique<GzipStream>();
        if (gzip) {
            if (!gzip->feed(piece, takeText)) {
                damaged = !unpacksTooLarge && !stopped && reader.isRecording();
                break;
            }
        } else {
            reader.feed(piece);
        }
        if (got < block.size()) {
            damaged = gzip && !gzip->complete() && error == 0;
            break;
        }
    }
    read = reader.finish();
    if (stopped) {
        read.outcome = RecordingRead::Outcome::Stopped;
    } else if (tooLarge || unpacksTooLarge) {
        read.outcome =
            tooLarge ? RecordingRead::Outcome::TooLarge : RecordingRead::Outcome::UnpacksTooLarge;
        read.limitBytes = limits.maxBytes;
    } else if (error != 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = error;
    } else if (damaged && read.outcome == RecordingRead::Outcome::Read) {
        read.outcome = RecordingRead::Outcome::Damaged;
    }
    return read;
}
