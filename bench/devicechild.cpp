/*
 * Runs the simulated device in a forked child and shares a DeviceLog with it through an anonymous
 * shared mapping. start maps and zeroes the log, forks, and polls until the child sets state. The
 * child brings up the device, copies its paths into the log and stamps each telegram's write time
 * from a Qt timer. The parent reads the log through the accessors, and stop closes the quit pipe,
 * reaps the child and returns its CPU time.
 */
#include "bench/devicechild.h"

#include "sim/simulateddevice.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMsPerSecond = 1000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kStartTimeoutMs = 10'000;
constexpr int kUsPerMs = 1000;
constexpr int kPollStepUs = 1000;

} // namespace

// Shared between the processes; lock-free atomics work across a MAP_SHARED mapping.
struct DeviceLog
{
    // A ring indexed by telegram number modulo kCycle: slot 37 holds the time of telegram 37, then
    // of 137, 237 and so on.
    std::atomic<std::int64_t> writtenAtNs[DeviceChild::kCycle];
    std::atomic<std::uint64_t> written;
    std::atomic<std::int64_t> startedAtNs;
    std::atomic<int> state; // 0 starting, 1 ready, -1 failed
    std::atomic<bool> paused;
    char devicePath[PATH_MAX];
    char ptyName[PATH_MAX];
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

namespace {

// Returns when the parent closes the quit pipe; the device's destructor then removes its
// temporary directory.
int runDevice(DeviceLog &log, int quitFd, int telegramsPerSecond)
{
    int argc = 1;
    char name[] = "tavelkorn-bench-device";
    char *argv[] = {name, nullptr};
    // QCoreApplication keeps argc and argv by reference, so both live on this frame for the whole
    // run.
    QCoreApplication app(argc, argv);
    SimulatedDevice device;
    if (!device.isPresent()) {
        log.state = -1;
        return 1;
    }
    std::strncpy(log.devicePath, device.devicePath().toLocal8Bit().constData(), PATH_MAX - 1);
    std::strncpy(log.ptyName, device.ptyName().toLocal8Bit().constData(), PATH_MAX - 1);

    QSocketNotifier quit(quitFd, QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    std::uint64_t next = 0;
    QObject::connect(&timer, &QTimer::timeout, &device, [&] {
        if (log.paused)
            return;
        const int index = static_cast<int>(next % DeviceChild::kCycle);
        // Stamped before the write, so the latency includes the write itself.
        log.writtenAtNs[index] = monotonicNs();
        device.writeTelegram(DeviceChild::countOf(index));
        // written is stored after the slot, so a parent that sees written reach n finds the time
        // of telegram n-1 already in place.
        log.written = ++next;
    });
    log.startedAtNs = monotonicNs();
    // The interval is an integer: 50 per second gives 20 ms, while 3 per second gives 333 ms, a
    // little more than 3 telegrams a second.
    timer.start(kMsPerSecond / telegramsPerSecond);
    // Ready is set last, after the paths are copied, so the parent reads the paths only once they
    // are complete.
    log.state = 1;
    return app.exec();
}

[[noreturn]] void runChild(DeviceLog &log, int quitFd, int telegramsPerSecond)
{
    // Never outlive the benchmark.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // _exit: the fork must not run the parent's atexit handlers or flush its stdio twice.
    ::_exit(runDevice(log, quitFd, telegramsPerSecond));
}

} // namespace

DeviceChild::~DeviceChild()
{
    stop();
    if (m_log)
        ::munmap(m_log, sizeof(DeviceLog));
}

bool DeviceChild::start(int telegramsPerSecond)
{
    void *shared = ::mmap(nullptr, sizeof(DeviceLog), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    m_log = new (shared) DeviceLog{};
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    // The child drops its copy of the write end; otherwise it would hold the pipe open itself and
    // never see end of file.
    if (m_pid == 0) {
        ::close(pipeFds[1]);
        runChild(*m_log, pipeFds[0], telegramsPerSecond);
    }
    ::close(pipeFds[0]);
    m_quitPipe = pipeFds[1];
    ::fcntl(m_quitPipe, F_SETFD, FD_CLOEXEC);
    // Polls every 1 ms for up to 10 s, 10000 steps; a state of -1 from the child ends the wait at
    // once.
    for (int waited = 0; m_log->state == 0 && waited < kStartTimeoutMs * kUsPerMs;
         waited += kPollStepUs)
        ::usleep(kPollStepUs);
    return m_log->state == 1;
}

double DeviceChild::stop()
{
    // Returns 0 when the child was never started, when fork failed, or after an earlier stop,
    // since each leaves the pid at -1.
    if (m_pid <= 0)
        return 0;
    ::close(m_quitPipe);
    m_quitPipe = -1;
    int status = 0;
    rusage usage{};
    ::wait4(m_pid, &status, 0, &usage);
    m_pid = -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString DeviceChild::devicePath() const
{
    return m_log ? QString::fromLocal8Bit(m_log->devicePath) : QString();
}

QString DeviceChild::ptyName() const
{
    return m_log ? QString::fromLocal8Bit(m_log->ptyName) : QString();
}

std::uint64_t DeviceChild::written() const
{
    return m_log ? m_log->written.load() : 0;
}

std::int64_t DeviceChild::writtenAtNs(int index) const
{
    return m_log ? m_log->writtenAtNs[index].load() : 0;
}

void DeviceChild::setPaused(bool paused)
{
    if (m_log)
        m_log->paused = paused;
}

double DeviceChild::runningSeconds() const
{
    return m_log ? static_cast<double>(monotonicNs() - m_log->startedAtNs) / kNsPerSecond : 0;
}
