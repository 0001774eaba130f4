/*
 * Sends state strings to systemd through sd_notify: READY, STOPPING, deduplicated STATUS lines
 * and, when systemd has enabled a watchdog for the service, WATCHDOG keep-alives from a timer on
 * the event loop. Built without systemd support, notify and the timer setup compile to nothing.
 */
#include "station/systemdnotifier.h"

#include "core/config-tavelkorn.h"
#if TAVELKORN_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
// systemd's advice: keep alive at half the watchdog's interval.
constexpr std::uint64_t kKeepAlivesPerInterval = 2;

} // namespace

SystemdNotifier::SystemdNotifier(QObject *parent) : QObject(parent)
{
#if TAVELKORN_HAVE_SYSTEMD
    std::uint64_t intervalUs = 0;
    if (sd_watchdog_enabled(0, &intervalUs) > 0 && intervalUs > 0) {
        // Half the interval, in ms: a 10 s watchdog gives 10,000,000 µs / 2 / 1000 = 5000 ms
        // between keep-alives.
        const std::uint64_t ms = intervalUs / kKeepAlivesPerInterval / kMicrosecondsPerMillisecond;
        m_watchdog.setInterval(
            static_cast<int>(std::clamp<std::uint64_t>(ms, 1, std::numeric_limits<int>::max())));
        connect(&m_watchdog, &QTimer::timeout, this, [this] { notify("WATCHDOG=1"); });
        m_watchdog.start();
    }
#endif
}

void SystemdNotifier::ready()
{
    notify("READY=1");
}

void SystemdNotifier::status(const QString &text)
{
    // Repeated texts are dropped, so status can be called on every poll.
    if (text == m_status)
        return;
    m_status = text;
    notify("STATUS=" + text.toUtf8());
}

void SystemdNotifier::stopping()
{
    notify("STOPPING=1");
}

void SystemdNotifier::notify([[maybe_unused]] const QByteArray &state)
{
#if TAVELKORN_HAVE_SYSTEMD
    sd_notify(0, state.constData());
#endif
}
