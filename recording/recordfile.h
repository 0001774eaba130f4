#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// A CSV file a recording appends to. Opening goes to its end: the header is written only into a
// new or empty file, and a file that does not end in a line end gets one first, so a row cut off
// by a crash never merges with the next. Failures keep the system's error number (errno).
class RecordFile
{
public:
    // Nothing, with the error number in `error`, when the file cannot be opened or prepared.
    static std::unique_ptr<RecordFile> open(const std::string &path, std::string_view header,
                                            int &error);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Into the file's own buffer; false with error() when a write to the system failed.
    bool append(std::string_view text);
    // Hands everything appended to the system.
    bool flush();
    // Flushes and waits until the system has it on the disk.
    bool sync();

    int error() const { return m_error; }

private:
    explicit RecordFile(std::FILE *file) : m_file(file) {}
    bool fail();

    std::FILE *m_file = nullptr;
    int m_error = 0;
};
