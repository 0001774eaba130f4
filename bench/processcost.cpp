/*
 * Reads a running process's cost from Linux's /proc: CPU seconds summed over the schedstat files
 * of every thread or taken from the main thread alone, voluntary context switches summed over each
 * thread's status file, and the resident high-water mark; stopChild ends a child and times how
 * long that took. Each reader opens the files afresh on every call, so it sees the process as it
 * is at that moment. A thread that ends between listing and reading counts as zero or is skipped.
 */
#include "bench/processcost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr int kStopWaitMs = 5000;

double threadCpuSeconds(const QString &taskPath)
{
    QFile file(taskPath + QStringLiteral("/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The first field of schedstat is the time spent on the CPU in nanoseconds; a file whose first
    // field does not parse gives 0.
    return file.readAll().split(' ').value(0).toDouble() / kNsPerSecond;
}

QStringList taskPaths(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    QStringList paths;
    // Each directory under task is one thread, and the main thread's directory has the process id
    // as its name.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        paths << tasks.filePath(task);
    return paths;
}

} // namespace

double cpuSecondsPrecise(qint64 pid)
{
    double seconds = 0;
    for (const QString &task : taskPaths(pid))
        seconds += threadCpuSeconds(task);
    return seconds;
}

double mainThreadCpuSecondsPrecise(qint64 pid)
{
    return threadCpuSeconds(QStringLiteral("/proc/%1/task/%1").arg(pid));
}

long sleepsOf(qint64 pid)
{
    static constexpr char kVoluntary[] = "voluntary_ctxt_switches:";
    long sleeps = 0;
    for (const QString &task : taskPaths(pid)) {
        QFile file(task + QStringLiteral("/status"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith(kVoluntary))
                sleeps +=
                    line.mid(static_cast<qsizetype>(sizeof kVoluntary - 1)).trimmed().toLong();
    }
    return sleeps;
}

double peakResidentMiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0 / kBytesPerMiB;
    return -1;
}

double stopChild(QProcess &child)
{
    QElapsedTimer stopping;
    stopping.start();
    child.terminate();
    // The child gets up to kStopWaitMs after SIGTERM; past that it is killed and the full wait is
    // returned, so a killed child always reads as 5000 ms.
    if (child.waitForFinished(kStopWaitMs))
        return static_cast<double>(stopping.nsecsElapsed()) / kNsPerMs;
    child.kill();
    child.waitForFinished();
    return kStopWaitMs;
}
