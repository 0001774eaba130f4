#include "publish/stationroster.h"

namespace {

constexpr QLatin1StringView kOnline("online");

} // namespace

StationRoster::StationRoster(QObject *parent) : QObject(parent)
{
    m_retainedWait.setSingleShot(true);
    m_retainedWait.setInterval(kRetainedWaitMs);
    connect(&m_retainedWait, &QTimer::timeout, this, &StationRoster::forgetUnconfirmed);
    // Not restarted by a later change, so a steady stream of statuses still shows.
    m_listChange.setSingleShot(true);
    m_listChange.setInterval(kListChangeMs);
    connect(&m_listChange, &QTimer::timeout, this, &StationRoster::listChanged);
}

QString StationRoster::fullText(const QString &broker)
{
    return QStringLiteral("MQTT: %1 nennt mehr als %2 Stationen; weitere bleiben aus der Liste, "
                          "bis eine geht")
        .arg(broker)
        .arg(kMaxStations);
}

void StationRoster::setOwn(const QString &station)
{
    if (station == m_own)
        return;
    m_own = station;
    tellChange();
}

void StationRoster::reconnected()
{
    // What a station said while the broker was away is told again by its retained status; until
    // then the roster stays as it was.
    m_unconfirmed = m_online;
    m_retainedWait.start();
}

bool StationRoster::statusReceived(const QString &station, const QByteArray &payload,
                                   const QString &letIn)
{
    const bool online = payload == QByteArray(kOnline.data(), kOnline.size());
    m_unconfirmed.erase(station);
    const bool listedBefore = m_online.contains(station);
    // Offline or an emptied retained status: nothing of it is kept.
    if (!online) {
        m_online.erase(station);
    } else if (!listedBefore) {
        const std::size_t counted = m_online.size() - (m_online.contains(m_own) ? 1 : 0);
        if (station != m_own && station != letIn &&
            counted >= static_cast<std::size_t>(kMaxStations)) {
            if (m_leftOut++ == 0)
                Q_EMIT fullOnce();
            return false;
        }
        m_online.insert(station);
    }
    if (listedBefore != online)
        tellChange();
    return true;
}

void StationRoster::tellChange()
{
    if (!m_listChange.isActive())
        m_listChange.start();
}

void StationRoster::forgetUnconfirmed()
{
    bool gone = false;
    for (const QString &station : m_unconfirmed)
        gone = m_online.erase(station) > 0 || gone;
    m_unconfirmed.clear();
    if (gone)
        tellChange();
    Q_EMIT forgotten();
}
