#pragma once

#include <QTimer>

#include "acquisition/stationfeed.h"

class Monitor;

// This program's own device as one station of a feed, under a name of its own (the station name
// it publishes under, or "Dieses Gerät"): the monitor's telegrams while followed, its meter's
// rate and its host clock's state as the clocks. The rate is looked at every kClockIntervalMs,
// as the publisher tells it. A remote station the monitor views is none of its telegrams.
class OwnStationFeed : public StationFeed
{
    Q_OBJECT

public:
    static constexpr int kClockIntervalMs = 60'000;

    explicit OwnStationFeed(Monitor &monitor, QObject *parent = nullptr);

    void setName(const QString &name);
    const QString &name() const { return m_name; }

    QStringList stations() const override { return {m_name}; }
    void follow(const QStringList &stations) override;
    ClockInfo clockOf(const QString &station) const override;

private:
    bool ownDeviceRead() const;
    void tellClocks();

    Monitor &m_monitor;
    QString m_name;
    bool m_followed = false;
    ClockInfo m_clock;
    QTimer m_clockTimer;
};

// The own device's name where no station name is given.
QString ownDeviceName();
