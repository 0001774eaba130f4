/*
 * Turns pairs of CPU snapshots into per-second shares: difference subtracts field by field,
 * shareOf divides by the stretch's wall time, and shareBetween or CpuTotal decide whether the X
 * figures count. CpuMeter::now takes a snapshot, and measure brackets an event-loop run with two
 * of them. idleWakeupCostUs measures the floor separately, by sleeping this thread.
 */
#include "bench/cpushare.h"

#include "bench/devicechild.h"
#include "tests/support/processprobes.h"
#include "tests/support/waiting.h"

#include <ctime>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kUsPerSecond = 1e6;
constexpr double kPercent = 100;

// Seconds become percent of one core and counts become rates: 0.5 s of process CPU over a 2 s
// stretch gives 25. The X fields become -1 when their flag is false, whatever the difference held.
CpuShare shareOf(const CpuSnapshot &d, bool hasXServer, bool hasXRequests)
{
    const double wall = static_cast<double>(d.wallNs) / kNsPerSecond;
    return {d.process / wall * kPercent,
            d.guiThread / wall * kPercent,
            static_cast<double>(d.guiWakeups) / wall,
            static_cast<double>(d.processWakeups) / wall,
            hasXServer ? d.xServer / wall * kPercent : -1,
            hasXRequests ? static_cast<double>(d.xRequests) / wall : -1,
            hasXRequests ? static_cast<double>(d.xEvents) / wall : -1,
            wall};
}

CpuSnapshot difference(const CpuSnapshot &before, const CpuSnapshot &after)
{
    return {after.process - before.process,       after.guiThread - before.guiThread,
            after.guiWakeups - before.guiWakeups, after.processWakeups - before.processWakeups,
            after.xServer - before.xServer,       after.xRequests - before.xRequests,
            after.xEvents - before.xEvents,       after.wallNs - before.wallNs};
}

} // namespace

CpuShare shareBetween(const CpuSnapshot &before, const CpuSnapshot &after)
{
    // The X figures count only when both snapshots had them; otherwise a -1 minus -1 difference of
    // 0 would read as a measured zero.
    return shareOf(difference(before, after), before.xServer >= 0 && after.xServer >= 0,
                   before.xRequests >= 0 && after.xRequests >= 0);
}

void CpuTotal::add(const CpuSnapshot &before, const CpuSnapshot &after)
{
    const CpuSnapshot d = difference(before, after);
    m_hasXServer = before.xServer >= 0 && after.xServer >= 0;
    m_hasXRequests = before.xRequests >= 0 && after.xRequests >= 0;
    m_sum.process += d.process;
    m_sum.guiThread += d.guiThread;
    m_sum.guiWakeups += d.guiWakeups;
    m_sum.processWakeups += d.processWakeups;
    // The sum starts at -1, so the first stretch replaces it with 0 before adding: -1 and then a
    // difference of 0.3 gives 0.3, not -0.7.
    m_sum.xServer = (m_sum.xServer < 0 ? 0 : m_sum.xServer) + d.xServer;
    m_sum.xRequests = (m_sum.xRequests < 0 ? 0 : m_sum.xRequests) + d.xRequests;
    m_sum.xEvents = (m_sum.xEvents < 0 ? 0 : m_sum.xEvents) + d.xEvents;
    m_sum.wallNs += d.wallNs;
}

CpuShare CpuTotal::share() const
{
    return shareOf(m_sum, m_hasXServer, m_hasXRequests);
}

CpuSnapshot CpuMeter::now()
{
    const auto xRequests = m_xTraffic.requestsSoFar();
    const auto xEvents = m_xTraffic.eventsSoFar();
    return {processCpuSeconds(),
            threadCpuSeconds(),
            threadVoluntarySwitches(),
            processVoluntarySwitches(),
            m_xServerPid > 0 ? cpuSecondsOfProcess(m_xServerPid) : -1,
            xRequests ? *xRequests : -1,
            xEvents ? *xEvents : -1,
            monotonicNs()};
}

CpuShare CpuMeter::measure(int ms)
{
    const CpuSnapshot before = now();
    runFor(ms);
    return shareBetween(before, now());
}

double idleWakeupCostUs()
{
    constexpr int kWakeups = 20;
    constexpr timespec kSleep{0, 50'000'000};
    const double before = threadCpuSeconds();
    for (int i = 0; i < kWakeups; ++i)
        ::nanosleep(&kSleep, nullptr);
    // Twenty 50 ms sleeps take about one second; 0.0004 s of CPU over them gives 20 µs per wakeup.
    return (threadCpuSeconds() - before) / kWakeups * kUsPerSecond;
}
