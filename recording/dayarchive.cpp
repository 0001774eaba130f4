/*
 * Gzips the finished daily files of a recording folder and prunes the folder by age and free
 * space. compressDayFile writes to a temporary name, syncs, renames and reads the result back,
 * comparing length and CRC-32 through Digest; only then does it drop the plain file. A DayArchive
 * runs its passes on its own worker: tend on each day change, keepSpace on every timed wakeup.
 * tend scans the folder into a map of each day's files and settles, compresses or removes each day
 * before the current one. m_stop is shared by the destructor, the worker and each compression.
 */
#include "recording/dayarchive.h"

#include "history/folderrebuild.h"
#include "history/timeindex.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// One MiB, the size of every read, inflate and deflate buffer below, so one block is also the
// longest a stop request waits.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// zlib's default: a day of rows shrinks to about a sixth; the best level costs twice the time
// for a few percent.
constexpr int kLevel = Z_DEFAULT_COMPRESSION;

// Lets each early return close its file without an explicit fclose.
struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::filesystem::path &path, const char *mode)
{
#ifdef _WIN32
    // Widens the mode one char to one wchar_t, which only holds for the ASCII mode strings passed
    // here.
    const std::wstring wide(mode, mode + std::strlen(mode));
    return File(::_wfopen(path.c_str(), wide.c_str()));
#else
    return File(std::fopen(path.c_str(), mode));
#endif
}

// Empties the stdio buffer, then forces the data to the disk; false when either step fails, with
// errno left by that step.
bool syncFile(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

// So a rename and a removal outlast a power cut, in that order.
void syncFolder(const std::filesystem::path &folder)
{
#ifndef _WIN32
    // A directory is opened read-only only to fsync its entries; failures are ignored, and Windows
    // does nothing here.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
#else
    (void)folder;
#endif
}

std::string systemReason(int error)
{
    // A failed stdio call may leave errno at zero, which would read as no error; EIO is reported
    // instead.
    return std::generic_category().message(error != 0 ? error : EIO);
}

// Length and CRC-32 of the bytes seen; defaulted == makes two digests equal only when both fields
// match.
struct Digest
{
    std::uint64_t bytes = 0;
    // crc32 with a null buffer returns zlib's initial CRC value.
    uLong crc = crc32(0, nullptr, 0);

    void add(const char *data, std::size_t size)
    {
        bytes += size;
        crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size);
    }
    bool operator==(const Digest &) const = default;
};

// Reads the whole file block by block; nothing when it cannot be opened or a read fails midway.
std::optional<Digest> digestOfPlain(const std::filesystem::path &path)
{
    const File file = openFile(path, "rb");
    if (!file)
        return std::nullopt;
    Digest digest;
    std::vector<char> block(kBlockBytes);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        digest.add(block.data(), got);
    if (std::ferror(file.get()))
        return std::nullopt;
    return digest;
}

// The text a gzip file unpacks to, at most maxBytes of it: nothing when it is broken, ends early
// or would unpack to more.
std::optional<Digest> digestOfGzip(const std::filesystem::path &path, std::uint64_t maxBytes)
{
    const File file = openFile(path, "rb");
    if (!file)
        return std::nullopt;
    z_stream stream{};
    // 16 plus the largest window accepts only a gzip-wrapped stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // Frees the inflate state on every return below, including the failures.
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ender(&stream, inflateEnd);
    Digest digest;
    std::vector<char> in(kBlockBytes);
    std::vector<char> out(kBlockBytes);
    bool ended = false;
    std::size_t got = 0;
    while (!ended && (got = std::fread(in.data(), 1, in.size(), file.get())) > 0) {
        stream.next_in = reinterpret_cast<Bytef *>(in.data());
        stream.avail_in = static_cast<uInt>(got);
        // Inflates until the block read is used up or the stream ends, digesting each output
        // buffer at once so one buffer is reused.
        while (stream.avail_in > 0 && !ended) {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return std::nullopt;
            const std::size_t made = out.size() - stream.avail_out;
            // Written as a subtraction because digest.bytes never exceeds maxBytes: with maxBytes
            // 10 MiB, 9.5 MiB seen and a full 1 MiB buffer made, 1 MiB exceeds the 0.5 MiB left
            // and the file is refused.
            if (made > maxBytes - digest.bytes)
                return std::nullopt;
            digest.add(out.data(), made);
            ended = result == Z_STREAM_END;
        }
    }
    // One member, as written here, and nothing after it.
    if (!ended || stream.avail_in > 0 || std::fgetc(file.get()) != EOF)
        return std::nullopt;
    return digest;
}

bool removeFile(const std::filesystem::path &path)
{
    std::error_code error;
    // A file already gone counts as not removed, since remove then returns false.
    return std::filesystem::remove(path, error) && !error;
}

// A default CompressedDay's outcome is Failed, so only the reason is set.
CompressedDay failed(std::string why)
{
    CompressedDay day;
    day.why = std::move(why);
    return day;
}

// Which of a day's plain, compressed and temporary files the folder holds.
struct DayFiles
{
    bool plain = false;
    bool compressed = false;
    bool compressing = false;
};

} // namespace

std::optional<std::uint64_t> systemFreeSpace(const std::filesystem::path &path)
{
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(path, error);
    if (error)
        return std::nullopt;
    // available, not free: the space an unprivileged process may use.
    return space.available;
}

CompressedDay compressDayFile(const std::filesystem::path &plain, const std::atomic<bool> *stop,
                              const std::function<void()> &afterRename)
{
    // The target adds kCompressedSuffix to the plain name, and the temporary adds
    // kCompressingSuffix after that.
    std::filesystem::path target = plain;
    target += std::string(kCompressedSuffix);
    std::filesystem::path temporary = target;
    temporary += std::string(kCompressingSuffix);

    File in = openFile(plain, "rb");
    if (!in)
        return failed(plain.filename().string() + ": " + systemReason(errno));
    File out = openFile(temporary, "wb");
    if (!out)
        return failed(temporary.filename().string() + ": " + systemReason(errno));
    // From here on, every way out but success removes the temporary file.
    const auto abandon = [&](CompressedDay day) {
        out.reset();
        removeFile(temporary);
        return day;
    };

    z_stream stream{};
    // 16 + the largest window: a gzip wrapper, what zcat, pandas and spreadsheets read.
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return abandon(failed("zlib: kein Speicher"));
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ender(&stream, deflateEnd);
    Digest written;
    std::uint64_t compressedBytes = 0;
    std::vector<char> block(kBlockBytes);
    std::vector<char> packed(kBlockBytes);
    // The loop ends after the block read at end of file has been deflated with Z_FINISH. A 2 MiB
    // file takes three rounds: 1 MiB, 1 MiB, then 0 bytes with EOF set.
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        // The stop request is seen only between blocks.
        if (stop && stop->load())
            return abandon(CompressedDay{CompressedDay::Outcome::Stopped, {}, 0, 0});
        // Cleared so systemReason reports this read's error and not one left from earlier.
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (std::ferror(in.get()))
            return abandon(failed(plain.filename().string() + ": " + systemReason(errno)));
        written.add(block.data(), got);
        flush = std::feof(in.get()) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(block.data());
        stream.avail_in = static_cast<uInt>(got);
        // deflate may hold more output whenever it filled the whole buffer, so it is called again
        // until it leaves room; with Z_FINISH this drains the stream to its end.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(packed.data());
            stream.avail_out = static_cast<uInt>(packed.size());
            deflate(&stream, flush);
            const std::size_t made = packed.size() - stream.avail_out;
            errno = 0;
            if (std::fwrite(packed.data(), 1, made, out.get()) != made)
                return abandon(failed(temporary.filename().string() + ": " + systemReason(errno)));
            compressedBytes += made;
        } while (stream.avail_out == 0);
    }
    // Windows removes no file that is still open, and the plain file is removed below.
    in.reset();
    errno = 0;
    // The data reaches the disk before the rename, so the final name never points at a file a
    // power cut left short.
    if (!syncFile(out.get()))
        return abandon(failed(temporary.filename().string() + ": " + systemReason(errno)));
    // release keeps the File from closing it a second time; a failing fclose may mean buffered
    // bytes never got written.
    if (std::fclose(out.release()) != 0) {
        removeFile(temporary);
        return failed(temporary.filename().string() + ": " + systemReason(errno));
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        removeFile(temporary);
        return failed(target.filename().string() + ": " + error.message());
    }
    // Makes the rename durable before the plain file can be removed further down.
    syncFolder(plain.parent_path());
    if (afterRename)
        afterRename();

    // Read back as a reader would, from the disk, and compared with what was compressed; a day
    // that changed meanwhile (the recording went back to it) keeps its plain file.
    const std::optional<Digest> back = digestOfGzip(target, written.bytes);
    const std::optional<Digest> now = digestOfPlain(plain);
    // The message picks the cause: a read-back equal to what was compressed means the plain file
    // is what changed.
    if (!back || *back != written || !now || *now != written) {
        // The copy goes and the plain day stays, so one whole copy remains.
        removeFile(target);
        syncFolder(plain.parent_path());
        return failed(target.filename().string() +
                      (back && *back == written ? ": der Tag hat sich beim Packen geändert"
                                                : ": beim Zurücklesen nicht gleich dem Tag"));
    }
    // Both files then stay, and a later tend settles them through settleDay.
    if (!removeFile(plain))
        return failed(plain.filename().string() + ": nicht entfernt");
    syncFolder(plain.parent_path());
    return CompressedDay{CompressedDay::Outcome::Compressed, {}, written.bytes, compressedBytes};
}

DayArchive::DayArchive(std::filesystem::path folder, ArchiveSettings settings, Log log)
    : m_folder(std::move(folder)), m_settings(std::move(settings)), m_log(std::move(log))
{}

// m_stop is set under the mutex so the worker cannot miss it between checking its wait condition
// and sleeping; a compression under way sees it between blocks.
DayArchive::~DayArchive()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void DayArchive::removeDay(const std::filesystem::path &file, const char *why)
{
    if (removeFile(file))
        m_log(file.filename().string() + " entfernt: " + why);
    else
        m_log(file.filename().string() + " nicht entfernt: " + why);
}

void DayArchive::settleDay(std::int64_t dayMs, const std::filesystem::path &plain,
                           const std::filesystem::path &compressed)
{
    (void)dayMs;
    // Left by a crash after the rename: the plain file goes when the compressed one is its
    // whole copy. A compressed file that is broken goes, and the day is compressed again; one
    // whole but different (a day recorded into again later) stays beside it, nothing is lost.
    const std::optional<Digest> kept = digestOfPlain(plain);
    // An unreadable plain file leaves both files as they are.
    if (!kept)
        return;
    const std::optional<Digest> packed = digestOfGzip(compressed, kMaxDayFileBytes);
    if (packed && *packed == *kept) {
        removeDay(plain, "die gepackte Datei ist ihre ganze Kopie");
        return;
    }
    if (packed) {
        m_log(plain.filename().string() + " und " + compressed.filename().string() +
              " sind verschieden; beide bleiben");
        return;
    }
    removeDay(compressed, "beschädigt, der Tag wird neu gepackt");
    const CompressedDay day = compressDayFile(plain, &m_stop);
    if (day.outcome == CompressedDay::Outcome::Failed)
        m_log("nicht gepackt: " + day.why);
}

void DayArchive::tend(std::int64_t dayMs)
{
    std::map<std::int64_t, DayFiles> days;
    std::error_code error;
    // With the error_code overload, an unreadable folder yields no entries, and the pass finds no
    // days.
    for (const auto &entry : std::filesystem::directory_iterator(m_folder, error)) {
        std::string name = entry.path().filename().string();
        // The temporary suffix is stripped so the temporary file maps to its day.
        const bool compressing = name.ends_with(kCompressingSuffix);
        if (compressing)
            name.resize(name.size() - kCompressingSuffix.size());
        const std::optional<std::int64_t> day = dayOfRecordingName(name);
        if (!day || !entry.is_regular_file(error))
            continue;
        DayFiles &files = days[*day];
        // A temporary file counts only when the stripped name is a compressed one; any other
        // leaves its day's flags unset, though the day still enters the map.
        if (compressing)
            files.compressing = name.ends_with(kCompressedSuffix);
        else if (name.ends_with(kCompressedSuffix))
            files.compressed = true;
        else
            files.plain = true;
    }
    // With keepDays 3 and dayMs the midnight of day D, oldestKept is D minus two days, so D-2, D-1
    // and D stay; 0 keeps every day.
    const std::int64_t oldestKept = m_settings.keepDays > 0
                                        ? dayMs - std::int64_t{m_settings.keepDays - 1} * kDayMs
                                        : std::numeric_limits<std::int64_t>::min();
    // The map is ordered by day, so days go oldest first and the loop can stop at the first day
    // not yet finished.
    for (const auto &[day, files] : days) {
        if (m_stop)
            return;
        if (day >= dayMs)
            break; // the day being recorded, and any later by its name
        const std::filesystem::path plain = m_folder / dailyRecordingName(day);
        std::filesystem::path compressed = plain;
        compressed += std::string(kCompressedSuffix);
        std::filesystem::path compressing = compressed;
        compressing += std::string(kCompressingSuffix);
        // A compression a crash or a stop cut short; its plain file is still there.
        if (files.compressing)
            removeDay(compressing, "eine abgebrochene Kompression");
        if (day < oldestKept) {
            if (files.plain)
                removeDay(plain, "älter als keep_days");
            if (files.compressed)
                removeDay(compressed, "älter als keep_days");
            continue;
        }
        // A day found only compressed needs nothing here.
        if (files.plain && files.compressed) {
            settleDay(day, plain, compressed);
        } else if (files.plain) {
            const CompressedDay result = compressDayFile(plain, &m_stop);
            if (result.outcome == CompressedDay::Outcome::Failed)
                m_log("nicht gepackt: " + result.why);
        }
    }
    // Runs after the compressions, so days compressed in this pass may already be removed for
    // space.
    keepSpace(dayMs);
}

void DayArchive::keepSpace(std::int64_t dayMs)
{
    if (m_settings.minFreeBytes == 0)
        return;
    // Free space that cannot be told counts as enough.
    const auto lacking = [this] {
        const std::optional<std::uint64_t> free = m_settings.freeSpace(m_folder);
        return free && *free < m_settings.minFreeBytes;
    };
    if (!lacking())
        return;
    // Shifting by 20 turns bytes into whole MiB, rounded down: the default 200 << 20 gives 200.
    const std::uint64_t marginMb = m_settings.minFreeBytes >> 20;
    // m_spaceLoggedDayMs starts at -1, so the first lack is logged, then at most once per value of
    // dayMs.
    if (m_spaceLoggedDayMs != dayMs) {
        m_spaceLoggedDayMs = dayMs;
        const std::optional<std::uint64_t> free = m_settings.freeSpace(m_folder);
        m_log("nur noch " + std::to_string(free.value_or(0) >> 20) + " MB frei in " +
              m_folder.string() + ", weniger als min_free_mb = " + std::to_string(marginMb));
    }
    // Only compressed days before the current one are candidates; plain files are never removed
    // for space.
    std::vector<std::int64_t> compressedDays;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::optional<std::int64_t> day = dayOfRecordingName(name);
        if (day && *day < dayMs && name.ends_with(kCompressedSuffix))
            compressedDays.push_back(*day);
    }
    std::sort(compressedDays.begin(), compressedDays.end());
    for (const std::int64_t day : compressedDays) {
        // Free space is checked again before each removal, so removal stops at the first day that
        // brings it back above the limit.
        if (m_stop || !lacking())
            return;
        std::filesystem::path compressed = m_folder / dailyRecordingName(day);
        compressed += std::string(kCompressedSuffix);
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid throughout removeDay.
        removeDay(compressed,
                  ("der älteste gepackte Tag, weniger als " + std::to_string(marginMb) + " MB frei")
                      .c_str());
    }
}

// Sets the day and the pending flag before the thread exists, so no lock is needed and its first
// pass is a tend.
void DayArchive::startWorker(std::int64_t dayMs)
{
    m_dayMs = dayMs;
    m_pending = true;
    m_worker = std::thread([this] { work(); });
}

// The flag is set under the mutex so the worker's wait cannot miss it.
void DayArchive::dayChanged(std::int64_t dayMs)
{
    {
        const std::lock_guard lock(m_mutex);
        m_dayMs = dayMs;
        m_pending = true;
    }
    m_wake.notify_all();
}

void DayArchive::work()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // Takes the request under the lock, then runs the pass without it, so dayChanged and the
        // destructor never block behind a compression.
        const bool pass = m_pending;
        m_pending = false;
        const std::int64_t dayMs = m_dayMs;
        lock.unlock();
        if (pass)
            tend(dayMs);
        else
            keepSpace(dayMs);
        ++m_passes;
        lock.lock();
        // Wakes early on a stop or a new day; a plain timeout leaves m_pending false, so the next
        // round only checks the space.
        m_wake.wait_for(lock, std::chrono::seconds(kSpaceCheckSeconds),
                        [this] { return m_stop || m_pending; });
    }
}
