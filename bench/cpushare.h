#pragma once

#include <cstdint>

// What the event loop costs over a stretch of time: the process's CPU (all threads), the GUI
// thread's, and how often the GUI thread woke.
struct CpuSnapshot
{
    double process = 0; // user + system, all threads, seconds
    double guiThread = 0;
    long guiWakeups = 0; // voluntary context switches: each is a sleep in the event loop
    std::int64_t wallNs = 0;

    // Taken on the GUI thread.
    static CpuSnapshot now();
};

struct CpuShare
{
    double process = 0; // percent of one core
    double guiThread = 0;
    double wakeupsPerSecond = 0;
    double wallSeconds = 0;
};

CpuShare shareBetween(const CpuSnapshot &before, const CpuSnapshot &after);

// Runs the event loop for ms, as the program does between events, and measures it.
CpuShare measureCpu(int ms);

// What this machine charges a thread for waking from a sleep as long as the program's timer
// periods, doing nothing: the floor under any event loop's CPU figure. Virtual machines charge
// tens of microseconds.
double idleWakeupCostUs();
