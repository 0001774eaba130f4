#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The bytes free for this program on the file system of a path; nothing when it cannot be told.
using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path &)>;
std::optional<std::uint64_t> systemFreeSpace(const std::filesystem::path &path);

// What becomes of the finished days of a folder recording.
struct ArchiveSettings
{
    static constexpr std::uint64_t kDefaultMinFreeBytes = std::uint64_t{200} << 20;

    // The days kept, the one being recorded among them; 0 keeps all.
    int keepDays = 0;
    // Below this much free space the oldest compressed days are removed; 0 never removes.
    std::uint64_t minFreeBytes = kDefaultMinFreeBytes;
    FreeSpace freeSpace = systemFreeSpace;
};

// The name a day is compressed under first; it becomes the day's .csv.gz only when whole.
inline constexpr std::string_view kCompressingSuffix = ".part";

struct CompressedDay
{
    enum class Outcome { Compressed, Stopped, Failed };
    Outcome outcome = Outcome::Failed;
    std::string why; // for a failure, in words
    std::uint64_t plainBytes = 0;
    std::uint64_t compressedBytes = 0;
};

// Compresses a day's file (netzfrequenz-2026-12-16.csv) with gzip into its .csv.gz: written under
// a temporary name, synced, renamed into place, read back whole and compared with the day by
// length and CRC-32; only then is the plain file removed. Whatever step fails or a crash ends,
// one whole copy stays: the plain file until the compressed one is known to be whole. Looks at
// *stop between blocks; stopped, it removes what it began. afterRename runs between the rename
// and the read-back, for a test to spoil either file there.
CompressedDay compressDayFile(const std::filesystem::path &plain,
                              const std::atomic<bool> *stop = nullptr,
                              const std::function<void()> &afterRename = {});

// One pass over a recording folder, for the days before dayMs (the one being recorded, its
// midnight UTC): removes a temporary file left by a crash, settles a day found both plain and
// compressed, compresses each finished plain day, removes the days keepDays no longer keeps,
// and, with less than minFreeBytes free, the oldest compressed days until there is enough.
// What it did or could not do goes to log, the lack of space at most once per day.
class DayArchive
{
public:
    using Log = std::function<void(const std::string &)>;
    // Checked this often for free space between passes.
    static constexpr int kSpaceCheckSeconds = 60;

    DayArchive(std::filesystem::path folder, ArchiveSettings settings, Log log);
    ~DayArchive(); // stops a compression under way (its temporary file removed) and waits

    DayArchive(const DayArchive &) = delete;
    DayArchive &operator=(const DayArchive &) = delete;

    // On the caller's thread, for tests and for start().
    void tend(std::int64_t dayMs);
    // Only the check of the free space.
    void keepSpace(std::int64_t dayMs);

    // Runs tend on a worker thread of its own for the day now recorded, at once and then at
    // each call; the free space every kSpaceCheckSeconds in between.
    void startWorker(std::int64_t dayMs);
    void dayChanged(std::int64_t dayMs);
    // The passes the worker has finished, for tests to wait on.
    std::uint64_t passes() const { return m_passes; }

private:
    void settleDay(std::int64_t dayMs, const std::filesystem::path &plain,
                   const std::filesystem::path &compressed);
    void removeDay(const std::filesystem::path &file, const char *why);
    void work();

    const std::filesystem::path m_folder;
    const ArchiveSettings m_settings;
    const Log m_log;
    std::int64_t m_spaceLoggedDayMs = -1;

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<std::int64_t> m_dayMs = 0;
    bool m_pending = false; // under m_mutex
    std::atomic<bool> m_stop = false;
    std::atomic<std::uint64_t> m_passes = 0;
};
