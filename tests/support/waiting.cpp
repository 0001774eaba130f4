/*
 * Event-loop helpers for tests: waitUntil() polls a condition between events, runFor() only runs
 * the loop, and waitForNextPoll() uses waitUntil() to wait for a driver's poll counter to advance.
 */
#include "tests/support/waiting.h"

#include "serial/commportdriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    constexpr int kLookAgainMs = 1;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer lookAgain;
    lookAgain.setTimerType(Qt::PreciseTimer);
    lookAgain.start(kLookAgainMs);
    // Processing events blocks until something arrives; the 1 ms timer guarantees a wakeup, so the
    // deadline and time-based conditions are checked.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Checked again after the deadline, so a condition that became true at the last moment still
    // counts.
    return condition();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForNextPoll(const CommPortDriver &link, int timeoutMs)
{
    const quint64 before = link.pollsSinceOpen();
    // Compared against a snapshot taken first, so a poll already done before the call does not
    // count.
    return waitUntil([&] { return link.pollsSinceOpen() > before; }, timeoutMs);
}
