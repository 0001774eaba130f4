#include "cpushare.h"

#include "devicechild.h"
#include "processprobes.h"
#include "waiting.h"

#include <ctime>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kUsPerSecond = 1e6;
constexpr double kPercent = 100;

} // namespace

CpuSnapshot CpuSnapshot::now()
{
    return {processCpuSeconds(), threadCpuSeconds(), threadVoluntarySwitches(), monotonicNs()};
}

CpuShare shareBetween(const CpuSnapshot &before, const CpuSnapshot &after)
{
    const double wall = static_cast<double>(after.wallNs - before.wallNs) / kNsPerSecond;
    return {(after.process - before.process) / wall * kPercent,
            (after.guiThread - before.guiThread) / wall * kPercent,
            static_cast<double>(after.guiWakeups - before.guiWakeups) / wall, wall};
}

CpuShare measureCpu(int ms)
{
    const CpuSnapshot before = CpuSnapshot::now();
    runFor(ms);
    return shareBetween(before, CpuSnapshot::now());
}

double idleWakeupCostUs()
{
    constexpr int kWakeups = 20;
    constexpr timespec kSleep{0, 50'000'000};
    const double before = threadCpuSeconds();
    for (int i = 0; i < kWakeups; ++i)
        ::nanosleep(&kSleep, nullptr);
    return (threadCpuSeconds() - before) / kWakeups * kUsPerSecond;
}
