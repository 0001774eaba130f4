#pragma once

#include "publish/brokerpublisher.h"
#include "publish/mqttpublisher.h"

#include <memory>

// The MQTT publisher behind the interface a monitor's publisher drives.
std::unique_ptr<BrokerPublisher> createMqttPublisher(PublishSettings settings);
