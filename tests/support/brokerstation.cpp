/*
 * Builds an MqttPublisher aimed at the given broker with the test broker's password and an empty
 * discovery prefix, starts it, and waits up to ten seconds for it to connect.
 */
#include "tests/support/brokerstation.h"

#include "core/brokerurl.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

namespace {

constexpr int kConnectWaitMs = 10'000;

} // namespace

std::unique_ptr<MqttPublisher> connectedStation(const BrokerUrl &broker, const QString &name)
{
    PublishSettings settings;
    settings.broker = broker;
    settings.password = QLatin1String(TestBroker::kPassword);
    settings.station = name;
    settings.discoveryPrefix.clear();
    auto publisher = std::make_unique<MqttPublisher>(settings);
    // EXPECT rather than ASSERT: a failed start or connect is recorded, yet the publisher is still
    // returned to the caller.
    EXPECT_TRUE(publisher->start());
    EXPECT_TRUE(waitUntil([&] { return publisher->isConnected(); }, kConnectWaitMs));
    return publisher;
}
