// The window as a viewer of stations on a real mosquitto (127.0.0.1, a free port, started and
// stopped by each test): the stations listed after the local ports, a chosen one's readings
// shown and recorded as sent, the status line when the station or the broker goes away.

#include "core/brokerurl.h"
#include "core/localreadout.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "gui/statusline.h"
#include "measurement/chartposition.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "publish/mqttconnection.h"
#include "publish/mqttpublisher.h"
#include "publish/payloads.h"
#include "publish/remotestations.h"
#include "recording/recorder.h"
#include "tests/support/brokerstation.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/listentries.h"
#include "tests/support/qtprinters.h"
#include "tests/support/statuscolor.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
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
        ownStations = std::make_unique<RemoteStations>(url(), QLatin1String(TestBroker::kPassword),
                                                       QString());
        stations = ownStations.get();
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

    // The window's monitor takes the stations over.
    WindowUnderTest open() { return WindowUnderTest(inventory, std::move(ownStations)); }

    bool waitListed(const WindowUnderTest &window, const QString &name)
    {
        return waitUntil([&] { return entries(*window->portchange).contains(entryOf(name)); },
                         kWaitMs);
    }

    QString entryOf(const QString &name) const { return stationEntry(name, stations->state()); }

    TestBroker broker;
    FakeInventory inventory;
    std::unique_ptr<RemoteStations> ownStations;
    RemoteStations *stations = nullptr;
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
            keller->publish({Reading::fromMs(QDateTime::currentMSecsSinceEpoch(), kCount)});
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
    QObject::connect(stations, &RemoteSource::stationsChanged, window.get(), look);
    QObject::connect(stations, &RemoteSource::stateChanged, window.get(), look);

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

// Anyone on the broker may announce names, and what is retained comes again at every start all
// at once. The list takes a bounded number of them, row by row, told as one change or a few;
// a name beyond the bound is left out until a listed one goes.
TEST_F(Viewer, ABurstOfStationsIsAFewChangesOfABoundedList)
{
    constexpr int kAnnounced = 3000;
    constexpr int kFewChanges = 10;
    TestSubscriber other(broker.port(), QStringLiteral("nichts/hier"));
    TestSubscriber marker(broker.port(), QStringLiteral("netz/ende/status"));
    ASSERT_TRUE(other.waitConnected(kWaitMs));
    ASSERT_TRUE(marker.waitConnected(kWaitMs));
    for (int i = 0; i < kAnnounced; ++i)
        other.publish(QStringLiteral("netz/s%1/status").arg(i, 4, 10, QLatin1Char('0')), "online",
                      true);
    // One client's messages are handled in order: once this one is out, the broker keeps all.
    other.publish(QStringLiteral("netz/ende/status"), "offline", true);
    ASSERT_TRUE(waitUntil([&] { return !marker.messages().isEmpty(); }, kWaitMs));

    ownStations =
        std::make_unique<RemoteStations>(url(), QLatin1String(TestBroker::kPassword), QString());
    stations = ownStations.get();
    auto window = open();
    QSignalSpy told(stations, &RemoteSource::stationsChanged);
    QSignalSpy logged(stations, &RemoteStations::logLine);
    int inserted = 0;
    int removed = 0;
    int resets = 0;
    const QAbstractItemModel *rows = window->portchange->model();
    QObject::connect(
        rows, &QAbstractItemModel::rowsInserted, window.get(),
        [&](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
    QObject::connect(
        rows, &QAbstractItemModel::rowsRemoved, window.get(),
        [&](const QModelIndex &, int first, int last) { removed += last - first + 1; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, window.get(), [&] { ++resets; });
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, window.get(), [&] { ++resets; });
    QString why;
    ASSERT_TRUE(stations->start(why)) << why.toStdString();

    constexpr int kBound = RemoteStations::kMaxStations;
    ASSERT_TRUE(waitUntil([&] { return stations->stationsLeftOut() > 0; }, kWaitMs));
    // What is still on its way arrives; the list stays as it is.
    runFor(10 * RemoteStations::kListChangeMs);
    EXPECT_EQ(stations->stations().size(), kBound);
    EXPECT_EQ(window->portchange->count(), 1 + kBound);
    EXPECT_GE(told.count(), 1);
    EXPECT_LE(told.count(), kFewChanges);
    EXPECT_EQ(inserted, kBound);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(logged.count(), 1);
    EXPECT_TRUE(logged.at(0).at(0).toString().contains(QString::number(kBound)));

    // A late one is left out; once a listed one has gone, it comes in at the next word.
    const QString late = QStringLiteral("spaet");
    const QString gone = stations->stations().first();
    other.publish(QStringLiteral("netz/%1/status").arg(late), "online", true);
    other.publish(QStringLiteral("netz/%1/status").arg(gone), "", true);
    ASSERT_TRUE(
        waitUntil([&] { return !entries(*window->portchange).contains(entryOf(gone)); }, kWaitMs));
    EXPECT_FALSE(entries(*window->portchange).contains(entryOf(late)));
    EXPECT_EQ(logged.count(), 1);
    other.publish(QStringLiteral("netz/%1/status").arg(late), "online", true);
    EXPECT_TRUE(waitListed(window, late));
    EXPECT_EQ(window->portchange->count(), 1 + kBound);

    // The one chosen keeps its row while offline, and is online again when it says so, though
    // another has taken the place it left meanwhile.
    const QString chosen = stations->stations().last();
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(chosen)));
    ASSERT_TRUE(stations->state().stationOnline);
    other.publish(QStringLiteral("netz/%1/status").arg(chosen), "offline", true);
    ASSERT_TRUE(waitUntil([&] { return !stations->state().stationOnline; }, kWaitMs));
    ASSERT_TRUE(entries(*window->portchange).contains(entryOf(chosen)));
    other.publish(QStringLiteral("netz/frei/status"), "online", true);
    ASSERT_TRUE(waitListed(window, QStringLiteral("frei")));
    other.publish(QStringLiteral("netz/%1/status").arg(chosen), "online", true);
    EXPECT_TRUE(waitUntil([&] { return stations->state().stationOnline; }, kWaitMs));
    EXPECT_EQ(window->portchange->currentText(), entryOf(chosen));
    EXPECT_EQ(window->shownStation(), chosen);
}

TEST_F(Viewer, RecordsARemoteStationsTelegramsAsTheyWereSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    // The station's times, two minutes back on purpose (still within what a station's times may
    // be behind): the recording must not put its own there.
    const std::int64_t baseMs = QDateTime::currentMSecsSinceEpoch() - 120'000;
    std::int64_t nextMs = baseMs;
    // Once one arrives, the subscription stands and every later message comes.
    ASSERT_TRUE(waitUntil(
        [&] {
            keller->publish({Reading::fromMs(nextMs += 20, 40000)});
            return window->freqlbl->text() == localReadoutText(frequencyFromCount(40000));
        },
        kWaitMs));

    // A station's messages come in order: once this one is shown, none sent before is on its way.
    constexpr std::uint16_t kMarker = 40100;
    keller->publish({Reading::fromMs(nextMs += 20, kMarker)});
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
            const Reading telegram = Reading::fromMs(
                startMs + (poll * 3 + i) * 20, static_cast<std::uint16_t>(39950 + poll * 3 + i));
            telegrams.push_back(telegram);
            expected += recordingRowUs(telegram.timeUs, telegram.count);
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

// A message with a time this host cannot have is left out whole: no day file for 9999, none for
// each of the days one message names, and the station's later messages go on.
TEST_F(Viewer, LeavesOutAStationsMessagesWithTimesFarFromThisHostsClock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    ASSERT_TRUE(pickEntry(*window->portchange, entryOf(QStringLiteral("keller"))));
    ASSERT_TRUE(waitUntil(
        [&] {
            keller->publish({Reading::fromMs(QDateTime::currentMSecsSinceEpoch(), 40000)});
            return window->freqlbl->text() == localReadoutText(frequencyFromCount(40000));
        },
        kWaitMs));

    const std::int64_t startMs = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(window->startRecording(dir.path()));
    keller->publish({Reading::fromMs(253'402'300'799'999, 40001)}); // 9999-12-31T23:59:59.999Z
    constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
    std::vector<Reading> daysApart;
    for (int day = -5; day < 5; ++day)
        daysApart.push_back(Reading::fromMs(startMs + day * kDayMs, 40002));
    keller->publish(daysApart);
    constexpr std::uint16_t kMarker = 40100;
    const std::int64_t markerMs = QDateTime::currentMSecsSinceEpoch();
    keller->publish({Reading::fromMs(markerMs, kMarker)});
    ASSERT_TRUE(
        waitUntil([&] { return window->lastValue() == frequencyFromCount(kMarker); }, kWaitMs));
    window->stopRecording();

    EXPECT_EQ(stations->refusedMessages(), 2u);
    QStringList days{Recorder::dailyFileName(startMs), Recorder::dailyFileName(markerMs)};
    days.removeDuplicates();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), days);
    QFile csv(dir.filePath(days.last()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray rows = csv.readAll();
    EXPECT_TRUE(rows.contains(QByteArray::fromStdString(recordingRowUs(markerMs * 1000, kMarker))));
    EXPECT_FALSE(rows.contains(",40001,"));
    EXPECT_FALSE(rows.contains(",40002,"));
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
    keller->publish({Reading::fromMs(QDateTime::currentMSecsSinceEpoch(), 40100)});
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
        stations, &RemoteSource::telegramsReceived, stations,
        [&](const std::vector<Reading> &telegrams) { batches.push_back(telegrams.size()); });
    TestSubscriber sender(broker.port(), QStringLiteral("netz/keller/telegrams"));
    ASSERT_TRUE(sender.waitConnected(kWaitMs));
    const QString topic = QStringLiteral("netz/keller/telegrams");
    const auto telegrams = [](std::size_t count) {
        std::vector<Reading> readings;
        const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
        for (std::size_t i = 0; i < count; ++i)
            readings.push_back(
                Reading::fromMs(nowMs - static_cast<std::int64_t>(count - i), 40000));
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
