#pragma once

#include "publish/mqttpublisher.h"

#include <QString>

#include <memory>

struct BrokerUrl;

// A station publishing as tavelkorn-station does, in this process, logged in to the test broker
// without Home Assistant's discovery; a station that does not connect fails the test.
std::unique_ptr<MqttPublisher> connectedStation(const BrokerUrl &broker, const QString &name);
