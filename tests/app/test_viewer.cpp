// The window as a viewer of stations on a real mosquitto (127.0.0.1, a free port, started and
// stopped by each test): the stations listed after the local ports, a chosen one's readings
// shown and recorded as sent, the status line when the station or the broker goes away.

#include "brokerstation.h"
#include "brokerurl.h"
#include "chartposition.h"
#include "configfrm.h"
#include "fakeinventory.h"
#include "frequency.h"
#include "listentries.h"
#include "localreadout.h"
#include "mqttconnection.h"
#include "mqttpublisher.h"
#include "payloads.h"
#include "qtprinters.h"
#include "readoutlabel.h"
#include "recordingrows.h"
#include "remotestations.h"
#include "simscope.h"
#include "statuscolor.h"
#include "statusline.h"
#include "testbroker.h"
#include "waiting.h"
#include "windowundertest.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 10'000;
// The broker's retry after it went away starts at a second and doubles; three tries fit.
constexpr int kReconnectWaitMs = 20'000;
constexpr char kPrefix[] = "netz";

class Viewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        inventory.ports = std::vector<PortInfo>{{"COM3", "USB Serial Port", "USB"}};
        stations = std::make_unique<RemoteStations>(url(), QLatin1String(TestBroker::kPassword),
                                                    QString());
        QString why;
        ASSERT_TRUE(stations->start(why)) << why.toStdString();
    }

    BrokerUrl url() const
    {
        QString why;
        return *parseBrokerUrl(QStringLiteral("mqtt://%1@127.0.0.1:%2/%3")
                                   .arg(QLatin1String(TestBroker::kUser))
                                   .arg(broker.port())
                                   .arg(QLatin1String(kPrefix)),
                               why);
    }

    // A station publishing as tavelkorn-station does, in this process.
    std::unique_ptr<MqttPublisher> station(const QString &name)
    {
        return connectedStation(url(), name);
    }

    WindowUnderTest open() { return WindowUnderTest(inventory, stations.get()); }

    bool waitListed(const WindowUnderTest &window, const QString &name)
    {
        return waitUntil([&] { return entries(*window->portchange).contains(entryOf(name)); },
                         kWaitMs);
    }

    QString entryOf(const QString &name) const { return stationEntry(name, stations->state()); }

    TestBroker broker;
    FakeInventory inventory;
    std::unique_ptr<RemoteStations> stations;
};

TEST_F(Viewer, ListsTheOnlineStationsAfterTheLocalPorts)
{
    // Said and kept by the broker before the window looks, as a station started earlier has.
    TestSubscriber other(broker.port(), QStringLiteral("#"));
    ASSERT_TRUE(other.waitConnected(kWaitMs));
    other.publish(QStringLiteral("netz/dach/status"), "online", true);
    other.publish(QStringLiteral("netz/alt/status"), "offline", true);
    other.publish(QStringLiteral("anderes/fremd/status"), "online", true);
    auto keller = station(QStringLiteral("keller"));

    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(waitListed(window, QStringLiteral("dach")));
    EXPECT_EQ(entries(*window->portchange),
              (QStringList{QStringLiteral("COM3 (USB Serial Port, USB)"),
                           entryOf(QStringLiteral("dach")), entryOf(QStringLiteral("keller"))}));
    EXPECT_TRUE(window->portchange->isVisibleTo(window.get()));

    // A station that says goodbye leaves the list.
    keller->stop();
    EXPECT_TRUE(waitUntil(
        [&] { return !entries(*window->portchange).contains(entryOf(QStringLiteral("keller"))); },
        kWaitMs));
    EXPECT_TRUE(entries(*window->portchange).contains(entryOf(QStringLiteral("dach"))));
}

TEST_F(Viewer, ShowsTheChosenStationsReadingAndTurnsRedWhenItGoesOffline)
{
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    EXPECT_EQ(window->shownStation(), QStringLiteral("keller"));
    EXPECT_FALSE(window->baudratechange->isEnabled());
    EXPECT_FALSE(window->baudratechange->toolTip().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return statusColor(*window) == kConnectedColor; }, kWaitMs));
    EXPECT_EQ(window->statuslabel->text(),
              QStringLiteral("Verbunden mit keller @ 127.0.0.1:%1").arg(broker.port()));

    // The subscription is made once the station is chosen; polls go on until one arrives.
    constexpr std::uint16_t kCount = 40013;
    const QString shown = localReadoutText(frequencyFromCount(kCount));
    EXPECT_NE(window->freqlbl->text(), shown);
    EXPECT_TRUE(waitUntil(
        [&] {
            keller->publish({{QDateTime::currentMSecsSinceEpoch(), kCount}});
            return window->freqlbl->text() == shown;
        },
        kWaitMs));
    EXPECT_EQ(window->scope->position(), chartPosition(frequencyFromCount(kCount)));

    keller->stop();
    ASSERT_TRUE(waitUntil([&] { return statusColor(*window) == kDisconnectedColor; }, kWaitMs));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("keller ist offline"));
    // Still listed while chosen, so the user sees what is gone.
    EXPECT_EQ(window->portchange->currentText(), entryOf(QStringLiteral("keller")));

    // Back online: green again.
    keller = station(QStringLiteral("keller"));
    EXPECT_TRUE(waitUntil([&] { return statusColor(*window) == kConnectedColor; }, kWaitMs));
}

TEST_F(Viewer, TurnsRedWhenTheBrokerGoesAwayAndGreenWhenItIsBack)
{
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    ASSERT_TRUE(waitUntil([&] { return statusColor(*window) == kConnectedColor; }, kWaitMs));

    // A broker that shuts down may hand out the station's last will first: red either way, then
    // the broker's own text.
    broker.stop();
    const QString away = QStringLiteral("Broker 127.0.0.1:%1 nicht erreichbar").arg(broker.port());
    ASSERT_TRUE(waitUntil([&] { return window->statuslabel->text() == away; }, kWaitMs));
    EXPECT_EQ(statusColor(*window), kDisconnectedColor);
    EXPECT_TRUE(window->statuslabel->toolTip().contains(url().display()));
    EXPECT_FALSE(window->statuslabel->toolTip().contains(QLatin1String(TestBroker::kPassword)));

    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return statusColor(*window) == kConnectedColor; }, kReconnectWaitMs));
}

// Across a broker's restart the list keeps the stations it knew until their retained statuses
// are in again; one whose status the broker no longer has is gone after a while. The statuses
// are a client's without a last will, which a broker that shuts down would hand out.
TEST_F(Viewer, KeepsItsStationsAcrossABrokerRestart)
{
    TestSubscriber other(broker.port(), QStringLiteral("#"));
    ASSERT_TRUE(other.waitConnected(kWaitMs));
    other.publish(QStringLiteral("netz/dach/status"), "online", true);
    other.publish(QStringLiteral("netz/keller/status"), "online", true);
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(waitListed(window, QStringLiteral("dach")));
    const QStringList both = entries(*window->portchange);
    QList<QStringList> seen;
    const auto look = [&] {
        seen << entries(*window->portchange);
    };
    QObject::connect(stations.get(), &RemoteSource::stationsChanged, window.get(), look);
    QObject::connect(stations.get(), &RemoteSource::stateChanged, window.get(), look);

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !stations->state().brokerConnected; }, kWaitMs));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return stations->state().brokerConnected; }, kReconnectWaitMs));
    runFor(RemoteStations::kRetainedWaitMs + 1000);
    ASSERT_FALSE(seen.isEmpty());
    for (const QStringList &list : seen)
        EXPECT_EQ(list, both);

    // Without what the broker kept, dach's status is not told again.
    broker.stop();
    broker.forgetStoredMessages();
    ASSERT_TRUE(waitUntil([&] { return !stations->state().brokerConnected; }, kWaitMs));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return stations->state().brokerConnected; }, kReconnectWaitMs));
    EXPECT_TRUE(entries(*window->portchange).contains(entryOf(QStringLiteral("dach"))));
    EXPECT_TRUE(waitUntil(
        [&] { return !entries(*window->portchange).contains(entryOf(QStringLiteral("dach"))); },
        RemoteStations::kRetainedWaitMs + kWaitMs));
}

TEST_F(Viewer, RecordsARemoteStationsTelegramsAsTheyWereSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    // The station's times, an hour back on purpose: the recording must not put its own there.
    const std::int64_t baseMs = QDateTime::currentMSecsSinceEpoch() - 3'600'000;
    std::int64_t nextMs = baseMs;
    // Once one arrives, the subscription stands and every later message comes.
    ASSERT_TRUE(waitUntil(
        [&] {
            keller->publish({{nextMs += 20, 40000}});
            return window->freqlbl->text() == localReadoutText(frequencyFromCount(40000));
        },
        kWaitMs));

    // A station's messages come in order: once this one is shown, none sent before is on its way.
    constexpr std::uint16_t kMarker = 40100;
    keller->publish({{nextMs += 20, kMarker}});
    ASSERT_TRUE(
        waitUntil([&] { return window->lastValue() == frequencyFromCount(kMarker); }, kWaitMs));

    const QString file = dir.filePath(QStringLiteral("fern.csv"));
    ASSERT_TRUE(window->startRecording(file));
    const std::int64_t startMs = nextMs + 1000;
    std::string expected(kRecordingHeader);
    constexpr int kPolls = 20;
    for (int poll = 0; poll < kPolls; ++poll) {
        std::vector<Reading> telegrams;
        for (int i = 0; i < 3; ++i) {
            const Reading telegram{startMs + (poll * 3 + i) * 20,
                                   static_cast<std::uint16_t>(39950 + poll * 3 + i)};
            telegrams.push_back(telegram);
            expected += recordingRow(telegram.timeMs, telegram.count);
        }
        keller->publish(telegrams);
    }
    // The last one shown has passed the recorder too: both take the stream's signal.
    const float last = frequencyFromCount(static_cast<std::uint16_t>(39950 + kPolls * 3 - 1));
    ASSERT_TRUE(waitUntil([&] { return window->lastValue() == last; }, kWaitMs));
    window->stopRecording();
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().toStdString(), expected);
}

TEST_F(Viewer, ChoosingALocalPortAgainLeavesTheStation)
{
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    ASSERT_EQ(window->shownStation(), QStringLiteral("keller"));

    ASSERT_TRUE(pickEntry(*window->portchange, QStringLiteral("COM3 (USB Serial Port, USB)")));
    EXPECT_TRUE(window->shownStation().isEmpty());
    EXPECT_TRUE(window->baudratechange->isEnabled());
    EXPECT_EQ(window->portNumber(), 3);
    // The fake port has no device behind it: red, with the local text.
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    const QString before = window->freqlbl->text();
    keller->publish({{QDateTime::currentMSecsSinceEpoch(), 40100}});
    runFor(500);
    EXPECT_EQ(window->freqlbl->text(), before);
}

// A message above the bound to the station being viewed is dropped as it comes in and counted:
// the viewer never holds its telegrams, and the next message comes as usual.
TEST_F(Viewer, DropsAndCountsATooLargeMessageOfTheChosenStation)
{
    ASSERT_TRUE(waitUntil([&] { return stations->state().brokerConnected; }, kWaitMs));
    stations->choose(QStringLiteral("keller"));
    std::vector<std::size_t> batches;
    QObject::connect(
        stations.get(), &RemoteSource::telegramsReceived, stations.get(),
        [&](const std::vector<Reading> &telegrams) { batches.push_back(telegrams.size()); });
    TestSubscriber sender(broker.port(), QStringLiteral("netz/keller/telegrams"));
    ASSERT_TRUE(sender.waitConnected(kWaitMs));
    const QString topic = QStringLiteral("netz/keller/telegrams");
    const auto telegrams = [](std::size_t count) {
        std::vector<Reading> readings;
        const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
        for (std::size_t i = 0; i < count; ++i)
            readings.push_back({nowMs - static_cast<std::int64_t>(count - i), 40000});
        return telegramsPayload(readings);
    };
    // Once one arrives, the viewer's subscription stands.
    ASSERT_TRUE(waitUntil(
        [&] {
            sender.publish(topic, telegrams(1));
            return !batches.empty();
        },
        kWaitMs));

    // Just above the bound, so the broker still sends it.
    const qsizetype one = telegrams(1).size();
    const qsizetype each = telegrams(2).size() - one;
    const std::size_t many =
        static_cast<std::size_t>((MqttConnection::kMaxPayloadBytes - one) / each) + 2;
    const QByteArray large = telegrams(many);
    ASSERT_GT(large.size(), MqttConnection::kMaxPayloadBytes);
    ASSERT_LT(large.size() + topic.size(), MqttConnection::kMaxPacketBytes - 100);
    sender.publish(topic, large);
    sender.publish(topic, telegrams(2));
    // Messages of one sender come in order: once this one is there, the large one came before.
    ASSERT_TRUE(waitUntil([&] { return !batches.empty() && batches.back() == 2; }, kWaitMs));
    EXPECT_EQ(std::count(batches.begin(), batches.end(), many), 0);
    EXPECT_EQ(stations->connection()->droppedMessages(), 1u);
    EXPECT_TRUE(stations->state().brokerConnected);
}

TEST_F(Viewer, ShowsTheStationNamedAtStartOnceItIsListed)
{
    auto window = open();
    window->showStationWhenListed(QStringLiteral("dach"));
    auto dach = station(QStringLiteral("dach"));
    EXPECT_TRUE(
        waitUntil([&] { return window->shownStation() == QStringLiteral("dach"); }, kWaitMs));
    EXPECT_EQ(window->portchange->currentText(), entryOf(QStringLiteral("dach")));
}

TEST_F(Viewer, SaysWhyTheBrokerRefusesTheLoginAndNeverShowsThePassword)
{
    const QString wrong = QStringLiteral("falsch-geraten");
    RemoteStations refused(url(), wrong, QString());
    QString why;
    ASSERT_TRUE(refused.start(why)) << why.toStdString();
    refused.choose(QStringLiteral("keller"));
    ASSERT_TRUE(waitUntil([&] { return !refused.state().problem.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(refused.state().brokerConnected);
    const StatusLine line = remoteStatusLine(refused.state());
    EXPECT_EQ(line.color, kDisconnectedColor);
    EXPECT_TRUE(line.hint.contains(refused.state().problem)) << line.hint.toStdString();
    EXPECT_FALSE(line.hint.contains(wrong));
    EXPECT_FALSE(line.text.contains(wrong));
}

// TLS as the station has it: the broker's certificate checked against the CA given.
TEST_F(Viewer, ListsAStationOverTlsWithTheGivenCa)
{
    auto keller = station(QStringLiteral("keller"));
    QString why;
    BrokerUrl tls = *parseBrokerUrl(QStringLiteral("mqtts://%1@127.0.0.1:%2/%3")
                                        .arg(QLatin1String(TestBroker::kUser))
                                        .arg(broker.tlsPort())
                                        .arg(QLatin1String(kPrefix)),
                                    why);
    RemoteStations secured(tls, QLatin1String(TestBroker::kPassword), broker.caFile());
    ASSERT_TRUE(secured.start(why)) << why.toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return secured.stations().contains(QStringLiteral("keller")); }, kWaitMs));

    RemoteStations untrusting(tls, QLatin1String(TestBroker::kPassword), broker.otherCaFile());
    ASSERT_TRUE(untrusting.start(why)) << why.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !untrusting.state().problem.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(untrusting.stations().isEmpty());
    EXPECT_FALSE(untrusting.state().brokerConnected);
}

} // namespace
