#include "recording/recordfile.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Reading anywhere, writing always at the end.
std::FILE *openForAppending(const std::string &path)
{
#ifdef _WIN32
    // The path is UTF-8; the wide call takes every name Windows allows.
    return ::_wfopen(std::filesystem::path(std::u8string(path.begin(), path.end())).c_str(),
                     L"ab+");
#else
    return std::fopen(path.c_str(), "ab+");
#endif
}

// 64 bits even where long has 32 (Windows, 32-bit Linux), so a recording past 2 GiB is still
// known to be there.
#ifdef _WIN32
using FileOffset = __int64;
#else
using FileOffset = off_t;
static_assert(sizeof(FileOffset) >= 8, "needs _FILE_OFFSET_BITS=64");
#endif

int seekFile(std::FILE *file, FileOffset offset, int origin)
{
#ifdef _WIN32
    return ::_fseeki64(file, offset, origin);
#else
    return ::fseeko(file, offset, origin);
#endif
}

FileOffset tellFile(std::FILE *file)
{
#ifdef _WIN32
    return ::_ftelli64(file);
#else
    return ::ftello(file);
#endif
}

int syncToDisk(std::FILE *file)
{
#ifdef _WIN32
    return ::_commit(::_fileno(file));
#else
    return ::fsync(::fileno(file));
#endif
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::open(const std::string &path, std::string_view header,
                                             int &error)
{
    errno = 0;
    std::FILE *file = openForAppending(path);
    if (file == nullptr) {
        error = errno;
        return nullptr;
    }
    std::unique_ptr<RecordFile> record(new RecordFile(file));
    // What the file ends with decides what comes first.
    FileOffset size = 0;
    int last = '\n';
    if (seekFile(file, 0, SEEK_END) == 0 && (size = tellFile(file)) > 0 &&
        seekFile(file, -1, SEEK_END) == 0)
        last = std::fgetc(file);
    // Switching from reading to writing needs a seek in between.
    seekFile(file, 0, SEEK_END);
    const bool prepared = size <= 0 ? record->append(header) : last == '\n' || record->append("\n");
    // At once, so a file that cannot take a byte fails now, not a second into the recording.
    if (!prepared || !record->flush()) {
        error = record->error();
        return nullptr;
    }
    return record;
}

RecordFile::~RecordFile()
{
    std::fclose(m_file);
}

bool RecordFile::append(std::string_view text)
{
    errno = 0;
    return std::fwrite(text.data(), 1, text.size(), m_file) == text.size() || fail();
}

bool RecordFile::flush()
{
    errno = 0;
    return std::fflush(m_file) == 0 || fail();
}

bool RecordFile::sync()
{
    if (!flush())
        return false;
    errno = 0;
    // EINVAL: a pipe or a device, which has nothing to sync.
    return syncToDisk(m_file) == 0 || errno == EINVAL || fail();
}

bool RecordFile::fail()
{
    m_error = errno != 0 ? errno : EIO;
    return false;
}
