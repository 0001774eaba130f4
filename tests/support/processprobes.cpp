/*
 * Reads figures about the running process from getrusage, clock_gettime and Linux /proc files,
 * afresh on each call and with no state kept. When something cannot be read, results fall back to
 * -1, zero, or a count of what could be read.
 */
#include "tests/support/processprobes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kUsPerSecond = 1e6;
constexpr double kNsPerSecond = 1e9;
constexpr long long kBytesPerKiB = 1024;

// Holds one symbolic link per open descriptor of the process.
const fs::path kOwnDescriptors{"/proc/self/fd"};

double secondsOf(const timeval &t)
{
    // Seconds plus microseconds: 2 s and 500000 µs give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / kUsPerSecond;
}

rusage usageOf(int who)
{
    // Zeroed, so a failed getrusage reads as zero usage.
    rusage usage{};
    ::getrusage(who, &usage);
    return usage;
}

} // namespace

double processCpuSeconds()
{
    const rusage usage = usageOf(RUSAGE_SELF);
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / kNsPerSecond;
}

long threadVoluntarySwitches()
{
    return usageOf(RUSAGE_THREAD).ru_nvcsw;
}

long long residentBytes()
{
    // statm's first two fields are total size and resident size, both in pages.
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long residentPages = 0;
    if (!(statm >> size >> residentPages))
        return -1;
    // Pages times page size: 1000 pages of 4096 bytes give 4096000.
    return residentPages * ::sysconf(_SC_PAGESIZE);
}

long long peakResidentBytes()
{
    // Linux reports ru_maxrss in KiB.
    return static_cast<long long>(usageOf(RUSAGE_SELF).ru_maxrss) * kBytesPerKiB;
}

int openDescriptors()
{
    std::error_code error;
    int count = 0;
    // The directory the listing itself opens is among the descriptors counted; when the directory
    // cannot be read, the count stays 0.
    for (fs::directory_iterator it(kOwnDescriptors, error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

bool holdsDevice(const std::string &node)
{
    // A link that cannot be read also comes back as an empty path, so an empty node would match
    // it.
    if (node.empty())
        return false;
    std::error_code error;
    for (fs::directory_iterator it(kOwnDescriptors, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path(), unreadable) == node)
            return true;
    }
    return false;
}

long processVoluntarySwitches()
{
    // Each thread's status holds a line such as "voluntary_ctxt_switches:\t12"; stol skips the
    // blanks before the number.
    static const std::string kField = "voluntary_ctxt_switches:";
    long total = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, kField.size(), kField) == 0) {
                total += std::stol(line.substr(kField.size()));
                break;
            }
        }
    }
    return total;
}

double cpuSecondsOfProcess(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // The command name in parentheses may hold blanks; the fields after it are plain numbers.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(nameEnd + 1));
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt,
    // majflt, cmajflt, then utime and stime.
    constexpr int kFieldsBeforeUtime = 11;
    std::string skipped;
    for (int i = 0; i < kFieldsBeforeUtime; ++i)
        fields >> skipped;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    // utime and stime are in clock ticks: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
