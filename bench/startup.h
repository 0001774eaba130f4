#pragma once

#include "bench/summary.h"

#include <QObject>

#include <cstdint>
#include <optional>

class DeviceChild;
class QWidget;

// Stamps the moment the window's first frame is complete: the first paint of the window, then
// the end of that backing-store pass (a zero timer runs after it).
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget &window);

    std::optional<std::int64_t> shownAtNs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painted = false;
};

// Waits until the first frame is done; false when it did not come in time.
bool waitForFirstFrame(const FirstFrame &first);

// Start-up of fresh processes, each building the window on the device.
struct Startup
{
    Summary toShownMs;     // from starting the process
    Summary mainToShownMs; // from entering main()
    double peakMiB = 0;    // largest of the fresh processes
    bool allOpened = true;
    int failures = 0;
};

// Starts this executable a few times as a start-up probe (see isStartupProbe).
Startup measureStartup(const DeviceChild &device);

// Whether this process was started as a start-up probe: it then runs runStartupProbe instead of
// the benchmark.
bool isStartupProbe(int argc, char **argv);
// Builds the window on the device and prints when its first frame was done.
int runStartupProbe(int argc, char **argv, std::int64_t mainAtNs);
