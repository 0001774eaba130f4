// The window against the simulated device with its charts stopped, made to be run under
// callgrind (bench/profile-poll.sh): a stretch with the device silent, then one as long with it
// sending, each dumped as a profile of its own, so the difference is what the telegrams of a
// poll cost, function by function, in instructions, which the machine's load does not move.
// A third stretch has the charts running and the device silent: what their samples cost.
// With --x-server-pid the X server, run under callgrind too, is zeroed and dumped at the same
// moments. Outside valgrind the requests do nothing and the stretches simply run.

#include "acquisition/monitor.h"
#include "bench/devicechild.h"
#include "bench/options.h"
#include "bench/startup.h"
#include "bench/xtraffic.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#include "gui/simscope.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "tests/support/waiting.h"

#include <QProcess>

#include <valgrind/callgrind.h>

#include <cstdio>

namespace {

constexpr int kWarmUpMs = 3000;
constexpr int kSettleMs = 1000;
constexpr int kControlTimeoutMs = 30'000;

// The X server's profile, zeroed or dumped with callgrind_control; nothing without one.
void controlXServer(int pid, const char *what)
{
    if (pid <= 0)
        return;
    QProcess control;
    control.start(QStringLiteral("callgrind_control"),
                  {QString::fromLatin1(what), QString::number(pid)});
    control.waitForFinished(kControlTimeoutMs);
}

struct Stretch
{
    long polls = 0;
    long pollsWithData = 0;
    long long xRequests = 0;
};

Stretch profile(const char *name, CommPortDriver &link, XTraffic &traffic, int xServerPid, int ms)
{
    Stretch stretch;
    QObject counter;
    QObject::connect(&link, &CommPortDriver::receiveData, &counter, [&stretch] {
        ++stretch.polls;
        ++stretch.pollsWithData;
    });
    QObject::connect(&link, &CommPortDriver::polledEmpty, &counter,
                     [&stretch] { ++stretch.polls; });
    const long long requestsBefore = traffic.requestsSoFar().value_or(0);
    controlXServer(xServerPid, "--zero");
    // Marks in a system-call trace (strace -f) where the stretch begins and ends, with the
    // monotonic clock's seconds for a profile taken with it (perf record -k mono).
    std::fprintf(stderr, "bench_pollprofile: %s begins at %.6f\n", name,
                 static_cast<double>(monotonicNs()) / 1e9);
    CALLGRIND_ZERO_STATS;
    runFor(ms);
    CALLGRIND_DUMP_STATS_AT(name);
    std::fprintf(stderr, "bench_pollprofile: %s ends at %.6f\n", name,
                 static_cast<double>(monotonicNs()) / 1e9);
    controlXServer(xServerPid, "--dump");
    stretch.xRequests = traffic.requestsSoFar().value_or(0) - requestsBefore;
    return stretch;
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.endsHere())
        return parsed.exitCode;
    const BenchOptions &options = parsed.options;

    // Before QApplication: the child is a fork of this process and must not inherit threads.
    DeviceChild device;
    if (!device.start(options.rate)) {
        std::fprintf(stderr, "bench_pollprofile: the simulated device did not start\n");
        return 1;
    }
    TavelkornApplication app(argc, argv);
    DemoInventory inventory(device.devicePath(), device.ptyName());
    Monitor monitor(inventory);
    Tconfig window(monitor);
    XTraffic traffic;
    FirstFrame first(window);
    window.show();
    if (!waitForFirstFrame(first) || !window.comport->IsOpen()) {
        std::fprintf(stderr,
                     "bench_pollprofile: the window did not show or did not open the port\n");
        return 1;
    }
    window.scope->setActive(false);
    window.scope2->setActive(false);
    runFor(kWarmUpMs);

    const int ms = options.seconds * 1000;
    device.setPaused(true);
    runFor(kSettleMs);
    const Stretch silent = profile("silent", *window.comport, traffic, options.xServerPid, ms);
    device.setPaused(false);
    runFor(kSettleMs);
    const Stretch sending = profile("telegrams", *window.comport, traffic, options.xServerPid, ms);
    device.setPaused(true);
    window.scope->setActive(true);
    window.scope2->setActive(true);
    runFor(kSettleMs);
    const Stretch charts = profile("charts", *window.comport, traffic, options.xServerPid, ms);
    device.stop();

    std::printf("silent: %ld polls, %lld X requests\n", silent.polls, silent.xRequests);
    std::printf("telegrams: %ld polls, %ld with data, %lld X requests\n", sending.polls,
                sending.pollsWithData, sending.xRequests);
    std::printf("charts: %ld polls, %lld X requests\n", charts.polls, charts.xRequests);
    return 0;
}
