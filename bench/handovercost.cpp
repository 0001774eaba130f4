/*
 * Measures what a wake-up byte through a socket pair costs both threads. A sleeper thread blocks
 * in pselect on one end while this thread runs two series of poll-length sleeps on the other:
 * first silent as a baseline, then writing a byte each round. A quit byte ends the sleeper, whose
 * CPU is then divided over its wakeups.
 */
#include "bench/handovercost.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <thread>

namespace {

constexpr int kRounds = 40;
// Each series of 40 rounds lasts about 2 s.
constexpr timespec kSleep{0, 50'000'000}; // the link's poll period
constexpr timespec kSelectTimeout{30, 0};
constexpr double kUsPerSecond = 1e6;
constexpr char kWake = 0;
constexpr char kQuit = 1;

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The writing thread's CPU per round, sleeping as long as a poll and writing or not.
double writerUsPerRound(int fd, bool write)
{
    const double before = threadCpuSeconds();
    for (int i = 0; i < kRounds; ++i) {
        ::nanosleep(&kSleep, nullptr);
        if (write && ::write(fd, &kWake, 1) != 1)
            return -1;
    }
    return (threadCpuSeconds() - before) / kRounds * kUsPerSecond;
}

} // namespace

HandOverCost measureHandOverCost()
{
    HandOverCost cost{-1, -1, -1};
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return cost;
    double wokenSeconds = 0;
    int woken = 0;
    std::thread sleeper([&] {
        const double before = threadCpuSeconds();
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(pair[0], &readable);
            timespec timeout = kSelectTimeout;
            if (::pselect(pair[0] + 1, &readable, nullptr, nullptr, &timeout, nullptr) < 0)
                break;
            char byte = kQuit;
            if (::read(pair[0], &byte, 1) != 1 || byte == kQuit)
                break;
            ++woken;
        }
        // woken and wokenSeconds are read only after join, which orders the sleeper's writes
        // before those reads.
        wokenSeconds = threadCpuSeconds() - before;
    });
    cost.idleWakeupUs = writerUsPerRound(pair[1], false);
    const double writingUs = writerUsPerRound(pair[1], true);
    if (::write(pair[1], &kQuit, 1) != 1)
        ::shutdown(pair[1], SHUT_WR); // the sleeper's read ends it then
    sleeper.join();
    ::close(pair[0]);
    ::close(pair[1]);
    // For example, 40 wakes plus the quit make 41, so 0.00082 s of sleeper CPU gives 20 µs; a
    // writing series at 30 µs against an idle one at 20 µs gives writerUs 10.
    if (writingUs >= 0 && woken > 0) {
        cost.writerUs = writingUs - cost.idleWakeupUs;
        // The last wakeup, for the end, cost as much as the others.
        cost.wokenUs = wokenSeconds / (woken + 1) * kUsPerSecond;
    }
    return cost;
}
