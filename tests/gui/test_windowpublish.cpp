// The window publishing its own device on a real mosquitto (127.0.0.1, a free port, started and
// stopped by each test), set up from its configuration file as the program sets it up, with a
// simulated device on a pseudo-terminal as COM3.

#include "acquisition/eventwatch.h"
#include "acquisition/publishing.h"
#include "acquisition/readingstream.h"
#include "core/brokerurl.h"
#include "core/commandline.h"
#include "core/localreadout.h"
#include "core/statustext.h"
#include "core/windowconfig.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/statusline.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "publish/mqttpublisher.h"
#include "publish/payloads.h"
#include "publish/windownetwork.h"
#include "serial/commportdriver.h"
#include "sim/simulateddevice.h"
#include "tests/support/brokerstation.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/listentries.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Upper bound on each wait for something the test expects the broker or the window to do.
constexpr int kWaitMs = 10'000;
// Long enough for a message the window should not send to have come.
constexpr int kQuietMs = 500;
// The station name written into the configuration; every own topic is netz/stube/<leaf>.
constexpr char kOwnName[] = "stube";
// The port list's text for the inventory's single COM3 entry, as the combo box shows it.
constexpr char kOwnEntry[] = "COM3 (USB Serial Port, USB)";

// Each test gets its own broker on a free port, temporary directory, inventory and simulated
// device, and one subscriber to everything under netz/.
class WindowPublishing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The broker's log is printed only if it fails to start.
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        ASSERT_TRUE(dir.isValid());
        inventory.ports = std::vector<PortInfo>{{"COM3", "USB Serial Port", "USB"}};
        inventory.paths[3] = device.devicePath().toStdString();
        // Made only after the broker has started, since it needs the port, and waited on, so the
        // window's first messages are not lost to it.
        everything = std::make_unique<TestSubscriber>(broker.port(), QStringLiteral("netz/#"));
        ASSERT_TRUE(everything->waitConnected(kWaitMs));
    }

    QString url() const
    {
        // The path netz is the prefix under which the topics of this test appear.
        return QStringLiteral("mqtt://%1@127.0.0.1:%2/netz")
            .arg(QLatin1String(TestBroker::kUser))
            .arg(broker.port());
    }

    // The window with the settings its file gives, made as the program makes it.
    WindowUnderTest open(const char *publish = "yes")
    {
        // The password goes into its own file that the configuration names, and is not written
        // into the configuration itself.
        const QString secret = dir.filePath(QStringLiteral("secret"));
        QFile password(secret);
        EXPECT_TRUE(password.open(QIODevice::WriteOnly));
        password.write(TestBroker::kPassword);
        password.close();
        const QString path = dir.filePath(QStringLiteral("tavelkorn.conf"));
        QFile file(path);
        // Truncate lets a second open in the same test replace the earlier settings.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("mqtt = %1\nmqtt_password_file = %2\nstation = %3\n"
                                  "homeassistant = no\npublish = %4\n")
                       .arg(url(), secret, QLatin1String(kOwnName), QLatin1String(publish))
                       .toUtf8());
        file.close();
        QString error;
        const auto config = loadWindowConfig(
            parseCommandLine({QStringLiteral("tavelkorn"), QStringLiteral("--config"), path}),
            error);
        EXPECT_TRUE(config.has_value()) << error.toStdString();
        // The joined network is moved into a shared_ptr, which the window keeps; network stays a
        // raw pointer into it for as long as the window lives.
        WindowUnderTest window(inventory, [&](Monitor &monitor) -> std::shared_ptr<void> {
            auto joined = joinNetwork(monitor, *config, error);
            EXPECT_TRUE(joined.has_value()) << error.toStdString();
            auto kept = std::make_shared<WindowNetwork>(std::move(*joined));
            network = kept.get();
            return kept;
        });
        // With publish = no the publisher is null, so the window is then shown no publisher.
        window->showPublishing(network->publisher.get());
        return window;
    }

    // A station publishing as tavelkorn-station does, in this process.
    std::unique_ptr<MqttPublisher> station(const QString &name)
    {
        QString why;
        // The URL built above always parses, so the optional is dereferenced unchecked and why
        // goes unused.
        return connectedStation(*parseBrokerUrl(url(), why), name);
    }

    QList<QByteArray> own(const char *leaf) const
    {
        // Everything the catch-all subscriber received on one own leaf, in arrival order, read
        // anew at each call.
        return everything->payloadsOf(
            QStringLiteral("netz/%1/%2").arg(QLatin1String(kOwnName), QLatin1String(leaf)));
    }

    // The window's last word on its own status is this one.
    bool waitStatus(const QByteArray &status)
    {
        // Only the last status counts, so an earlier "online" does not satisfy a wait for a later
        // one.
        return waitUntil([&] { return !own("status").isEmpty() && own("status").last() == status; },
                         kWaitMs);
    }

    bool waitListed(const WindowUnderTest &window, const QString &name)
    {
        return waitUntil(
            [&] {
                // The entry text depends on the remote's state, so it is rebuilt at each poll.
                return entries(*window->portchange)
                    .contains(stationEntry(name, window.monitor().remote()->state()));
            },
            kWaitMs);
    }

    // Declared first, so it is destroyed after the subscriber and the window's network that talk
    // to it.
    TestBroker broker;
    QTemporaryDir dir;
    FakeInventory inventory;
    SimulatedDevice device;
    std::unique_ptr<TestSubscriber> everything;
    // Set by open's factory; owned by the window returned from open.
    WindowNetwork *network = nullptr;
};

TEST_F(WindowPublishing, PublishesItsDevicesTelegramsAsRecordedAndLeavesItselfOutOfItsList)
{
    auto window = open();
    ASSERT_TRUE(window->comport->IsOpen());
    ASSERT_TRUE(waitStatus("online"));
    ASSERT_TRUE(waitUntil([&] { return !own("info").isEmpty(); }, kWaitMs));
    const QJsonObject info = QJsonDocument::fromJson(own("info").last()).object();
    // The info message names the port opened and its baud rate, 38400 here.
    EXPECT_EQ(info[QStringLiteral("port")].toString(), QStringLiteral("COM3"));
    EXPECT_EQ(info[QStringLiteral("baud")].toInt(), 38400);
    // The tooltip's "verbunden" follows the broker connection, so the test waits for that first.
    ASSERT_TRUE(waitUntil([&] { return network->publisher->state().brokerConnected; }, kWaitMs));
    EXPECT_TRUE(window->statuslabel->toolTip().contains(
        QStringLiteral("Veröffentlicht als stube bei %1, verbunden.").arg(url())))
        << window->statuslabel->toolTip().toStdString();

    // Its own online went out before this station's, so the list has had both.
    auto dach = station(QStringLiteral("dach"));
    ASSERT_TRUE(waitListed(window, QStringLiteral("dach")));
    // Exactly two entries: the own port and dach; the window's own station name is not listed
    // among the stations.
    EXPECT_EQ(
        entries(*window->portchange),
        (QStringList{QLatin1String(kOwnEntry),
                     stationEntry(QStringLiteral("dach"), window.monitor().remote()->state())}));

    const QString file = dir.filePath(QStringLiteral("eigen.csv"));
    ASSERT_TRUE(window->startRecording(file));
    constexpr int kBatches = 6;
    constexpr int kPerBatch = 5;
    // Six batches of five run the counts from 39950 to 39979, with 100 ms of the loop between
    // batches.
    std::uint16_t count = 39950;
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kPerBatch; ++i)
            ASSERT_TRUE(device.writeTelegram(count++));
        runFor(2 * 50);
    }
    // Collects every reading from all telegrams payloads received, skipping payloads that do not
    // decode.
    const auto published = [&] {
        std::vector<Reading> telegrams;
        for (const QByteArray &payload : own("telegrams"))
            if (const auto poll = readTelegramsPayload(payload))
                telegrams.insert(telegrams.end(), poll->begin(), poll->end());
        return telegrams;
    };
    ASSERT_TRUE(waitUntil([&] { return published().size() >= kBatches * kPerBatch; }, kWaitMs));
    window->stopRecording();
    std::string expected(kRecordingHeader);
    for (const Reading &telegram : published())
        expected += recordingRowUs(telegram.timeUs, telegram.count);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The file must match the published readings row for row, so the recording and the broker
    // carry the same times and counts.
    EXPECT_EQ(csv.readAll().toStdString(), expected);
    ASSERT_EQ(published().size(), static_cast<std::size_t>(kBatches * kPerBatch));
    // count has gone one past the last telegram, so the last published count is 39979.
    EXPECT_EQ(published().back().count, count - 1);

    // Retained: a subscriber that comes later is told.
    TestSubscriber later(broker.port(), QStringLiteral("netz/stube/status"));
    ASSERT_TRUE(later.waitConnected(kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return !later.messages().isEmpty(); }, kWaitMs));
    ASSERT_FALSE(later.messages().isEmpty());
    // Subscribing after the fact still gets "online", which shows the status is sent retained.
    EXPECT_TRUE(later.messages().first().retained);
    EXPECT_EQ(later.messages().first().payload, QByteArray("online"));
}

TEST_F(WindowPublishing, IsOfflineWhileAStationIsShownOrItsDeviceIsGone)
{
    // The station is online before the window exists, so the window has to learn of it after it
    // starts.
    auto keller = station(QStringLiteral("keller"));
    auto window = open();
    ASSERT_TRUE(waitStatus("online"));
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));

    // Showing another station takes the window's own publishing offline.
    ASSERT_TRUE(pickEntry(*window->portchange, stationEntry(QStringLiteral("keller"),
                                                            window.monitor().remote()->state())));
    ASSERT_TRUE(waitStatus("offline"));
    EXPECT_FALSE(network->publisher->state().active);
    EXPECT_FALSE(window->statuslabel->toolTip().contains(QStringLiteral("Veröffentlicht")));
    // The station's readings go through the window's stream, and not out again under its name.
    const qsizetype sentBefore = own("telegrams").size();
    constexpr std::uint16_t kCount = 40013;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Published anew at each poll until the label shows it, since the window may not yet
            // listen when the first reading goes out.
            keller->publish({Reading::fromMs(QDateTime::currentMSecsSinceEpoch(), kCount)});
            return window->freqlbl->text() == localReadoutText(frequencyFromCount(kCount));
        },
        kWaitMs));
    // Waits long enough that a telegram sent under stube after the readout changed would have
    // arrived.
    runFor(kQuietMs);
    EXPECT_EQ(own("telegrams").size(), sentBefore);
    EXPECT_EQ(own("status").last(), QByteArray("offline"));

    ASSERT_TRUE(pickEntry(*window->portchange, QLatin1String(kOwnEntry)));
    ASSERT_TRUE(waitStatus("online"));

    // A device that vanishes is no device: offline until it is back and open again.
    device.hangUp();
    ASSERT_TRUE(waitStatus("offline"));
    ASSERT_TRUE(device.comeBack());
    EXPECT_TRUE(waitStatus("online"));
}

TEST_F(WindowPublishing, AnEventRunningWhenTheDeviceGoesEndsBeforeOffline)
{
    auto window = open();
    ASSERT_TRUE(waitStatus("online"));
    ASSERT_TRUE(waitUntil([&] { return network->publisher->state().brokerConnected; }, kWaitMs));
    // Three seconds below the band in one receive chunk, which the stream dates back from now.
    QByteArray low;
    // 150 telegrams are the three seconds that the comment above gives, all at 49.7 Hz, put into
    // the monitor's stream directly and not through the port.
    for (int i = 0; i < 150; ++i)
        low += SimulatedDevice::telegram(countFromFrequency(49.7));
    window.monitor().stream().receive(low);
    ASSERT_TRUE(waitUntil(
        [&] { return !own("problem").isEmpty() && own("problem").last() == "ON"; }, kWaitMs));

    device.hangUp();
    ASSERT_TRUE(waitStatus("offline"));
    // What it said about the event and itself, in order, from the event's start on.
    QStringList said;
    for (const TestSubscriber::Message &message : everything->messages()) {
        // Section 2 of "netz/stube/event" is "event"; topics of other stations are dropped on the
        // next line.
        const QString leaf = message.topic.section(QLatin1Char('/'), 2);
        if (!message.topic.startsWith(QStringLiteral("netz/stube/")))
            continue;
        // Recording starts at the first event message; problem and status before it are ignored.
        if (leaf == QLatin1String("event"))
            said << QStringLiteral("event ") + QJsonDocument::fromJson(message.payload)
                                                   .object()[QStringLiteral("state")]
                                                   .toString();
        else if (!said.isEmpty() &&
                 (leaf == QLatin1String("problem") || leaf == QLatin1String("status")))
            said << leaf + QLatin1Char(' ') + QString::fromUtf8(message.payload);
    }
    // The event must end and the problem clear before the device's loss is reported as offline.
    EXPECT_EQ(said, (QStringList{QStringLiteral("event start"), QStringLiteral("problem ON"),
                                 QStringLiteral("event end"), QStringLiteral("problem OFF"),
                                 QStringLiteral("status offline")}));
}

// The publisher ends what runs for the broker only: the window's own watch, its status line and
// the events' file, goes on with it.
TEST_F(WindowPublishing, APublisherThatGoesEndsNoEventForTheWindow)
{
    auto window = open();
    ASSERT_TRUE(waitStatus("online"));
    ASSERT_TRUE(waitUntil([&] { return network->publisher->state().brokerConnected; }, kWaitMs));
    QByteArray low;
    for (int i = 0; i < 150; ++i)
        low += SimulatedDevice::telegram(countFromFrequency(49.7));
    window.monitor().stream().receive(low);
    // One event is running for the window before the publisher goes.
    ASSERT_EQ(window.monitor().events().running().size(), 1u);

    // The window is shown no publisher before the reset, so it holds no pointer to the publisher
    // once it is gone.
    window->showPublishing(nullptr);
    network->publisher.reset();
    ASSERT_TRUE(waitStatus("offline"));
    // The publisher's going clears the problem on the broker, but the window's own event is still
    // running and none has ended.
    EXPECT_EQ(own("problem").last(), QByteArray("OFF"));
    EXPECT_EQ(window.monitor().events().running().size(), 1u);
    EXPECT_TRUE(window.monitor().events().events().empty());
}

TEST_F(WindowPublishing, ABaudRateChangeUpdatesTheInfoOverTheSameConnection)
{
    auto window = open();
    ASSERT_TRUE(waitStatus("online"));
    ASSERT_TRUE(pickEntry(*window->baudratechange, QStringLiteral("9600")));
    // Yields 0 until an info message has come, so the wait below cannot match a stale value.
    const auto baud = [&] {
        return own("info").isEmpty() ? 0
                                     : QJsonDocument::fromJson(own("info").last())
                                           .object()[QStringLiteral("baud")]
                                           .toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return baud() == 9600; }, kWaitMs));
    EXPECT_EQ(
        QJsonDocument::fromJson(own("info").last()).object()[QStringLiteral("port")].toString(),
        QStringLiteral("COM3"));
    // A new connection would have said online again.
    EXPECT_EQ(own("status"), QList<QByteArray>{"online"});
}

TEST_F(WindowPublishing, PublishNoPublishesNothingAndStillViews)
{
    auto window = open("no");
    // publish = no gives no publisher at all, yet the port opens and the readout still follows the
    // device.
    EXPECT_EQ(network->publisher, nullptr);
    ASSERT_TRUE(window->comport->IsOpen());
    ASSERT_TRUE(device.writeTelegram(40000));
    ASSERT_TRUE(waitUntil(
        [&] { return window->freqlbl->text() == localReadoutText(frequencyFromCount(40000)); },
        kWaitMs));
    // Its online comes after anything the window would have sent when its port opened.
    auto keller = station(QStringLiteral("keller"));
    ASSERT_TRUE(waitListed(window, QStringLiteral("keller")));
    runFor(kQuietMs);
    // Nothing at all may have gone out under netz/stube/.
    for (const TestSubscriber::Message &message : everything->messages())
        EXPECT_FALSE(message.topic.startsWith(QStringLiteral("netz/stube/")))
            << message.topic.toStdString();
    EXPECT_FALSE(window->statuslabel->toolTip().contains(QStringLiteral("Veröffentlicht")));
}

// One tooltip case: whether the broker is connected, how many seconds were dropped, a text that
// must appear and one that must not.
struct HintCase : NamedRow
{
    bool connected;
    std::uint64_t dropped;
    const char *part;
    const char *absent;
};

class PublishingHints : public ::testing::TestWithParam<HintCase>
{
};

TEST_P(PublishingHints, NameTheBrokerItsStateAndWhatWasDropped)
{
    const HintCase &row = GetParam();
    // Only the connection and the dropped count vary between rows; URL and station are fixed, so
    // every hint must start the same way.
    PublishingState state{QStringLiteral("mqtt://ops@broker:1883/netz"), QStringLiteral("stube"),
                          true, row.connected, row.dropped};
    const QString hint = publishingHint(state);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Veröffentlicht als stube bei "
                                               "mqtt://ops@broker:1883/netz")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QString::fromUtf8(row.part))) << hint.toStdString();
    EXPECT_FALSE(hint.contains(QString::fromUtf8(row.absent))) << hint.toStdString();
}

// OneDropped checks the singular: "Sekundenwert wurde" is required and "werte" from the plural
// must be absent.
INSTANTIATE_TEST_SUITE_P(
    Tooltip, PublishingHints,
    ::testing::Values(HintCase{"Connected", true, 0, ", verbunden.", "verworfen"},
                      HintCase{"Away", false, 0, "nicht erreichbar", "verworfen"},
                      HintCase{"OneDropped", false, 1, "1 Sekundenwert wurde verworfen", "werte"},
                      HintCase{"ManyDropped", true, 1234, "1234 Sekundenwerte wurden verworfen",
                               "nicht erreichbar"}),
    rowName);

// The clocks are in the tooltip only for the window's own open link, numbers in the locale.
TEST(StatusTooltip, NamesTheClocksOfTheOwnDevice)
{
    // Kept so the default locale can be restored at the end; the EXPECTs below do not return
    // early, so the restore is always reached.
    const QLocale before;
    // German formatting turns 12.34 ppm into "+12,3": decimal comma, one decimal place.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StatusParts parts{{QStringLiteral("COM3"), true, QString()},
                      QString(),
                      std::nullopt,
                      nullptr,
                      nullptr,
                      true,
                      12.34,
                      HostClockState{false, 16'000'000}};
    EXPECT_EQ(composeStatus(parts).hint,
              QStringLiteral("Uhr des Messgeräts +12,3 ppm; Uhr dieses Rechners nicht "
                             "synchronisiert"));
    // Without a meter value the hint says the device's clock is not yet measured, but still names
    // this computer's clock.
    parts.meterPpm.reset();
    EXPECT_EQ(composeStatus(parts).hint,
              QStringLiteral("Uhr des Messgeräts noch nicht gemessen; Uhr dieses Rechners nicht "
                             "synchronisiert"));
    parts.showClocks = false;
    EXPECT_TRUE(composeStatus(parts).hint.isEmpty());
    parts.showClocks = true;
    // Either showClocks off or no host clock empties the hint; the clocks appear only when both
    // are there.
    parts.hostClock.reset();
    EXPECT_TRUE(composeStatus(parts).hint.isEmpty());
    QLocale::setDefault(before);
}

} // namespace
