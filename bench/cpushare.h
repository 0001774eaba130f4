#pragma once

#include "bench/xtraffic.h"

#include <cstdint>

// What the event loop costs over a stretch of time: the process's CPU (all threads), the GUI
// thread's, how often the GUI thread and all threads woke, and on X11 the X server's CPU and
// the requests sent to it.
struct CpuSnapshot
{
    double process = 0; // user + system, all threads, seconds
    double guiThread = 0;
    long guiWakeups = 0;     // voluntary context switches: each is a sleep in the event loop
    long processWakeups = 0; // the same over every thread
    double xServer = -1;     // the X server's CPU seconds, -1 without one
    long long xRequests = -1;
    long long xEvents = -1; // events from the X server the GUI thread handled
    std::int64_t wallNs = 0;
};

struct CpuShare
{
    double process = 0; // percent of one core
    double guiThread = 0;
    double wakeupsPerSecond = 0; // GUI thread
    double processWakeupsPerSecond = 0;
    double xServer = -1; // percent of one core, -1 without one
    double xRequestsPerSecond = -1;
    double xEventsPerSecond = -1;
    double wallSeconds = 0;
};

// The difference of two snapshots, as shares.
CpuShare shareBetween(const CpuSnapshot &before, const CpuSnapshot &after);

// The sum of separate stretches, as one share over their time.
class CpuTotal
{
public:
    void add(const CpuSnapshot &before, const CpuSnapshot &after);
    CpuShare share() const;

private:
    CpuSnapshot m_sum; // differences added up
    bool m_hasXServer = false;
    bool m_hasXRequests = false;
};

// Takes snapshots on the GUI thread; xServerPid 0 when there is no X server to watch.
class CpuMeter
{
public:
    explicit CpuMeter(int xServerPid = 0) : m_xServerPid(xServerPid) {}

    CpuSnapshot now();
    // Runs the event loop for ms, as the program does between events, and measures it.
    CpuShare measure(int ms);

    const XTraffic &xTraffic() const { return m_xTraffic; }

private:
    int m_xServerPid = 0;
    XTraffic m_xTraffic;
};

// What this machine charges a thread for waking from a sleep as long as the program's timer
// periods, doing nothing: the floor under any event loop's CPU figure. Virtual machines charge
// tens of microseconds.
double idleWakeupCostUs();
