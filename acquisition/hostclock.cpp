/*
 * Reads the kernel's clock discipline state on Linux, checks it at start and on a timer, and emits
 * changed() only when a reading differs enough from the last one told. start() runs one check
 * before the timer begins. Because m_checked starts false, that first check always emits, even
 * when no state is known. The free functions put host and meter clock states into German text, and
 * allow a meter rate correction only while the host is synchronised.
 */
#include "acquisition/hostclock.h"

#include <QString>

#include <cstdlib>

#if defined(__linux__)
#include <sys/timex.h>
#endif

HostClockWatch::HostClockWatch(QObject *parent)
    : HostClockWatch(&HostClockWatch::readKernel, parent)
{}

HostClockWatch::HostClockWatch(Source source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HostClockWatch::check);
}

std::optional<HostClockState> HostClockWatch::readKernel()
{
#if defined(__linux__)
    timex tx{};
    // modes 0: only read.
    const int state = adjtimex(&tx);
    if (state == -1)
        return std::nullopt;
    HostClockState clock;
    // Synchronised only when adjtimex reports no TIME_ERROR and the STA_UNSYNC flag is clear;
    // esterror is given in microseconds.
    clock.synchronised = state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
    clock.estimatedErrorUs = tx.esterror;
    return clock;
#else
    return std::nullopt;
#endif
}

bool HostClockWatch::differs(const std::optional<HostClockState> &a,
                             const std::optional<HostClockState> &b)
{
    if (a.has_value() != b.has_value())
        return true;
    if (!a)
        return false;
    if (a->synchronised != b->synchronised)
        return true;
    // The threshold grows with the error: from 4000 µs it is 2000 µs, so a move from 4000 to 5500
    // is no change; below 2000 µs the fixed 1000 µs applies.
    const std::int64_t step = std::max(kErrorStepUs, a->estimatedErrorUs / 2);
    return std::llabs(b->estimatedErrorUs - a->estimatedErrorUs) >= step;
}

void HostClockWatch::start()
{
    check();
    m_timer.start();
}

void HostClockWatch::check()
{
    // A missing source counts as an unknown state rather than failing.
    const std::optional<HostClockState> now = m_source ? m_source() : std::nullopt;
    if (m_checked && !differs(m_state, now))
        return;
    m_checked = true;
    m_state = now;
    Q_EMIT changed(m_state);
}

QString hostClockText(const std::optional<HostClockState> &state, const QLocale &locale)
{
    if (!state)
        return QStringLiteral("unbekannt");
    if (!state->synchronised)
        return QStringLiteral("nicht synchronisiert");
    return QStringLiteral("synchronisiert (geschätzter Fehler %1 ms)")
        .arg(locale.toString(static_cast<double>(state->estimatedErrorUs) / 1000.0, 'f', 1));
}

QString meterClockText(std::optional<double> ppm, const QLocale &locale)
{
    if (!ppm)
        return QStringLiteral("noch nicht gemessen");
    const QString value = locale.toString(*ppm, 'f', 1);
    return (*ppm >= 0 ? QStringLiteral("+") : QString()) + value + QStringLiteral(" ppm");
}

std::optional<double> timeDeviationCorrectionPpm(std::optional<double> meterPpm,
                                                 const std::optional<HostClockState> &host)
{
    // A meter rate measured against an unsynchronised or unknown host clock is not used.
    if (!meterPpm || !host || !host->synchronised)
        return std::nullopt;
    return meterPpm;
}
