#include "remotestations.h"

#include "payloads.h"

namespace {

constexpr int kQos = 1;
constexpr QLatin1StringView kOnline("online");

} // namespace

RemoteStations::RemoteStations(BrokerUrl broker, QString password, QString caFile, QObject *parent)
    : RemoteSource(parent), m_broker(std::move(broker)), m_password(std::move(password)),
      m_caFile(std::move(caFile))
{
    m_state.broker = m_broker.display();
    m_state.brokerAddress = QStringLiteral("%1:%2").arg(m_broker.host).arg(m_broker.port);
    m_retainedWait.setSingleShot(true);
    m_retainedWait.setInterval(kRetainedWaitMs);
    connect(&m_retainedWait, &QTimer::timeout, this, &RemoteStations::forgetUnconfirmed);
}

RemoteStations::~RemoteStations()
{
    stop();
}

bool RemoteStations::start(QString &why)
{
    // No id of its own: the broker gives one, so two windows never push each other out.
    MqttConnectionSettings settings{.broker = m_broker,
                                    .password = m_password,
                                    .caFile = m_caFile,
                                    .clientId = {},
                                    .willTopic = {},
                                    .willPayload = {}};
    auto connection = std::make_unique<MqttConnection>(std::move(settings));
    connect(connection.get(), &MqttConnection::connectedChanged, this,
            &RemoteStations::connectionChanged);
    connect(connection.get(), &MqttConnection::messageReceived, this, &RemoteStations::received);
    connect(connection.get(), &MqttConnection::failed, this, &RemoteStations::connectionFailed);
    if (const auto problem = connection->start()) {
        why = *problem;
        return false;
    }
    m_connection = std::move(connection);
    return true;
}

void RemoteStations::stop()
{
    if (!m_connection)
        return;
    m_connection->disconnect(this);
    m_connection.reset();
    m_retainedWait.stop();
}

void RemoteStations::setOwnStation(const QString &station)
{
    if (station == m_own)
        return;
    m_own = station;
    Q_EMIT stationsChanged();
}

QStringList RemoteStations::stations() const
{
    QStringList names;
    for (const auto &[station, online] : m_online)
        if ((online && station != m_own) || station == m_state.station)
            names << station;
    if (!m_state.station.isEmpty() && !m_online.count(m_state.station))
        names << m_state.station;
    names.sort();
    return names;
}

void RemoteStations::choose(const QString &station)
{
    if (station == m_state.station)
        return;
    if (m_connection && m_state.brokerConnected && !m_state.station.isEmpty())
        m_connection->unsubscribe(topicOf(m_state.station, "telegrams"));
    RemoteState next = m_state;
    next.station = station;
    const auto known = m_online.find(station);
    next.stationOnline = known != m_online.end() && known->second;
    if (m_connection && m_state.brokerConnected && !station.isEmpty())
        m_connection->subscribe(topicOf(station, "telegrams"), kQos);
    setState(next);
}

QByteArray RemoteStations::topicOf(const QString &station, const char *leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_broker.prefix, station, QLatin1String(leaf)).toUtf8();
}

void RemoteStations::setState(const RemoteState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void RemoteStations::connectionChanged(bool isConnected)
{
    if (isConnected)
        connected();
    else
        disconnected();
}

void RemoteStations::connectionFailed(const QString &reason)
{
    // Why an attempt failed; what goes wrong on a connection that stands is only counted.
    if (m_state.brokerConnected || reason.isEmpty())
        return;
    RemoteState next = m_state;
    next.problem = reason.at(0).toUpper() + reason.mid(1);
    setState(next);
}

void RemoteStations::connected()
{
    RemoteState next = m_state;
    // What a station said while the broker was away is told again by its retained status; until
    // then the list stays as it was, and the chosen one as last heard of.
    m_unconfirmed.clear();
    for (const auto &entry : m_online)
        m_unconfirmed.insert(entry.first);
    m_retainedWait.start();
    const auto known = m_online.find(next.station);
    next.brokerConnected = true;
    next.stationOnline = known != m_online.end() && known->second;
    next.problem.clear();
    m_connection->subscribe(topicOf(QStringLiteral("+"), "status"), kQos);
    if (!next.station.isEmpty())
        m_connection->subscribe(topicOf(next.station, "telegrams"), kQos);
    setState(next);
    Q_EMIT stationsChanged();
}

void RemoteStations::forgetUnconfirmed()
{
    const QStringList before = stations();
    for (const QString &station : m_unconfirmed)
        m_online.erase(station);
    m_unconfirmed.clear();
    if (stations() != before)
        Q_EMIT stationsChanged();
    const auto known = m_online.find(m_state.station);
    if (!m_state.station.isEmpty() && known == m_online.end()) {
        RemoteState next = m_state;
        next.stationOnline = false;
        setState(next);
    }
}

void RemoteStations::disconnected()
{
    RemoteState next = m_state;
    next.brokerConnected = false;
    next.stationOnline = false;
    setState(next);
}

void RemoteStations::received(const QString &topic, const QByteArray &payload)
{
    const QString head = m_broker.prefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return;
    const QStringList levels = topic.mid(head.size()).split(QLatin1Char('/'));
    if (levels.size() != 2)
        return;
    const QString &station = levels.at(0);
    if (levels.at(1) == QLatin1String("status")) {
        statusReceived(station, payload);
    } else if (levels.at(1) == QLatin1String("telegrams") && station == m_state.station) {
        // A message that is none is left out; the next poll's comes a moment later.
        if (auto telegrams = readTelegramsPayload(payload); telegrams && !telegrams->empty())
            Q_EMIT telegramsReceived(*telegrams);
    }
}

void RemoteStations::statusReceived(const QString &station, const QByteArray &payload)
{
    const bool online = payload == QByteArray(kOnline.data(), kOnline.size());
    m_unconfirmed.erase(station);
    const auto known = m_online.find(station);
    const bool listedBefore = known != m_online.end() && known->second;
    // An emptied retained status says the station is gone for good.
    if (payload.isEmpty())
        m_online.erase(station);
    else
        m_online[station] = online;
    if (listedBefore != online)
        Q_EMIT stationsChanged();
    if (station == m_state.station) {
        RemoteState next = m_state;
        next.stationOnline = online;
        setState(next);
    }
}

std::unique_ptr<RemoteStations> watchStations(const QString &url, const QString &password,
                                              const QString &caFile, QString &why)
{
    const auto broker = parseBrokerUrl(url, why);
    if (!broker) {
        why = QStringLiteral("%1 %2").arg(url, why);
        return nullptr;
    }
    auto stations = std::make_unique<RemoteStations>(*broker, password, caFile);
    if (!stations->start(why))
        return nullptr;
    return stations;
}
