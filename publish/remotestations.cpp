#include "publish/remotestations.h"

#include "publish/mqttclient.h"
#include "publish/payloads.h"

#include <QDateTime>
#include <QMetaObject>

#include <mosquitto.h>

namespace {

constexpr int kQos = 1;
constexpr QLatin1StringView kOnline("online");

} // namespace

RemoteStations::RemoteStations(BrokerUrl broker, QString password, QString caFile, QObject *parent)
    : RemoteSource(parent), m_broker(std::move(broker)), m_password(std::move(password)),
      m_caFile(std::move(caFile)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_state.broker = m_broker.display();
    m_state.brokerAddress = QStringLiteral("%1:%2").arg(m_broker.host).arg(m_broker.port);
    m_retainedWait.setSingleShot(true);
    m_retainedWait.setInterval(kRetainedWaitMs);
    connect(&m_retainedWait, &QTimer::timeout, this, &RemoteStations::forgetUnconfirmed);
    // Not restarted by a later change, so a steady stream of statuses still shows.
    m_listChange.setSingleShot(true);
    m_listChange.setInterval(kListChangeMs);
    connect(&m_listChange, &QTimer::timeout, this, &RemoteSource::stationsChanged);
}

RemoteStations::~RemoteStations()
{
    stop();
}

bool RemoteStations::start(QString &why)
{
    initialiseMosquitto();
    // No id of its own: the broker gives one, so two windows never push each other out.
    m_client = mosquitto_new(nullptr, true, this);
    if (!m_client) {
        why = QStringLiteral("der MQTT-Client lässt sich nicht anlegen");
        return false;
    }
    if (const auto problem = setUpBrokerClient(m_client, m_broker, m_password, m_caFile)) {
        why = *problem;
        stop();
        return false;
    }
    mosquitto_reconnect_delay_set(m_client, kBrokerFirstRetrySeconds, kBrokerLastRetrySeconds,
                                  true);
    mosquitto_connect_callback_set(m_client, &RemoteStations::onConnect);
    mosquitto_disconnect_callback_set(m_client, &RemoteStations::onDisconnect);
    mosquitto_message_callback_set(m_client, &RemoteStations::onMessage);
    watchConnectionLog(m_client, m_broker, true, &RemoteStations::onLog);
    const QByteArray host = m_broker.host.toUtf8();
    // A broker that is not there yet is no failure: the client's thread keeps trying.
    mosquitto_connect_async(m_client, host.constData(), m_broker.port, kBrokerKeepAliveSeconds);
    if (mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) {
        why = QStringLiteral("der MQTT-Netzwerk-Thread startet nicht");
        stop();
        return false;
    }
    m_started = true;
    return true;
}

void RemoteStations::stop()
{
    if (!m_client)
        return;
    if (m_started) {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
    }
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_started = false;
    m_retainedWait.stop();
}

void RemoteStations::listChanged()
{
    if (!m_listChange.isActive())
        m_listChange.start();
}

void RemoteStations::setOwnStation(const QString &station)
{
    if (station == m_own)
        return;
    m_own = station;
    listChanged();
}

QStringList RemoteStations::stations() const
{
    QStringList names;
    for (const QString &station : m_online)
        if (station != m_own || station == m_state.station)
            names << station;
    if (!m_state.station.isEmpty() && !m_online.contains(m_state.station))
        names << m_state.station;
    names.sort();
    return names;
}

void RemoteStations::choose(const QString &station)
{
    if (station == m_state.station)
        return;
    if (m_client && m_state.brokerConnected && !m_state.station.isEmpty())
        mosquitto_unsubscribe(m_client, nullptr, topicOf(m_state.station, "telegrams").constData());
    RemoteState next = m_state;
    next.station = station;
    next.stationOnline = m_online.contains(station);
    if (m_client && m_state.brokerConnected && !station.isEmpty())
        mosquitto_subscribe(m_client, nullptr, topicOf(station, "telegrams").constData(), kQos);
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

void RemoteStations::onConnect(mosquitto *client, void *self, int result)
{
    auto *stations = static_cast<RemoteStations *>(self);
    if (result == 0)
        watchConnectionLog(client, stations->m_broker, false, &RemoteStations::onLog);
    QMetaObject::invokeMethod(
        stations, [stations, result] { stations->connected(result); }, Qt::QueuedConnection);
}

void RemoteStations::onDisconnect(mosquitto *client, void *self, int)
{
    auto *stations = static_cast<RemoteStations *>(self);
    watchConnectionLog(client, stations->m_broker, true, &RemoteStations::onLog);
    QMetaObject::invokeMethod(
        stations, [stations] { stations->disconnected(); }, Qt::QueuedConnection);
}

void RemoteStations::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *stations = static_cast<RemoteStations *>(self);
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        stations, [stations, topic, payload] { stations->received(topic, payload); },
        Qt::QueuedConnection);
}

void RemoteStations::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (!isTlsFailure(level, text))
        return;
    auto *stations = static_cast<RemoteStations *>(self);
    const QString line = QString::fromUtf8(text);
    QMetaObject::invokeMethod(
        stations,
        [stations, line] {
            RemoteState next = stations->m_state;
            next.problem = QStringLiteral("Die TLS-Verbindung ist gescheitert (%1)").arg(line);
            stations->setState(next);
        },
        Qt::QueuedConnection);
}

void RemoteStations::connected(int result)
{
    if (!m_client)
        return;
    RemoteState next = m_state;
    if (result != 0) {
        next.problem = QStringLiteral("Der Broker lehnt die Anmeldung ab: %1")
                           .arg(QString::fromUtf8(mosquitto_connack_string(result)));
        setState(next);
        return;
    }
    // What a station said while the broker was away is told again by its retained status; until
    // then the list stays as it was, and the chosen one as last heard of.
    m_unconfirmed = m_online;
    m_retainedWait.start();
    next.brokerConnected = true;
    next.stationOnline = m_online.contains(next.station);
    next.problem.clear();
    mosquitto_subscribe(m_client, nullptr, topicOf(QStringLiteral("+"), "status").constData(),
                        kQos);
    if (!next.station.isEmpty())
        mosquitto_subscribe(m_client, nullptr, topicOf(next.station, "telegrams").constData(),
                            kQos);
    setState(next);
    listChanged();
}

void RemoteStations::forgetUnconfirmed()
{
    const QStringList before = stations();
    for (const QString &station : m_unconfirmed)
        m_online.erase(station);
    m_unconfirmed.clear();
    if (stations() != before)
        listChanged();
    if (!m_state.station.isEmpty() && !m_online.contains(m_state.station)) {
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
        // A message that is none is left out; the next poll's comes a moment later. One whose
        // times this host cannot have is left out whole, and said once per station.
        auto telegrams = readTelegramsPayload(payload);
        if (!telegrams || telegrams->empty())
            return;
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
    const bool online = payload == QByteArray(kOnline.data(), kOnline.size());
    m_unconfirmed.erase(station);
    const bool listedBefore = m_online.contains(station);
    // Offline or an emptied retained status: nothing of it is kept but its being chosen.
    if (!online) {
        m_online.erase(station);
    } else if (!listedBefore) {
        const std::size_t counted = m_online.size() - (m_online.contains(m_own) ? 1 : 0);
        if (station != m_own && station != m_state.station &&
            counted >= static_cast<std::size_t>(kMaxStations)) {
            if (m_leftOut++ == 0)
                Q_EMIT logLine(QStringLiteral("MQTT: %1 nennt mehr als %2 Stationen; weitere "
                                              "bleiben aus der Liste, bis eine geht")
                                   .arg(m_broker.display())
                                   .arg(kMaxStations));
            return;
        }
        m_online.insert(station);
    }
    if (listedBefore != online)
        listChanged();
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
        why = QStringLiteral("%1 %2").arg(maskedBrokerUrl(url), why);
        return nullptr;
    }
    auto stations = std::make_unique<RemoteStations>(*broker, password, caFile);
    if (!stations->start(why))
        return nullptr;
    return stations;
}
