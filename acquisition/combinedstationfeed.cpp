/*
 * Merges several station feeds into one. add() wires each feed's signals through, relist()
 * rebuilds which feed owns each station, and followInEach() splits the followed list among those
 * owners. Telegrams and clock changes pass on only from a station's owner, so a station that two
 * feeds list is handed on once. Every list change rebuilds ownership before stationsChanged is
 * emitted, including a feed's destruction.
 */
#include "acquisition/combinedstationfeed.h"

#include <algorithm>

void CombinedStationFeed::add(StationFeed &feed)
{
    m_feeds.emplace_back(&feed);
    // Ownership must be rebuilt before followInEach, which splits the followed stations by the new
    // owners.
    connect(&feed, &StationFeed::stationsChanged, this, [this] {
        relist();
        followInEach();
        Q_EMIT stationsChanged();
    });
    connect(&feed, &StationFeed::telegramsReceived, this,
            [this, from = &feed](const QString &station, const std::vector<Reading> &telegrams) {
                if (ownerOf(station) == from)
                    Q_EMIT telegramsReceived(station, telegrams);
            });
    connect(&feed, &StationFeed::clockChanged, this, [this, from = &feed](const QString &station) {
        if (ownerOf(station) == from)
            Q_EMIT clockChanged(station);
    });
    // Drops the entries whose feed is gone, so its stations pass to the next feed that lists them.
    connect(&feed, &QObject::destroyed, this, [this] {
        std::erase_if(m_feeds, [](const QPointer<StationFeed> &f) { return f.isNull(); });
        relist();
        Q_EMIT stationsChanged();
    });
    relist();
    followInEach();
    Q_EMIT stationsChanged();
}

QStringList CombinedStationFeed::stations() const
{
    QStringList all;
    for (const auto &feed : m_feeds) {
        if (feed)
            all += feed->stations();
    }
    // Sorting first lets removeDuplicates leave one copy of a station that several feeds list.
    all.sort();
    all.removeDuplicates();
    return all;
}

void CombinedStationFeed::follow(const QStringList &stations)
{
    m_followed = stations;
    followInEach();
}

ClockInfo CombinedStationFeed::clockOf(const QString &station) const
{
    const StationFeed *owner = ownerOf(station);
    return owner ? owner->clockOf(station) : ClockInfo{};
}

StationFeed *CombinedStationFeed::ownerOf(const QString &station) const
{
    return m_owners.value(station, nullptr);
}

void CombinedStationFeed::relist()
{
    m_owners.clear();
    for (const auto &feed : m_feeds) {
        if (!feed)
            continue;
        for (const QString &station : feed->stations()) {
            // The first feed in add() order wins: if feeds A and then B both list nord, nord goes
            // to A.
            if (!m_owners.contains(station))
                m_owners.insert(station, feed.data());
        }
    }
}

void CombinedStationFeed::followInEach()
{
    for (const auto &feed : m_feeds) {
        if (!feed)
            continue;
        QStringList mine;
        for (const QString &station : m_followed) {
            if (ownerOf(station) == feed.data())
                mine << station;
        }
        // Each feed is called, even with an empty list, so a station whose owner changed is asked
        // of its new owner only.
        feed->follow(mine);
    }
}
