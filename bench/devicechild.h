#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>

struct DeviceLog;

// The simulated device in a child process, so its CPU time is not the window's: it writes
// telegrams at a fixed rate whose counts run through a cycle of kCycle values, and logs the
// monotonic time of each write in memory shared with the parent. The parent can then tell from
// a readout which telegram it shows and when that was written.
//
// start() must run before the parent creates any thread (before QApplication): the child is a
// fork of it.
class DeviceChild
{
public:
    static constexpr int kCycle = 100;
    // 39950 ... 40049: every reading in the cycle lies inside the charts' span and has its own
    // readout text.
    static constexpr std::uint16_t kFirstCount = 39950;

    DeviceChild() = default;
    ~DeviceChild();
    DeviceChild(const DeviceChild &) = delete;
    DeviceChild &operator=(const DeviceChild &) = delete;

    bool start(int telegramsPerSecond);
    // Stops the writes, lets the child exit and returns its CPU time (user + system, seconds).
    double stop();

    QString devicePath() const;
    QString ptyName() const;

    static std::uint16_t countOf(int index) { return std::uint16_t(kFirstCount + index); }
    // Telegrams written so far.
    std::uint64_t written() const;
    // When the newest telegram with this cycle index was written (CLOCK_MONOTONIC, ns); 0 when
    // none yet.
    std::int64_t writtenAtNs(int index) const;
    // While paused the child keeps its timer but writes nothing.
    void setPaused(bool paused);
    // Seconds the child has been writing.
    double runningSeconds() const;

private:
    DeviceLog *m_log = nullptr;
    pid_t m_pid = -1;
    int m_quitPipe = -1; // closing it tells the child to exit
};

std::int64_t monotonicNs();
