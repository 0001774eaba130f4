#pragma once

#include "core/brokerurl.h"

#include <QString>

#include <cstdint>
#include <optional>

struct BrokerKeys;

// What a publisher of a station's readings is given.
struct PublishSettings
{
    BrokerUrl broker;
    QString password; // from a file or the environment; never logged
    QString caFile;   // empty: the system's certificate authorities
    QString station;  // the topic level under the prefix
    QString discoveryPrefix = QStringLiteral("homeassistant"); // empty: no discovery
    QString port;                                              // for the info message
    std::uint32_t baudRate = 0;
};

// The settings from a program's broker keys, as read and checked; nothing without a broker.
std::optional<PublishSettings> publishSettingsOf(const BrokerKeys &keys);
