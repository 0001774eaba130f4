#include "monitorpublisher.h"

#include "eventwatch.h"
#include "monitor.h"
#include "portentry.h"
#include "readingstream.h"
#include "remotesource.h"

MonitorPublisher::MonitorPublisher(Monitor &monitor, PublishSettings settings, QObject *parent)
    : Publishing(parent), m_monitor(monitor), m_publisher(std::move(settings))
{
    ReadingStream &stream = m_monitor.stream();
    connect(&stream, &ReadingStream::linkChanged, this, &MonitorPublisher::follow);
    // A remote station's telegrams come through the same stream, but only while the link is
    // closed: an open link is what is published.
    connect(&m_monitor, &Monitor::telegramsTaken, this,
            [this](const std::vector<Reading> &telegrams) {
                if (m_active)
                    m_publisher.publish(telegrams);
            });
    connect(&m_monitor.events(), &EventWatch::eventStarted, this, &MonitorPublisher::eventChanged);
    connect(&m_monitor.events(), &EventWatch::eventEnded, this, &MonitorPublisher::eventChanged);
    connect(&m_monitor, &Monitor::remoteChanged, this, [this] {
        followRemote();
        follow();
    });
    followRemote();
    connect(&m_publisher, &MqttPublisher::logLine, this, &MonitorPublisher::logLine);
    connect(&m_publisher, &MqttPublisher::connectedChanged, this, &MonitorPublisher::changed);
    connect(&m_publisher, &MqttPublisher::droppedSecondsChanged, this, &MonitorPublisher::changed);
    m_shown = state();
    follow();
}

MonitorPublisher::~MonitorPublisher()
{
    deactivate();
}

PublishingState MonitorPublisher::state() const
{
    return {m_publisher.settings().broker.display(), m_publisher.settings().station, m_active,
            m_publisher.isConnected(), m_publisher.droppedSeconds()};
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
    m_publisher.setDevice(QString::fromStdString(portName(link.portNumber)), link.baudRate);
    if (!m_active)
        m_active = m_publisher.start();
    changed();
}

void MonitorPublisher::eventChanged(const AlarmEvent &event)
{
    if (!m_active)
        return;
    // An event a station's readings began, before the port was opened, is not this device's.
    if (event.kind == AlarmEvent::Kind::Started)
        m_started.push_back(event);
    else if (std::erase_if(m_started, [&](const AlarmEvent &started) {
                 return started.isSameEventAs(event);
             }) == 0)
        return;
    m_publisher.publishEvent(event);
}

void MonitorPublisher::deactivate()
{
    if (!m_active)
        return;
    // The device's readings stop here: what runs ends, its end unknown, before offline is said.
    m_monitor.events().finish();
    m_started.clear();
    m_active = false;
    m_publisher.stop();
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
