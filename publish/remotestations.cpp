/*
 * Keeps the RemoteState that a viewer of remote stations shows, driven by an MqttConnection's
 * signals and a StationRoster. start builds the connection and wires its connection, message and
 * failure signals to the private handlers. On each connect, the handler subscribes to every
 * station's status and to the chosen station's telegrams, and choose later moves that telegrams
 * subscription. Statuses pass through the roster, which decides who is listed; telegrams of the
 * chosen station are parsed, checked against m_clock and emitted again. Every change of state goes
 * through setState, which emits stateChanged only when something differs.
 */
#include "publish/remotestations.h"

#include "publish/payloads.h"

#include <QDateTime>

namespace {

// Subscriptions ask for at-least-once delivery.
constexpr int kQos = 1;

} // namespace

RemoteStations::RemoteStations(BrokerUrl broker, QString password, QString caFile, QObject *parent)
    : RemoteSource(parent), m_broker(std::move(broker)), m_password(std::move(password)),
      m_caFile(std::move(caFile)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The broker never changes for this object, so its shown text and host:port are set once here.
    m_state.broker = m_broker.display();
    m_state.brokerAddress = QStringLiteral("%1:%2").arg(m_broker.host).arg(m_broker.port);
    // The roster's list changes become this source's stationsChanged, and its forgetting after a
    // reconnect may take the chosen station offline.
    connect(&m_roster, &StationRoster::listChanged, this, &RemoteSource::stationsChanged);
    connect(&m_roster, &StationRoster::forgotten, this, &RemoteStations::forgotten);
    connect(&m_roster, &StationRoster::fullOnce, this,
            [this] { Q_EMIT logLine(StationRoster::fullText(m_broker.display())); });
}

RemoteStations::~RemoteStations()
{
    // The connection is cut from this object and released before the members it reaches are
    // destroyed.
    stop();
}

bool RemoteStations::start(QString &why)
{
    // The signals are wired before start, so whatever start emits reaches the handlers. The
    // connection is kept only when start succeeds; otherwise it is destroyed here, with the reason
    // in why.
    auto connection = MqttConnection::listener(m_broker, m_password, m_caFile);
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
    // Its signals are cut from this object before it is released, and then the roster's retained
    // wait is stopped.
    m_connection->disconnect(this);
    m_connection.reset();
    m_roster.disconnected();
}

void RemoteStations::setOwnStation(const QString &station)
{
    m_roster.setOwn(station);
}

QStringList RemoteStations::stations() const
{
    // A station is listed unless it is this program's own, and the own name still shows when it is
    // the chosen one. The chosen station is added even while offline. For example, with online {A,
    // B, own} and C chosen, the list is A, B, C.
    QStringList names;
    for (const QString &station : m_roster.online())
        if (station != m_roster.own() || station == m_state.station)
            names << station;
    if (!m_state.station.isEmpty() && !m_roster.isOnline(m_state.station))
        names << m_state.station;
    names.sort();
    return names;
}

void RemoteStations::choose(const QString &station)
{
    // Choosing the current station again changes nothing and does not subscribe again.
    if (station == m_state.station)
        return;
    // Topics change only while connected; otherwise connected() subscribes to the chosen station
    // once the broker is back.
    if (m_connection && m_state.brokerConnected && !m_state.station.isEmpty())
        m_connection->unsubscribe(topicOf(m_state.station, "telegrams"));
    RemoteState next = m_state;
    next.station = station;
    next.stationOnline = m_roster.isOnline(station);
    if (m_connection && m_state.brokerConnected && !station.isEmpty())
        m_connection->subscribe(topicOf(station, "telegrams"), kQos);
    setState(next);
}

QByteArray RemoteStations::topicOf(const QString &station, const char *leaf) const
{
    // Topics are <prefix>/<station>/<leaf>; the station "+" is MQTT's single-level wildcard, which
    // covers every station's status.
    return QStringLiteral("%1/%2/%3").arg(m_broker.prefix, station, QLatin1String(leaf)).toUtf8();
}

void RemoteStations::setState(const RemoteState &state)
{
    // Equal states are ignored, so stateChanged means a real change.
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
    // Only the first letter is raised, so "connection refused" becomes "Connection refused".
    next.problem = reason.at(0).toUpper() + reason.mid(1);
    setState(next);
}

void RemoteStations::connected()
{
    RemoteState next = m_state;
    // Until the stations' retained statuses come again the list stays as it was, and the chosen
    // one as last heard of.
    m_roster.reconnected();
    next.brokerConnected = true;
    next.stationOnline = m_roster.isOnline(next.station);
    next.problem.clear();
    // Subscriptions are made anew on each connect.
    m_connection->subscribe(topicOf(QStringLiteral("+"), "status"), kQos);
    if (!next.station.isEmpty())
        m_connection->subscribe(topicOf(next.station, "telegrams"), kQos);
    setState(next);
    // A listChanged is scheduled even if no status arrives, so views refresh after the reconnect.
    m_roster.tellChange();
}

void RemoteStations::forgotten()
{
    // Only the chosen station's flag depends on the forgetting; the other stations reach views
    // through the roster's list change.
    if (!m_state.station.isEmpty() && !m_roster.isOnline(m_state.station)) {
        RemoteState next = m_state;
        next.stationOnline = false;
        setState(next);
    }
}

void RemoteStations::disconnected()
{
    RemoteState next = m_state;
    next.brokerConnected = false;
    // A lost broker also marks the chosen station offline, while the roster keeps its list for the
    // reconnect.
    next.stationOnline = false;
    setState(next);
}

void RemoteStations::received(const QString &topic, const QByteArray &payload)
{
    // Only topics with exactly two levels under this broker's prefix are handled. With prefix p,
    // p/A/status goes to statusReceived, p/A/telegrams goes on only when A is chosen, and
    // p/A/x/status is ignored.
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
        // A message that is none is left out; the next poll's comes a moment later. One whose
        // times this host cannot have is left out whole, and said once per station.
        auto telegrams = readTelegramsPayload(payload);
        if (!telegrams || telegrams->empty())
            return;
        // Every refused message adds to refusedMessages, whether or not it is warned about.
        if (const auto why = implausibleTimes(*telegrams, m_clock())) {
            ++m_refusedMessages;
            if (station != m_refusedStation)
                qWarning("Station %s: Telegramme verworfen, %s", qUtf8Printable(station),
                         qUtf8Printable(*why));
            m_refusedStation = station;
            return;
        }
        Q_EMIT telegramsReceived(*telegrams);
    }
}

void RemoteStations::statusReceived(const QString &station, const QByteArray &payload)
{
    // The chosen one is always let in; nothing is kept of it but its being chosen.
    if (!m_roster.statusReceived(station, payload, m_state.station))
        return;
    // Only the chosen station's status changes RemoteState.
    if (station == m_state.station) {
        RemoteState next = m_state;
        next.stationOnline = m_roster.isOnline(station);
        setState(next);
    }
}

std::unique_ptr<RemoteStations> watchStations(const QString &url, const QString &password,
                                              const QString &caFile, QString &why)
{
    // On a bad URL, the reason follows the URL as maskedBrokerUrl gives it.
    const auto broker = parseBrokerUrl(url, why);
    if (!broker) {
        why = QStringLiteral("%1 %2").arg(maskedBrokerUrl(url), why);
        return nullptr;
    }
    auto stations = std::make_unique<RemoteStations>(*broker, password, caFile);
    // A failed start leaves its reason in why, and the object is destroyed on return.
    if (!stations->start(why))
        return nullptr;
    return stations;
}
