/*
 * Measures start-up by running this executable again as a probe: measureStartup starts it
 * kStartupRuns times with the probe flag, the device path and the pty name, and reads the one line
 * the probe prints. The probe builds the window as the application would and waits for FirstFrame
 * to stamp the end of the first paint pass. It then prints the time main was entered, that stamp,
 * whether the port opened, and its peak resident size. The child's stamps are subtracted from the
 * parent's start stamp, so monotonicNs must count from the same origin in both processes.
 */
#include "bench/startup.h"

#include "acquisition/monitor.h"
#include "bench/devicechild.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "tests/support/processprobes.h"
#include "tests/support/waiting.h"

#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kStartupRuns = 5;
constexpr int kStartupTimeoutMs = 30'000;
constexpr int kShownTimeoutMs = 10'000;
constexpr double kNsPerMs = 1e6;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

const char *const kStartupProbe = "--startup-probe";

} // namespace

FirstFrame::FirstFrame(QWidget &window)
{
    window.installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Only the first paint counts; the filter removes itself so that later paints cost nothing.
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        watched->removeEventFilter(this);
        // The zero timer fires once the current paint pass has returned to the event loop, so the
        // stamp includes the backing-store pass and not just the start of the paint event.
        QTimer::singleShot(0, this, [this] { shownAtNs = monotonicNs(); });
    }
    return false;
}

bool waitForFirstFrame(const FirstFrame &first)
{
    return waitUntil([&first] { return first.shownAtNs.has_value(); }, kShownTimeoutMs);
}

bool isStartupProbe(int argc, char **argv)
{
    return argc > 1 && QByteArray(argv[1]) == kStartupProbe;
}

// A fresh process that builds the window on the device and reports when its first frame was
// done; started by the benchmark before it opens the port itself.
int runStartupProbe(int argc, char **argv, std::int64_t mainAtNs)
{
    // The probe expects the probe flag, the device path and the pty name; with fewer arguments it
    // returns 2, which tells this case apart from 1 for no first frame.
    if (argc < 4)
        return 2;
    const QString devicePath = QString::fromLocal8Bit(argv[2]);
    const QString ptyName = QString::fromLocal8Bit(argv[3]);
    TavelkornApplication app(argc, argv);
    DemoInventory inventory(devicePath, ptyName);
    Monitor monitor(inventory);
    Tconfig window(monitor);
    FirstFrame first(window);
    window.show();
    if (!waitForFirstFrame(first))
        return 1;
    // Prints one line, e.g. "1200 3400 1 38.5": main's stamp, the shown stamp, 1 if the port was
    // open, and the peak in MiB; measureStartup parses exactly these four fields.
    std::printf("%lld %lld %d %.1f\n", static_cast<long long>(mainAtNs),
                static_cast<long long>(*first.shownAtNs), window.comport->IsOpen() ? 1 : 0,
                static_cast<double>(peakResidentBytes()) / kBytesPerMiB);
    return 0;
}

Startup measureStartup(const DeviceChild &device)
{
    std::vector<double> total;
    std::vector<double> fromMain;
    Startup startup;
    for (int run = 0; run < kStartupRuns; ++run) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::int64_t startedAtNs = monotonicNs();
        probe.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kStartupProbe), device.devicePath(), device.ptyName()});
        // A probe that times out, exits non-zero or prints a line that does not parse counts as a
        // failure and adds no sample, so the summaries may hold fewer than kStartupRuns values.
        if (!probe.waitForFinished(kStartupTimeoutMs) || probe.exitCode() != 0) {
            ++startup.failures;
            continue;
        }
        long long mainAt = 0;
        long long shownAt = 0;
        int opened = 0;
        double peak = 0;
        if (std::sscanf(probe.readAllStandardOutput().constData(), "%lld %lld %d %lf", &mainAt,
                        &shownAt, &opened, &peak) != 4) {
            ++startup.failures;
            continue;
        }
        // total includes process creation and loading, while fromMain starts at the child's main;
        // their difference is what runs before main.
        total.push_back(static_cast<double>(shownAt - startedAtNs) / kNsPerMs);
        fromMain.push_back(static_cast<double>(shownAt - mainAt) / kNsPerMs);
        // allOpened stays true only while every successful probe had the port open; failed runs
        // leave it unchanged.
        startup.allOpened = startup.allOpened && opened == 1;
        startup.peakMiB = std::max(startup.peakMiB, peak);
    }
    startup.toShownMs = summarise(total);
    startup.mainToShownMs = summarise(fromMain);
    return startup;
}
