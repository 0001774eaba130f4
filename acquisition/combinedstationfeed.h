#pragma once

#include <QHash>
#include <QPointer>

#include <vector>

#include "acquisition/stationfeed.h"

// Several feeds as one, for a window that sets its own device beside a broker's stations: a
// station belongs to the first feed that lists it, and only that feed's telegrams of it are
// handed on. What is followed is asked of each feed again when its list changes, so a station
// followed before its feed listed it is followed once it does. Who owns a station is looked up
// anew only when a list changes, not for each poll's telegrams.
class CombinedStationFeed : public StationFeed
{
    Q_OBJECT

public:
    using StationFeed::StationFeed;

    // The feed outlives this one, or is dropped when it goes.
    void add(StationFeed &feed);

    QStringList stations() const override;
    void follow(const QStringList &stations) override;
    ClockInfo clockOf(const QString &station) const override;

private:
    StationFeed *ownerOf(const QString &station) const;
    void relist();
    void followInEach();

    std::vector<QPointer<StationFeed>> m_feeds;
    QHash<QString, StationFeed *> m_owners; // each station's first feed that lists it
    QStringList m_followed;
};
