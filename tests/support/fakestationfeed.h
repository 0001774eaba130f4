#pragma once

#include "acquisition/stationfeed.h"
#include "measurement/reading.h"

#include <QHash>

#include <cstdint>
#include <vector>

// A feed whose stations, clocks and telegrams the test sets; telegrams reach the window only
// for the stations it follows, as from a broker.
class FakeStationFeed : public StationFeed
{
public:
    using StationFeed::StationFeed;

    QStringList stations() const override { return m_stations; }
    void follow(const QStringList &stations) override { m_followed = stations; }
    ClockInfo clockOf(const QString &station) const override { return m_clocks.value(station); }

    QStringList followed() const { return m_followed; }
    void setStations(const QStringList &stations)
    {
        m_stations = stations;
        Q_EMIT stationsChanged();
    }
    void setClock(const QString &station, const ClockInfo &clock)
    {
        m_clocks.insert(station, clock);
        Q_EMIT clockChanged(station);
    }
    // False when the station is not followed, as a broker would not have delivered it.
    bool send(const QString &station, const std::vector<Reading> &telegrams)
    {
        if (!m_followed.contains(station))
            return false;
        Q_EMIT telegramsReceived(station, telegrams);
        return true;
    }

private:
    QStringList m_stations;
    QStringList m_followed;
    QHash<QString, ClockInfo> m_clocks;
};

// One grid as several stations see it: the frequency of the simulated grid (sim/frequencymodel)
// with a step added at a time, each station's mains crossing late by its own delay (and a lag
// within the cycle, so their phases differ), each telegram at the end of its period.
struct SimulatedStation
{
    std::int64_t delayUs = 0;
    double lagDegrees = 0.0;
};
struct SimulatedStep
{
    double atS = -1.0; // none before the start
    double byHz = 0.0;
};
// One vector of telegrams a station, from startUs for durationS seconds of the grid.
std::vector<std::vector<Reading>> simulatedStations(unsigned seed, std::int64_t startUs,
                                                    double durationS,
                                                    const std::vector<SimulatedStation> &stations,
                                                    const SimulatedStep &step = {});
