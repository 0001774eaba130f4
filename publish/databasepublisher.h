#pragma once

#include "publish/brokerpublisher.h"
#include "publish/tsdbsettings.h"

// The writer to a time-series database as a monitor's publisher drives it, like the MQTT
// publisher: the seconds of the telegrams, the events and the clocks. Its counters for
// /metrics; droppedSeconds() is the lines dropped for the spool's bound.
class DatabasePublisher : public BrokerPublisher
{
public:
    virtual TsdbCounters counters() const = 0;
};
