#include "publish/monitorpublisher.h"

#include "acquisition/eventwatch.h"
#include "acquisition/hostclock.h"
#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "serial/portentry.h"

#include <cmath>

namespace {

constexpr int kClockIntervalMs = 60'000;
// The rate as the info tells it: a tenth of a ppm is what the fit resolves.
constexpr double kPpmStep = 0.1;

} // namespace

MonitorPublisher::MonitorPublisher(Monitor &monitor, std::unique_ptr<BrokerPublisher> publisher,
                                   Follow follows, QObject *parent)
    : Publishing(parent), m_monitor(monitor), m_publisher(std::move(publisher)), m_follow(follows)
{
    // A remote station's telegrams come through the same stream, but only while the link is
    // closed: an open link is what the window publishes.
    connect(&m_monitor, &Monitor::telegramsTaken, this,
            [this](const std::vector<Reading> &telegrams) {
                if (m_active)
                    m_publisher->publish(telegrams);
            });
    connect(&m_monitor.events(), &EventWatch::eventStarted, this, &MonitorPublisher::eventChanged);
    connect(&m_monitor.events(), &EventWatch::eventEnded, this, &MonitorPublisher::eventChanged);
    m_publisher->setSinks([this](const QString &line) { Q_EMIT logLine(line); },
                          [this] { changed(); });
    connect(&m_monitor.hostClock(), &HostClockWatch::changed, this, &MonitorPublisher::tellClocks);
    m_clockTimer.setInterval(kClockIntervalMs);
    connect(&m_clockTimer, &QTimer::timeout, this, &MonitorPublisher::tellClocks);
    m_clockTimer.start();
    tellClocks();
    m_shown = state();
    if (m_follow != Follow::Link)
        return;
    connect(&m_monitor.stream(), &ReadingStream::linkChanged, this, &MonitorPublisher::follow);
    connect(&m_monitor, &Monitor::remoteChanged, this, [this] {
        followRemote();
        follow();
    });
    followRemote();
    follow();
}

void MonitorPublisher::tellClocks()
{
    ClockInfo clocks;
    if (const std::optional<double> ppm = m_monitor.stream().meterClockPpm())
        clocks.meterPpm = std::round(*ppm / kPpmStep) * kPpmStep;
    if (const std::optional<HostClockState> host = m_monitor.hostClock().state()) {
        clocks.hostSynchronized = host->synchronised;
        clocks.hostErrorSeconds = static_cast<double>(host->estimatedErrorUs) / 1e6;
    }
    m_publisher->setClocks(clocks);
}

MonitorPublisher::~MonitorPublisher()
{
    deactivate();
    m_publisher->setSinks({}, {});
}

bool MonitorPublisher::start()
{
    if (!m_active)
        m_active = m_publisher->start();
    changed();
    return m_active;
}

void MonitorPublisher::stop()
{
    deactivate();
}

PublishingState MonitorPublisher::state() const
{
    return {m_publisher->brokerDisplay(), m_publisher->station(), m_active,
            m_publisher->isConnected(), m_publisher->droppedSeconds()};
}

void MonitorPublisher::followRemote()
{
    disconnect(m_remoteState);
    if (RemoteSource *remote = m_monitor.remote())
        m_remoteState =
            connect(remote, &RemoteSource::stateChanged, this, &MonitorPublisher::follow);
}

void MonitorPublisher::follow()
{
    const LinkState link = m_monitor.stream().status().state;
    const RemoteSource *remote = m_monitor.remote();
    if (!link.open || (remote && !remote->state().station.isEmpty())) {
        deactivate();
        return;
    }
    m_publisher->setDevice(QString::fromStdString(portName(link.portNumber)), link.baudRate);
    start();
}

void MonitorPublisher::eventChanged(const AlarmEvent &event)
{
    if (!m_active)
        return;
    // The monitor ends what runs when a link opens, so an event that ends here began on this
    // device's readings, while publishing.
    m_publisher->publishEvent(event, !m_monitor.events().running().empty());
}

void MonitorPublisher::deactivate()
{
    if (!m_active)
        return;
    // The readings stop here for the broker: what runs ends there, its end unknown, before
    // offline is said; the watch goes on for everyone else.
    const std::vector<AlarmEvent> ends = m_monitor.events().unknownEnds();
    for (std::size_t i = 0; i < ends.size(); ++i)
        m_publisher->publishEvent(ends[i], i + 1 < ends.size());
    m_active = false;
    m_publisher->stop();
    changed();
}

void MonitorPublisher::changed()
{
    const PublishingState now = state();
    if (now == m_shown)
        return;
    m_shown = now;
    Q_EMIT stateChanged();
}
