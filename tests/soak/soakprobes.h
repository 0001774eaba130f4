#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

// What a soak run watches of its own process, read from /proc and getrusage.
namespace soak {

inline int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::System)
                                .size());
}

// Whether the process holds a descriptor on this device node ("/dev/pts/7").
inline bool holdsDevice(const QString &node)
{
    if (node.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == node)
            return true;
    }
    return false;
}

inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// User + system time of the whole process, in seconds.
inline double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    constexpr double kUsPerSecond = 1e6;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / kUsPerSecond;
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
// The loop sleeps between events (a timed processEvents() would spin), a short timer wakes it
// to look again.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    constexpr int kLookAgainMs = 1;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer lookAgain;
    lookAgain.setTimerType(Qt::PreciseTimer);
    lookAgain.start(kLookAgainMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets deleteLater() and other posted clean-up run before descriptors are counted.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline double maxOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline double meanOf(const std::vector<double> &values)
{
    return values.empty() ? 0
                          : std::accumulate(values.begin(), values.end(), 0.0) /
                                static_cast<double>(values.size());
}

} // namespace soak

namespace soak {

// Prints a figure for the log and keeps it in soak-<name>.txt in the working directory (the
// build's tests/soak), so a passing run's figures can be quoted too.
inline void report(const char *name, const QString &line)
{
    std::printf("[soak %s] %s\n", name, qPrintable(line));
    std::fflush(stdout);
    QFile file(QStringLiteral("soak-%1.txt").arg(QLatin1String(name)));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace soak
