#pragma once

#include "acquisition/publishing.h"
#include "publish/brokerpublisher.h"

#include <QTimer>

#include <memory>

class Monitor;

// A monitor's readings on a broker, for the window and the station alike: every poll's
// telegrams, the seconds and the events go out while it is active. The window's follows the
// link: active while the monitor's link is open and no remote station is shown, the retained
// info naming the port and rate; otherwise its entry says offline and the connection is closed,
// so a station being viewed is never published again under another name. The station's is
// active from start() to stop(). The running events are the monitor's event watch's: going
// inactive ends them on the broker only.
class MonitorPublisher : public Publishing
{
    Q_OBJECT

public:
    enum class Follow { Link, StartAndStop };

    MonitorPublisher(Monitor &monitor, std::unique_ptr<BrokerPublisher> publisher,
                     Follow follows = Follow::Link, QObject *parent = nullptr);
    // Ends what runs on the broker, then says offline.
    ~MonitorPublisher() override;

    // For Follow::StartAndStop. False, with the reason logged, when the client cannot even be
    // set up.
    bool start();
    void stop();

    PublishingState state() const override;

Q_SIGNALS:
    void logLine(const QString &text);

private:
    void tellClocks();
    void followRemote();
    void follow();
    void eventChanged(const AlarmEvent &event);
    void deactivate();
    void changed();

    Monitor &m_monitor;
    std::unique_ptr<BrokerPublisher> m_publisher;
    Follow m_follow;
    QMetaObject::Connection m_remoteState;
    bool m_active = false;
    QTimer m_clockTimer; // the meter's rate moves slowly: told once a minute
    PublishingState m_shown;
};
