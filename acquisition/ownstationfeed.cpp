/*
 * Presents this program's device as a single station of a feed. It forwards the monitor's
 * telegrams only while this station is followed and the local link, not a viewed remote station,
 * supplies them. Its clock info combines the meter's rate, rounded to 0.1 ppm, with the host
 * clock's state. The clocks are worked out once at construction, on each host clock change and
 * every minute, and clockChanged fires only when they differ.
 */
#include "acquisition/ownstationfeed.h"

#include "acquisition/hostclock.h"
#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"

#include <cmath>

namespace {

// The rate as the info tells it: a tenth of a ppm is what the fit resolves.
constexpr double kPpmStep = 0.1;
constexpr double kUsPerSecond = 1e6;

} // namespace

QString ownDeviceName()
{
    return QStringLiteral("Dieses Gerät");
}

OwnStationFeed::OwnStationFeed(Monitor &monitor, QObject *parent)
    : StationFeed(parent), m_monitor(monitor), m_name(ownDeviceName())
{
    connect(&m_monitor, &Monitor::telegramsTaken, this,
            [this](const std::vector<Reading> &telegrams) {
                if (m_followed && ownDeviceRead())
                    Q_EMIT telegramsReceived(m_name, telegrams);
            });
    connect(&m_monitor.hostClock(), &HostClockWatch::changed, this, &OwnStationFeed::tellClocks);
    m_clockTimer.setInterval(kClockIntervalMs);
    connect(&m_clockTimer, &QTimer::timeout, this, &OwnStationFeed::tellClocks);
    m_clockTimer.start();
    tellClocks();
}

bool OwnStationFeed::ownDeviceRead() const
{
    // A remote station viewed comes through the same stream, but only while the link is closed.
    const RemoteSource *remote = m_monitor.remote();
    return m_monitor.stream().status().state.open &&
           !(remote && !remote->state().station.isEmpty());
}

void OwnStationFeed::setName(const QString &name)
{
    // An empty name falls back to the default, so the station always has a name.
    const QString next = name.isEmpty() ? ownDeviceName() : name;
    if (next == m_name)
        return;
    m_name = next;
    Q_EMIT stationsChanged();
}

void OwnStationFeed::follow(const QStringList &stations)
{
    // Decided by name once: a later rename keeps this decision until follow() is called again.
    m_followed = stations.contains(m_name);
}

ClockInfo OwnStationFeed::clockOf(const QString &station) const
{
    // Any other name gets an empty ClockInfo.
    return station == m_name ? m_clock : ClockInfo{};
}

void OwnStationFeed::tellClocks()
{
    ClockInfo clocks;
    if (const std::optional<double> ppm = m_monitor.stream().meterClockPpm())
        clocks.meterPpm = std::round(*ppm / kPpmStep) * kPpmStep;
    if (const std::optional<HostClockState> host = m_monitor.hostClock().state()) {
        clocks.hostSynchronized = host->synchronised;
        // Microseconds to seconds, e.g. 1500 gives 0.0015.
        clocks.hostErrorSeconds = static_cast<double>(host->estimatedErrorUs) / kUsPerSecond;
    }
    if (clocks == m_clock)
        return;
    m_clock = clocks;
    Q_EMIT clockChanged(m_name);
}
