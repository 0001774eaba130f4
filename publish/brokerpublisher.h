#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "history/alarmdetector.h"
#include "measurement/reading.h"
#include "publish/payloads.h"

// The MQTT publisher (mqttpublisher.h) as a monitor's publisher drives it, in the window or
// behind the station's network module. Only plain values and callbacks cross it, no signal and
// no QObject, so the module keeps its own copies of the libraries it links.
class BrokerPublisher
{
public:
    using LogSink = std::function<void(const QString &line)>;
    using Changed = std::function<void()>;

    virtual ~BrokerPublisher() = default;

    // Where its lines go, and what is told when the connection or the dropped seconds change;
    // called on the caller's thread.
    virtual void setSinks(LogSink log, Changed changed) = 0;
    // False, with the reason logged, when the client cannot even be set up.
    virtual bool start() = 0;
    virtual void publish(const std::vector<Reading> &telegrams) = 0;
    // An event that started or ended, and whether any runs after it.
    virtual void publishEvent(const AlarmEvent &event, bool anyRunning) = 0;
    virtual void setDevice(const QString &port, std::uint32_t baudRate) = 0;
    // The clocks the retained info tells; a publisher that tells none ignores them.
    virtual void setClocks(const ClockInfo &clocks) { static_cast<void>(clocks); }
    // Says offline, waits briefly for it to go out, disconnects; start() connects again.
    virtual void stop() = 0;
    virtual bool isConnected() const = 0;
    virtual std::uint64_t droppedSeconds() const = 0;
    // The broker's URL as a tooltip may show it, never a password; the name published under.
    virtual QString brokerDisplay() const = 0;
    virtual QString station() const = 0;
};
