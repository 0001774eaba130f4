#pragma once

#include "mqttpublisher.h"
#include "publishing.h"

class Monitor;

// The window's own device on a broker, published as a station publishes: while the monitor's
// link is open and no remote station is shown, every poll's telegrams, the seconds and the
// events go out under the window's name, the retained info naming the port and rate. Otherwise
// the window's entry says offline and the connection is closed, so a station being viewed is
// never published again under another name.
class MonitorPublisher : public Publishing
{
    Q_OBJECT

public:
    MonitorPublisher(Monitor &monitor, PublishSettings settings, QObject *parent = nullptr);
    // Ends what runs, then says offline.
    ~MonitorPublisher() override;

    PublishingState state() const override;
    const MqttPublisher &publisher() const { return m_publisher; }

Q_SIGNALS:
    void logLine(const QString &text);

private:
    void followRemote();
    void follow();
    void eventChanged(const AlarmEvent &event);
    void deactivate();
    void changed();

    Monitor &m_monitor;
    MqttPublisher m_publisher;
    QMetaObject::Connection m_remoteState;
    bool m_active = false;
    // Started while publishing and not ended yet: only their ends are this device's.
    std::vector<AlarmEvent> m_started;
    PublishingState m_shown;
};
