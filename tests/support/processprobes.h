#pragma once

#include <string>

// What a test, a soak run or a benchmark reads of its own process, from getrusage and /proc.
// Plain C++, so anything can link it.

// User + system time of the whole process, all threads, in seconds.
double processCpuSeconds();
// CPU time of the calling thread, in seconds.
double threadCpuSeconds();
// Voluntary context switches of the calling thread: each is a sleep in its event loop.
long threadVoluntarySwitches();

// Resident memory now (/proc/self/statm); -1 when it cannot be read.
long long residentBytes();
// The largest resident memory the process has had (ru_maxrss).
long long peakResidentBytes();

int openDescriptors();
// Whether the process holds a descriptor on this device node ("/dev/pts/7").
bool holdsDevice(const std::string &node);

// Voluntary context switches of every thread of the process (/proc/self/task/*/status): how
// often it slept and was woken, helper threads such as Qt's X11 event reader included.
long processVoluntarySwitches();
// User + system time of another process, all threads, from /proc/PID/stat, in seconds; -1 when
// it cannot be read. Its resolution is the kernel's clock tick.
double cpuSecondsOfProcess(int pid);
