#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "acquisition/clockinfo.h"
#include "measurement/reading.h"

// Several stations' readings at once, each with its own times, for setting them side by side:
// the stations on a broker and this program's own device alike.
class StationFeed : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The stations that can be followed now, sorted.
    virtual QStringList stations() const = 0;
    // From now on the telegrams of these stations only; empty: none.
    virtual void follow(const QStringList &stations) = 0;
    // What a station last told of its clocks; nothing known when it told nothing yet.
    virtual ClockInfo clockOf(const QString &station) const = 0;

Q_SIGNALS:
    void stationsChanged();
    void telegramsReceived(const QString &station, const std::vector<Reading> &telegrams);
    void clockChanged(const QString &station);
};
