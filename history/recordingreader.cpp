#include "history/recordingreader.h"

#include "measurement/reading.h"
#include "measurement/recordingrows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

std::FILE *openForReading(const std::filesystem::path &path)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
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
            if (!found)
                return;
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
    if (m_state == State::Header && !m_partial.empty() &&
        !headerLine().starts_with(withoutLineEnd(m_partial)))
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

RecordingRead readRecordingFile(const std::filesystem::path &path, const ReadingSink &sink)
{
    RecordingRead read;
    const std::unique_ptr<std::FILE, FileCloser> file(openForReading(path));
    if (!file) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = errno;
        return read;
    }
    RecordingReader reader(sink);
    std::vector<char> block(kBlockBytes);
    int error = 0;
    while (reader.isRecording()) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got < block.size() && std::ferror(file.get()))
            error = errno;
        reader.feed(std::string_view(block.data(), got));
        if (got < block.size())
            break;
    }
    read = reader.finish();
    if (error != 0) {
        read.outcome = RecordingRead::Outcome::Unreadable;
        read.systemError = error;
    }
    return read;
}
