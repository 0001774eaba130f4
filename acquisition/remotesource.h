#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "measurement/reading.h"

// Where a remote source stands: the broker, the station chosen, whether both are there.
struct RemoteState
{
    QString broker;        // the URL as a tooltip may show it, never a password
    QString brokerAddress; // host:port, short enough for the status line
    QString station; // the chosen one; empty: none
    bool brokerConnected = false;
    bool stationOnline = false;
    QString problem; // why the broker refused the last attempt; empty when it did not

    bool operator==(const RemoteState &) const = default;
};

// Readings timed elsewhere: stations that publish to a broker. It lists the stations it knows
// of and hands on the telegrams of the one chosen, with the station's own times, so that the
// stream of readings passes them to every consumer as a local link's.
class RemoteSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The stations that say they are online, sorted, and the chosen one whatever it says.
    virtual QStringList stations() const = 0;
    // Empty: none; telegrams of the one chosen only.
    virtual void choose(const QString &station) = 0;
    virtual RemoteState state() const = 0;

Q_SIGNALS:
    void stationsChanged();
    void stateChanged();
    void telegramsReceived(const std::vector<Reading> &telegrams);
};
