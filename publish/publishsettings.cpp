/*
 * Turns checked broker keys into a publisher's settings, copying each key across; without a broker
 * it gives nothing, and port and baudRate keep their defaults.
 */
#include "publish/publishsettings.h"

#include "core/brokerkeys.h"

std::optional<PublishSettings> publishSettingsOf(const BrokerKeys &keys)
{
    if (!keys.broker)
        return std::nullopt;
    PublishSettings settings;
    settings.broker = *keys.broker;
    settings.password = keys.password;
    settings.caFile = keys.caFile;
    settings.station = keys.station;
    settings.discoveryPrefix = keys.discoveryPrefix;
    return settings;
}
