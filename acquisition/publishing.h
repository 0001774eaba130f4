#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// Where the window's own device stands on a broker it publishes to.
struct PublishingState
{
    QString broker;      // the URL as a tooltip may show it, never a password
    QString station;     // the name published under
    bool active = false; // a local device is open and its readings go out
    bool brokerConnected = false;
    std::uint64_t droppedSeconds = 0; // seconds' messages dropped while the broker was away

    bool operator==(const PublishingState &) const = default;
};

// The readings of the device the window has open, published as a station publishes its own; a
// view shows where that stands.
class Publishing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual PublishingState state() const = 0;

Q_SIGNALS:
    void stateChanged();
};
