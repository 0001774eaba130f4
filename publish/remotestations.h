#pragma once

#include "brokerurl.h"
#include "mqttconnection.h"
#include "remotesource.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <set>

// The stations that publish to a broker, seen through an MqttConnection, whose own thread does
// all network work and hands what it receives over to this object's thread. It follows every
// station's retained status under <prefix>/+/status and the telegrams of the chosen one; while
// the broker is away it is looked for again after 1 s, doubling to 60 s, as a station does. The
// list stays across a reconnect: a station whose retained status does not come again within
// kRetainedWaitMs of it is gone.
class RemoteStations : public RemoteSource
{
    Q_OBJECT

public:
    static constexpr int kRetainedWaitMs = 5000;

    RemoteStations(BrokerUrl broker, QString password, QString caFile, QObject *parent = nullptr);
    ~RemoteStations() override;

    // False, with the reason in `why`, when the client cannot even be set up.
    bool start(QString &why);
    void stop();

    // The name this program publishes under itself, never listed.
    void setOwnStation(const QString &station);

    QStringList stations() const override;
    void choose(const QString &station) override;
    RemoteState state() const override { return m_state; }
    // The client, while started.
    const MqttConnection *connection() const { return m_connection.get(); }

private:
    void connectionChanged(bool isConnected);
    void connectionFailed(const QString &reason);
    void connected();
    void disconnected();
    void received(const QString &topic, const QByteArray &payload);
    void statusReceived(const QString &station, const QByteArray &payload);
    QByteArray topicOf(const QString &station, const char *leaf) const;
    void setState(const RemoteState &state);
    void forgetUnconfirmed();

    BrokerUrl m_broker;
    QString m_password; // never logged
    QString m_caFile;
    std::unique_ptr<MqttConnection> m_connection;
    std::map<QString, bool> m_online; // every station heard of, and whether it says online
    std::set<QString> m_unconfirmed;  // known before a reconnect, not heard of since
    QTimer m_retainedWait;
    QString m_own;
    RemoteState m_state;
};

// The stations on the broker of an mqtt:// or mqtts:// URL, looked for from now on; nothing and
// the reason in `why` when the URL or the client does not do.
std::unique_ptr<RemoteStations> watchStations(const QString &url, const QString &password,
                                              const QString &caFile, QString &why);
