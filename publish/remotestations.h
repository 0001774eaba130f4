#pragma once

#include "acquisition/remotesource.h"
#include "core/brokerurl.h"
#include "publish/mqttconnection.h"
#include "publish/stationroster.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The stations that publish to a broker, seen through an MqttConnection, whose own thread does
// all network work and hands what it receives over to this object's thread. It follows every
// station's retained status under <prefix>/+/status and the telegrams of the chosen one; while
// the broker is away it is looked for again after 1 s, doubling to 60 s, as a station does. The
// list stays across a reconnect: a station whose retained status does not come again within
// kRetainedWaitMs of it is gone.
// Anyone on the broker can announce names: the list holds at most kMaxStations of them (this
// program's own not counted, the chosen one always let in), later ones are left out until one
// of those has gone, and a burst of statuses is told as one change at most every kListChangeMs.
class RemoteStations : public RemoteSource
{
    Q_OBJECT

public:
    static constexpr int kRetainedWaitMs = StationRoster::kRetainedWaitMs;
    static constexpr int kMaxStations = StationRoster::kMaxStations;
    static constexpr int kListChangeMs = StationRoster::kListChangeMs;
    // Milliseconds since the Unix epoch, which a station's times must fit (implausibleTimes);
    // the system clock unless a test sets another.
    using Clock = std::function<std::int64_t()>;

    RemoteStations(BrokerUrl broker, QString password, QString caFile, QObject *parent = nullptr);
    ~RemoteStations() override;

    // False, with the reason in `why`, when the client cannot even be set up.
    bool start(QString &why);
    void stop();

    // The name this program publishes under itself, never listed.
    void setOwnStation(const QString &station);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Telegrams messages left out since their times do not fit this host's clock.
    std::uint64_t refusedMessages() const { return m_refusedMessages; }

    QStringList stations() const override;
    void choose(const QString &station) override;
    RemoteState state() const override { return m_state; }
    // How many times a new station's online was left out because the list was full.
    qint64 stationsLeftOut() const { return m_roster.leftOut(); }
    // The client, while started.
    const MqttConnection *connection() const { return m_connection.get(); }

Q_SIGNALS:
    // Said once, the first time a station is left out.
    void logLine(const QString &line);

private:
    void connectionChanged(bool isConnected);
    void connectionFailed(const QString &reason);
    void connected();
    void disconnected();
    void received(const QString &topic, const QByteArray &payload);
    void statusReceived(const QString &station, const QByteArray &payload);
    QByteArray topicOf(const QString &station, const char *leaf) const;
    void setState(const RemoteState &state);
    void forgotten();

    BrokerUrl m_broker;
    QString m_password; // never logged
    QString m_caFile;
    std::unique_ptr<MqttConnection> m_connection;
    StationRoster m_roster;
    RemoteState m_state;
    Clock m_clock;
    std::uint64_t m_refusedMessages = 0;
    QString m_refusedStation; // logged for already
};

// The stations on the broker of an mqtt:// or mqtts:// URL, looked for from now on; nothing and
// the reason in `why` when the URL or the client does not do.
std::unique_ptr<RemoteStations> watchStations(const QString &url, const QString &password,
                                              const QString &caFile, QString &why);
