#include "processcost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr int kStopWaitMs = 5000;

} // namespace

double cpuSecondsPrecise(qint64 pid)
{
    double ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            ns += file.readAll().split(' ').value(0).toDouble();
    }
    return ns / kNsPerSecond;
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
    if (child.waitForFinished(kStopWaitMs))
        return static_cast<double>(stopping.nsecsElapsed()) / kNsPerMs;
    child.kill();
    child.waitForFinished();
    return kStopWaitMs;
}

