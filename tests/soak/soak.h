#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

// What the soak runs share beside the test-support library: their figures and the clean-up
// before a count.
namespace soak {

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
