/*
 * Watches a broker's stations over its own MQTT listener and passes on what the followed ones
 * publish. Messages arrive through received(), which sorts them by the topic's last level: status
 * goes to the roster, while telegrams, info and grid events go to their handlers. m_followed
 * keeps, per followed station, its clock, the newest telegram time passed on, and whether a
 * refusal was already logged. follow() and receiveGridEvents() change only this state while
 * disconnected; subscriptions happen only while m_connected, and connectionChanged replays them
 * all on each connect.
 */
#include "publish/brokerstationfeed.h"

#include "core/topiclevel.h"
#include "publish/payloads.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Every subscription and the grid-event publish use this QoS.
constexpr int kQos = 1;
// Topic leaves; each topic is <prefix>/<station>/<leaf>.
constexpr char kTelegrams[] = "telegrams";
constexpr char kInfo[] = "info";
constexpr char kStatus[] = "status";
constexpr char kGridEvents[] = "grid_events";

} // namespace

// The clock defaults to the system's milliseconds since the epoch; the roster's "full" message
// names the broker by display(), which carries no password.
BrokerStationFeed::BrokerStationFeed(BrokerUrl broker, QString password, QString caFile,
                                     QObject *parent)
    : StationFeed(parent), m_broker(std::move(broker)), m_password(std::move(password)),
      m_caFile(std::move(caFile)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    connect(&m_roster, &StationRoster::listChanged, this, &StationFeed::stationsChanged);
    connect(&m_roster, &StationRoster::fullOnce, this,
            [this] { Q_EMIT logLine(StationRoster::fullText(m_broker.display())); });
}

// Breaks the connection's signal links before it is destroyed.
BrokerStationFeed::~BrokerStationFeed()
{
    stop();
}

// m_connection is set only when start() succeeds; on failure the local connection is destroyed on
// return and the feed stays stopped.
bool BrokerStationFeed::start(QString &why)
{
    auto connection = MqttConnection::listener(m_broker, m_password, m_caFile);
    connect(connection.get(), &MqttConnection::connectedChanged, this,
            &BrokerStationFeed::connectionChanged);
    connect(connection.get(), &MqttConnection::messageReceived, this, &BrokerStationFeed::received);
    if (const auto problem = connection->start()) {
        why = *problem;
        return false;
    }
    m_connection = std::move(connection);
    return true;
}

// disconnect(this) first, so nothing the dropped connection still emits reaches this feed. A
// second call returns at once.
void BrokerStationFeed::stop()
{
    if (!m_connection)
        return;
    m_connection->disconnect(this);
    m_connection.reset();
    m_connected = false;
    m_roster.disconnected();
}

void BrokerStationFeed::setOwnStation(const QString &station)
{
    m_roster.setOwn(station);
}

QStringList BrokerStationFeed::stations() const
{
    // The own station stays out even when the roster reports it online.
    QStringList names;
    for (const QString &station : m_roster.online())
        if (station != m_roster.own())
            names << station;
    return names; // a set's order: sorted
}

// A kept station keeps its Followed state (clock, newest time, refusal logged), so a message the
// broker brings again stays left out. Invalid or repeated names are skipped without taking a
// place; with 20 valid names, only the first 16 are followed.
void BrokerStationFeed::follow(const QStringList &stations)
{
    std::map<QString, Followed> next;
    for (const QString &station : stations) {
        QString why;
        // Checked before validation, so once the map is full every later name is ignored.
        if (static_cast<int>(next.size()) == kMaxFollowed)
            break;
        if (!isValidStationId(station, why) || next.contains(station))
            continue;
        const auto known = m_followed.find(station);
        next.emplace(station, known != m_followed.end() ? known->second : Followed{});
    }
    // Unsubscribing walks the old map, so it must come before the exchange.
    if (m_connected) {
        for (const auto &[station, followed] : m_followed) {
            if (next.contains(station))
                continue;
            m_connection->unsubscribe(topicOf(station, kTelegrams));
            m_connection->unsubscribe(topicOf(station, kInfo));
        }
    }
    // The old map is kept to find the newly added stations, which are the only ones subscribed.
    const std::map<QString, Followed> before = std::exchange(m_followed, std::move(next));
    if (!m_connected)
        return;
    for (const auto &[station, followed] : m_followed)
        if (!before.contains(station))
            subscribeFollowed(station);
}

QStringList BrokerStationFeed::followed() const
{
    QStringList names;
    for (const auto &[station, followed] : m_followed)
        names << station;
    return names;
}

ClockInfo BrokerStationFeed::clockOf(const QString &station) const
{
    const auto it = m_followed.find(station);
    return it != m_followed.end() ? it->second.clock : ClockInfo{};
}

// Publishes not retained; the result is the connection's own.
bool BrokerStationFeed::publishGridEvent(const GridEvent &event)
{
    if (!m_connected || m_roster.own().isEmpty())
        return false;
    return m_connection->publish(topicOf(m_roster.own(), kGridEvents), gridEventPayload(event),
                                 kQos, false);
}

// The early return avoids a second subscribe. While disconnected only the flag changes, and
// connectionChanged applies it.
void BrokerStationFeed::receiveGridEvents(bool on)
{
    if (on == m_receiveGridEvents)
        return;
    m_receiveGridEvents = on;
    if (!m_connected)
        return;
    if (on)
        m_connection->subscribe(topicOf(QStringLiteral("+"), kGridEvents), kQos);
    else
        m_connection->unsubscribe(topicOf(QStringLiteral("+"), kGridEvents));
}

void BrokerStationFeed::subscribeFollowed(const QString &station)
{
    m_connection->subscribe(topicOf(station, kTelegrams), kQos);
    m_connection->subscribe(topicOf(station, kInfo), kQos);
}

// For example, prefix "tavelkorn", station "+" and leaf "status" give "tavelkorn/+/status", where
// "+" matches any one station.
QByteArray BrokerStationFeed::topicOf(const QString &station, const char *leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_broker.prefix, station, QLatin1String(leaf)).toUtf8();
}

// A lost connection only clears the flag. Each connect subscribes everything anew: the status of
// every station, each followed station, and the grid events when they are on.
void BrokerStationFeed::connectionChanged(bool isConnected)
{
    m_connected = isConnected;
    if (!isConnected)
        return;
    m_roster.reconnected();
    m_connection->subscribe(topicOf(QStringLiteral("+"), kStatus), kQos);
    for (const auto &[station, followed] : m_followed)
        subscribeFollowed(station);
    if (m_receiveGridEvents)
        m_connection->subscribe(topicOf(QStringLiteral("+"), kGridEvents), kQos);
}

// Ignores topics outside the prefix and those not exactly two levels below it, such as
// "tavelkorn/a/b/telegrams". Grid events arriving after receiving is turned off are dropped here.
void BrokerStationFeed::received(const QString &topic, const QByteArray &payload)
{
    const QString head = m_broker.prefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return;
    const QStringList levels = topic.mid(head.size()).split(QLatin1Char('/'));
    if (levels.size() != 2)
        return;
    const QString &station = levels.at(0);
    const QString &leaf = levels.at(1);
    if (leaf == QLatin1String(kStatus))
        statusReceived(station, payload);
    else if (leaf == QLatin1String(kTelegrams))
        telegramsReceivedFrom(station, payload);
    else if (leaf == QLatin1String(kInfo))
        infoReceived(station, payload);
    else if (leaf == QLatin1String(kGridEvents) && m_receiveGridEvents)
        gridEventFrom(station, payload);
}

void BrokerStationFeed::statusReceived(const QString &station, const QByteArray &payload)
{
    m_roster.statusReceived(station, payload);
}

// Unfollowed stations and unreadable or empty payloads are ignored and not counted. Every refusal
// counts, but only the first per station is logged. newestUs starts at 0. With newestUs 1000 and
// times 900, 1000 and 1100, only 1100 is passed on, and it becomes the new mark.
void BrokerStationFeed::telegramsReceivedFrom(const QString &station, const QByteArray &payload)
{
    const auto followed = m_followed.find(station);
    if (followed == m_followed.end())
        return;
    auto telegrams = readTelegramsPayload(payload);
    if (!telegrams || telegrams->empty())
        return;
    if (const auto why = implausibleTimes(*telegrams, m_clock())) {
        ++m_refusedMessages;
        if (!followed->second.refusedSaid)
            Q_EMIT logLine(
                QStringLiteral("Station %1: Telegramme verworfen, %2").arg(station, *why));
        followed->second.refusedSaid = true;
        return;
    }
    const std::int64_t newestUs = followed->second.newestUs;
    std::erase_if(*telegrams, [newestUs](const Reading &r) { return r.timeUs <= newestUs; });
    if (telegrams->empty())
        return;
    followed->second.newestUs = telegrams->back().timeUs;
    Q_EMIT telegramsReceived(station, *telegrams);
}

// An unfollowed station or an unchanged clock emits nothing.
void BrokerStationFeed::infoReceived(const QString &station, const QByteArray &payload)
{
    const auto followed = m_followed.find(station);
    if (followed == m_followed.end())
        return;
    // An emptied retained info, or one that is none, tells no clock.
    const ClockInfo clock = readInfoPayload(payload).value_or(ClockInfo{});
    if (clock == followed->second.clock)
        return;
    followed->second.clock = clock;
    Q_EMIT clockChanged(station);
}

// A bad payload or station name is logged only the first time for the feed's whole life. Counting
// uses a fixed one-minute window that begins at the first event after the last window ran out.
// With the window started at 0, the 61st event at 40 s is left out, and counting starts over at 60
// 000 ms.
void BrokerStationFeed::gridEventFrom(const QString &station, const QByteArray &payload)
{
    QString why;
    const auto event = readGridEventPayload(payload);
    if (!event || !isValidStationId(station, why)) {
        if (!m_badGridEventSaid)
            Q_EMIT logLine(
                QStringLiteral("Station %1: Netzereignis verworfen, es ist keins").arg(station));
        m_badGridEventSaid = true;
        return;
    }
    constexpr std::int64_t kMinuteMs = 60'000;
    const std::int64_t nowMs = m_clock();
    // The second test ends the window when the clock steps back; otherwise it would last until
    // time caught up.
    if (nowMs - m_gridEventMinuteMs >= kMinuteMs || nowMs < m_gridEventMinuteMs) {
        m_gridEventMinuteMs = nowMs;
        m_gridEventsThisMinute = 0;
    }
    if (m_gridEventsThisMinute == kMaxGridEventsPerMinute) {
        // Post-increment: only the first event ever left out is logged, and all are counted.
        if (m_gridEventsLeftOut++ == 0)
            Q_EMIT logLine(QStringLiteral("MQTT: mehr als %1 Netzereignisse in einer Minute; "
                                          "weitere bleiben außen vor")
                               .arg(kMaxGridEventsPerMinute));
        return;
    }
    ++m_gridEventsThisMinute;
    Q_EMIT gridEventReceived(station, *event);
}
