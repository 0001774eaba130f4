#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One station's part in a grid event: when its own event started there, and its delay to the
// station that saw it first, unless that delay says nothing (its host clock not synchronised).
struct GridEventSighting
{
    QString station;
    std::int64_t startUs = 0; // microseconds since the Unix epoch, the station's own time
    std::optional<double> delayMs;
    QString delayLeftOutWhy; // empty when delayMs is there

    bool operator==(const GridEventSighting &) const = default;
};

// An event seen by two or more stations within a few seconds of each other ("netzweit"), or by
// one alone ("lokal"). Its sightings are in the order the stations saw it.
struct GridEvent
{
    enum class Reach { GridWide, Local };

    Reach reach = Reach::Local;
    QString kind; // the alarm level's name, or the step's
    std::int64_t startUs = 0; // the first sighting's start
    std::int64_t endUs = 0;   // the last sighting's end as far as known
    std::vector<GridEventSighting> sightings;

    bool operator==(const GridEvent &) const = default;
};
