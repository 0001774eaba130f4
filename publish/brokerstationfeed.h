#pragma once

#include "acquisition/gridevent.h"
#include "acquisition/stationfeed.h"
#include "core/brokerurl.h"
#include "publish/mqttconnection.h"
#include "publish/stationroster.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// Several of a broker's stations at once, on a client of its own: every station's retained
// status lists them (bounded as RemoteStations' list, kMaxStations, this program's own name
// never listed), and of up to kMaxFollowed followed ones the telegrams and the retained info
// with their clocks. A telegrams message is refused as RemoteStations refuses it (its times far
// from this host's clock or going backwards, said once per station); telegrams not after the
// station's newest passed on (a message the broker brings again) are left out.
// It also carries the grid events between windows: the one that computes them publishes each
// final one under <prefix>/<own station>/grid_events (QoS 1, not retained: a grid event is
// news once), and one that receives them hears every station's, at most
// kMaxGridEventsPerMinute of them.
class BrokerStationFeed : public StationFeed
{
    Q_OBJECT

public:
    static constexpr int kMaxFollowed = 16;
    static constexpr int kMaxStations = StationRoster::kMaxStations;
    static constexpr int kRetainedWaitMs = StationRoster::kRetainedWaitMs;
    static constexpr int kListChangeMs = StationRoster::kListChangeMs;
    // Grid events received, from all stations together: at most so many a minute.
    static constexpr int kMaxGridEventsPerMinute = 60;
    // Milliseconds since the Unix epoch, which a station's times must fit; the system clock
    // unless a test sets another.
    using Clock = std::function<std::int64_t()>;

    BrokerStationFeed(BrokerUrl broker, QString password, QString caFile,
                      QObject *parent = nullptr);
    ~BrokerStationFeed() override;

    // False, with the reason in `why`, when the client cannot even be set up.
    bool start(QString &why);
    void stop();
    bool isConnected() const { return m_connected; }

    // The name this program publishes under: never listed, and the grid events' publisher.
    void setOwnStation(const QString &station);
    const QString &ownStation() const { return m_roster.own(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    QStringList stations() const override;
    // The first kMaxFollowed of these that a topic level can name.
    void follow(const QStringList &stations) override;
    QStringList followed() const;
    ClockInfo clockOf(const QString &station) const override;
    // Telegrams messages refused for their times.
    std::uint64_t refusedMessages() const { return m_refusedMessages; }
    // Grid events received beyond kMaxGridEventsPerMinute, left out.
    std::uint64_t gridEventsLeftOut() const { return m_gridEventsLeftOut; }

    // Nothing without an own station name or a connection.
    bool publishGridEvent(const GridEvent &event);
    // From now on every station's grid events, as gridEventReceived; off: none.
    void receiveGridEvents(bool on);

Q_SIGNALS:
    void gridEventReceived(const QString &publisher, const GridEvent &event);
    // Said once each: the list is full, a station's telegrams or grid events refused.
    void logLine(const QString &line);

private:
    struct Followed
    {
        ClockInfo clock;
        std::int64_t newestUs = 0;
        bool refusedSaid = false;
    };

    void connectionChanged(bool isConnected);
    void received(const QString &topic, const QByteArray &payload);
    void statusReceived(const QString &station, const QByteArray &payload);
    void telegramsReceivedFrom(const QString &station, const QByteArray &payload);
    void infoReceived(const QString &station, const QByteArray &payload);
    void gridEventFrom(const QString &station, const QByteArray &payload);
    void subscribeFollowed(const QString &station);
    QByteArray topicOf(const QString &station, const char *leaf) const;

    BrokerUrl m_broker;
    QString m_password; // never logged
    QString m_caFile;
    std::unique_ptr<MqttConnection> m_connection;
    bool m_connected = false;
    StationRoster m_roster;
    std::map<QString, Followed> m_followed;
    bool m_receiveGridEvents = false;
    bool m_badGridEventSaid = false;
    std::int64_t m_gridEventMinuteMs = 0; // when the present minute's count began
    int m_gridEventsThisMinute = 0;
    std::uint64_t m_gridEventsLeftOut = 0;
    Clock m_clock;
    std::uint64_t m_refusedMessages = 0;
};
