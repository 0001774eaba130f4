#include "core/brokerurl.h"
#include "core/tavelkorn_version.h"
#include "core/topiclevel.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "measurement/telegram.h"
#include "publish/mqttconnection.h"
#include "publish/mqttpublisher.h"
#include "publish/payloads.h"
#include "serial/commportdriver.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/stationundertest.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

constexpr int kWaitMs = 10'000;

// --- broker URLs and station names ----------------------------------------------------------

struct UrlRow : NamedRow
{
    const char *text;
    bool valid;
    bool tls = false;
    const char *user = "";
    const char *host = "";
    int port = 0;
    const char *prefix = "";
};

class BrokerUrls : public ::testing::TestWithParam<UrlRow>
{
};

TEST_P(BrokerUrls, AreReadOrRefused)
{
    const UrlRow &row = GetParam();
    QString why;
    const auto url = parseBrokerUrl(QString::fromUtf8(row.text), why);
    ASSERT_EQ(url.has_value(), row.valid) << why.toStdString();
    if (!url) {
        EXPECT_FALSE(why.isEmpty());
        return;
    }
    EXPECT_EQ(url->tls, row.tls);
    EXPECT_EQ(url->user, QString::fromUtf8(row.user));
    EXPECT_EQ(url->host, QString::fromUtf8(row.host));
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->prefix, QString::fromUtf8(row.prefix));
}

INSTANTIATE_TEST_SUITE_P(
    Publish, BrokerUrls,
    ::testing::Values(UrlRow{"Plain", "mqtt://broker.local/tavelkorn", true, false, "",
                             "broker.local", 1883, "tavelkorn"},
                      UrlRow{"TlsWithUserAndPort", "mqtts://ops@10.1.2.3:9883/site/grid/", true,
                             true, "ops", "10.1.2.3", 9883, "site/grid"},
                      UrlRow{"TlsDefaultPort", "mqtts://broker/tk", true, true, "", "broker", 8883,
                             "tk"},
                      // A password in the URL would be seen by anyone who lists the processes.
                      UrlRow{"PasswordInTheUrl", "mqtt://ops:secret@broker/tk", false},
                      UrlRow{"NoPrefix", "mqtt://broker", false},
                      UrlRow{"WildcardPrefix", "mqtt://broker/a/#", false},
                      UrlRow{"OtherScheme", "http://broker/tk", false},
                      UrlRow{"NoHost", "mqtt:///tk", false}),
    rowName);

TEST(StationIds, HoldNothingATopicGivesAMeaning)
{
    QString why;
    EXPECT_TRUE(isValidStationId(QStringLiteral("keller-ost_1"), why));
    for (const char *bad : {"", "a/b", "a+b", "a#", "tab\tname"})
        EXPECT_FALSE(isValidStationId(QString::fromUtf8(bad), why)) << bad;
    EXPECT_FALSE(isValidStationId(QString(kMaxStationIdLength + 1, QLatin1Char('x')), why));
}

// --- a station's ids in Home Assistant's discovery ------------------------------------------

struct DiscoveryIdRow : NamedRow
{
    const char *station;
    const char *id;
    const char *entity; // the frequency sensor's default entity id
};

class DiscoveryIds : public ::testing::TestWithParam<DiscoveryIdRow>
{
};

// Home Assistant takes a discovery topic's node id only of [a-zA-Z0-9_-] and an entity id only
// of [a-z0-9_]; a name it could not take is changed and marked with a hash of itself, which must
// stay the same from release to release, or Home Assistant would see new entities.
TEST_P(DiscoveryIds, AreInTheAlphabetHomeAssistantTakes)
{
    const QString station = QString::fromUtf8(GetParam().station);
    const QString id = discoveryId(station);
    const QString entity = defaultEntityId(station, "sensor", "frequency");
    EXPECT_EQ(id, QString::fromUtf8(GetParam().id));
    EXPECT_EQ(entity, QString::fromUtf8(GetParam().entity));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_-]+$")).match(id).hasMatch());
    // Home Assistant's own rule for an entity id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(?!.+__)(?!_)[\\da-z_]+(?<!_)\\.(?!_)"
                                                  "[\\da-z_]+(?<!_)$"))
                    .match(entity)
                    .hasMatch());
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, DiscoveryIds,
    ::testing::Values(
        DiscoveryIdRow{"Plain", "s1", "tavelkorn_s1", "sensor.tavelkorn_s1_frequency"},
        DiscoveryIdRow{"CapitalsAndHyphen", "Keller-Ost_1", "tavelkorn_Keller-Ost_1",
                       "sensor.tavelkorn_keller_ost_1_frequency"},
        DiscoveryIdRow{"Dot", "dach.lan", "tavelkorn_dach_lan_8c2255d7",
                       "sensor.tavelkorn_dach_lan_8c2255d7_frequency"},
        DiscoveryIdRow{"Space", "Keller Ost", "tavelkorn_Keller_Ost_a50d8f8c",
                       "sensor.tavelkorn_keller_ost_a50d8f8c_frequency"},
        DiscoveryIdRow{"Umlaut", "Küche", "tavelkorn_Kueche_a9ec872e",
                       "sensor.tavelkorn_kueche_a9ec872e_frequency"},
        DiscoveryIdRow{"SharpS", "Straße 7", "tavelkorn_Strasse_7_7ac64854",
                       "sensor.tavelkorn_strasse_7_7ac64854_frequency"},
        // The same word in decomposed form: spelled out alike, apart by its hash.
        DiscoveryIdRow{"CombiningDiaeresis", "Ku\u0308che", "tavelkorn_Kueche_a8550310",
                       "sensor.tavelkorn_kueche_a8550310_frequency"},
        DiscoveryIdRow{"OutsideTheBasicPlane", "\u2603", "tavelkorn___51643361",
                       "sensor.tavelkorn_51643361_frequency"}),
    rowName);

TEST(DiscoveryIds, OfNamesThatMapAlikeStayApart)
{
    QStringList ids;
    for (const char *station : {"dach.lan", "dach_lan", "dach lan", "dach-lan", "dach:lan"})
        ids << discoveryId(QString::fromUtf8(station));
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 5) << ids.join(QLatin1Char(' ')).toStdString();
}

// --- the telegrams message, read back --------------------------------------------------------

TEST(TelegramsPayload, ReadsBackWhatWasWritten)
{
    const std::vector<Reading> sent{
        {1'797'465'600'000'000, 0}, {1'797'465'600'020'417, 40013}, {1'797'465'600'999'999, 65535}};
    EXPECT_EQ(readTelegramsPayload(telegramsPayload(sent)), sent);
    EXPECT_TRUE(telegramsPayload(sent).contains("\"2026-12-17T00:00:00.020417Z\""));
}

// A station of before sends milliseconds.
TEST(TelegramsPayload, ReadsMillisecondsToo)
{
    const auto read = readTelegramsPayload(
        R"({"telegrams":[{"time_utc":"2026-12-17T00:00:00.020Z","count":40013},)"
        R"({"time_utc":"2026-12-17T00:00:00.040417Z","count":40000}]})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (std::vector<Reading>{{1'797'465'600'020'000, 40013},
                                           {1'797'465'600'040'417, 40000}}));
}

TEST(TelegramsPayload, RefusesWhatIsNoTelegramsMessage)
{
    for (const char *bad :
         {"", "online", "{}", R"({"telegrams":{}})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07.412","count":1}]})",
          R"({"telegrams":[{"time_utc":"gestern","count":1}]})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07.41234Z","count":1}]})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07Z","count":1}]})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07.412Z","count":65536}]})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07.412Z","count":1.5}]})",
          R"({"telegrams":[{"time_utc":"2026-12-16T14:03:07.412Z","count":"1"}]})"})
        EXPECT_FALSE(readTelegramsPayload(QByteArray(bad))) << bad;
}

// A station's times are taken only near this host's clock: one far off would date every
// reading after it, and a recording into a folder would get a file for each day it names.
struct TimesRow : NamedRow
{
    std::vector<const char *> times;
    bool taken;
};

class RemoteTimes : public ::testing::TestWithParam<TimesRow>
{
};

TEST_P(RemoteTimes, AreTakenOnlyNearThisHostsClock)
{
    // 2026-12-17T12:00:00.000Z
    constexpr std::int64_t kNowMs = 1'797'508'800'000;
    QJsonArray telegrams;
    for (const char *time : GetParam().times)
        telegrams.append(QJsonObject{{QStringLiteral("time_utc"), QLatin1String(time)},
                                     {QStringLiteral("count"), 40000}});
    const auto read = readTelegramsPayload(
        QJsonDocument(QJsonObject{{QStringLiteral("telegrams"), telegrams}}).toJson());
    ASSERT_TRUE(read.has_value());
    const auto why = implausibleTimes(*read, kNowMs);
    EXPECT_EQ(!why.has_value(), GetParam().taken) << (why ? why->toStdString() : "");
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, RemoteTimes,
    ::testing::Values(
        TimesRow{
            "APoll",
            {"2026-12-17T11:59:59.960Z", "2026-12-17T11:59:59.980Z", "2026-12-17T12:00:00.000Z"},
            true},
        TimesRow{"TheLastYearThereIs", {"9999-12-31T23:59:59.999Z"}, false},
        TimesRow{"TheFirstYearThereIs", {"0001-01-01T00:00:00.000Z"}, false},
        TimesRow{"AtTheBoundAhead", {"2026-12-17T12:00:10.000Z"}, true},
        TimesRow{"JustBeyondTheBoundAhead", {"2026-12-17T12:00:10.001Z"}, false},
        TimesRow{"AtTheBoundBehind", {"2026-12-17T11:55:00.000Z"}, true},
        TimesRow{"JustBeyondTheBoundBehind", {"2026-12-17T11:54:59.999Z"}, false},
        TimesRow{"ADayApart", {"2026-12-16T12:00:00.000Z", "2026-12-17T12:00:00.000Z"}, false},
        TimesRow{"AfterAPlausibleOneAFarOne",
                 {"2026-12-17T12:00:00.000Z", "2027-12-17T12:00:00.000Z"},
                 false},
        TimesRow{"BackwardsWithinTheMessage",
                 {"2026-12-17T12:00:00.000Z", "2026-12-17T11:59:59.980Z"},
                 false}),
    rowName);

// The most a poll can bring, one full read of the port, goes out in one message that a client
// of ours would still take.
TEST(TelegramsPayload, OfTheLargestReadStaysBelowTheBoundAClientTakes)
{
    const std::size_t most = CommPortDriver::kMaxBufSize / kTelegramSize;
    std::vector<Reading> telegrams;
    for (std::size_t i = 0; i < most; ++i)
        telegrams.push_back(
            Reading::fromMs(253'402'300'799'000 - static_cast<std::int64_t>(most - i), 65535));
    EXPECT_LT(telegramsPayload(telegrams).size(), MqttConnection::kMaxPayloadBytes);
}

// --- one connection against a real broker ----------------------------------------------------

class Connection : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.log().toStdString(); }

    MqttConnectionSettings settings() const
    {
        MqttConnectionSettings settings;
        QString why;
        settings.broker = *parseBrokerUrl(QStringLiteral("mqtt://%1@127.0.0.1:%2/tk")
                                              .arg(QLatin1String(TestBroker::kUser))
                                              .arg(broker.port()),
                                          why);
        settings.password = QLatin1String(TestBroker::kPassword);
        return settings;
    }

    TestBroker broker;
};

// While the broker is away the pause between attempts doubles from the first; once it is back
// the next loss starts again at the first.
TEST_F(Connection, RetriesAfterAPauseThatDoublesAndStartsAgainOnceConnected)
{
    MqttConnection connection(settings());
    QSignalSpy retries(&connection, &MqttConnection::retrying);
    ASSERT_FALSE(connection.start());
    ASSERT_TRUE(waitUntil([&] { return connection.isConnected(); }, kWaitMs));
    const auto waits = [&] {
        QList<unsigned> seconds;
        for (const QList<QVariant> &retry : retries)
            seconds << retry.at(0).toUInt();
        return seconds;
    };

    broker.stop();
    // 1 + 2 s of pauses, then the third one begins: about 3 s.
    ASSERT_TRUE(waitUntil([&] { return retries.size() >= 3; }, kWaitMs + 5000)) << retries.size();
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // The third pause (4 s) is over well within this.
    ASSERT_TRUE(waitUntil([&] { return connection.isConnected(); }, 20'000));
    QList<unsigned> doubling;
    for (unsigned wait = MqttConnection::kFirstRetrySeconds; doubling.size() < retries.size();
         wait = std::min(wait * 2, MqttConnection::kLastRetrySeconds))
        doubling << wait;
    EXPECT_EQ(waits(), doubling);

    retries.clear();
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !retries.isEmpty(); }, kWaitMs));
    EXPECT_EQ(waits().first(), MqttConnection::kFirstRetrySeconds);
}

// A payload above the bound is dropped where it comes in and counted, said once; one far above
// it the broker is told never to send at all.
TEST_F(Connection, DropsAndCountsAPayloadAboveTheBound)
{
    MqttConnection connection(settings());
    QSignalSpy received(&connection, &MqttConnection::messageReceived);
    QSignalSpy failed(&connection, &MqttConnection::failed);
    ASSERT_FALSE(connection.start());
    ASSERT_TRUE(waitUntil([&] { return connection.isConnected(); }, kWaitMs));
    connection.subscribe("tk/big/#", 1);
    TestSubscriber sender(broker.port(), QStringLiteral("tk/big/#"));
    ASSERT_TRUE(sender.waitConnected(kWaitMs));

    sender.publish(QStringLiteral("tk/big/a"),
                   QByteArray(MqttConnection::kMaxPayloadBytes + 1, 'x'));
    sender.publish(QStringLiteral("tk/big/b"),
                   QByteArray(4 * MqttConnection::kMaxPacketBytes, 'y'));
    sender.publish(QStringLiteral("tk/big/c"),
                   QByteArray(MqttConnection::kMaxPayloadBytes + 2, 'z'));
    sender.publish(QStringLiteral("tk/big/d"), "klein");
    // The sender has its own copies of all four back, so the broker has handled them.
    ASSERT_TRUE(waitUntil([&] { return sender.messages().size() == 4; }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, kWaitMs));
    runFor(300);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().at(0).toString(), QStringLiteral("tk/big/d"));
    EXPECT_EQ(received.first().at(1).toByteArray(), QByteArray("klein"));
    // a and c: the broker never sent b.
    EXPECT_EQ(connection.droppedMessages(), 2u);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().contains(QStringLiteral("verworfen")));
    EXPECT_TRUE(connection.isConnected());
}

// --- the publisher alone ----------------------------------------------------------------------

// A publisher's settings for a loopback port where no broker listens.
PublishSettings settingsWithoutBroker()
{
    PublishSettings settings;
    QString why;
    settings.broker =
        *parseBrokerUrl(QStringLiteral("mqtt://127.0.0.1:%1/tk").arg(freeLoopbackPort()), why);
    settings.station = QStringLiteral("s1");
    return settings;
}

// How many of the lines a publisher logged hold `text`.
int linesSaying(const QSignalSpy &logged, const QString &text)
{
    return static_cast<int>(
        std::count_if(logged.begin(), logged.end(), [&](const QList<QVariant> &line) {
            return line.at(0).toString().contains(text);
        }));
}

// With no broker to be had, the seconds wait in order; beyond the buffer the oldest go.
TEST(Publisher, KeepsTheLastTenMinutesOfSecondsWhileTheBrokerIsAway)
{
    constexpr int kSeconds = MqttPublisher::kMaxWaitingSeconds + 25;
    MqttPublisher publisher(settingsWithoutBroker());
    QSignalSpy logged(&publisher, &MqttPublisher::logLine);
    ASSERT_TRUE(publisher.start());
    constexpr std::int64_t kStartMs = 1'797'465'600'000;
    for (int second = 0; second <= kSeconds; ++second)
        publisher.publish({Reading::fromMs(kStartMs + second * 1000, 40000),
                           Reading::fromMs(kStartMs + second * 1000 + 20, 40010)});
    EXPECT_FALSE(publisher.isConnected());
    EXPECT_EQ(publisher.waitingSeconds(), MqttPublisher::kMaxWaitingSeconds);
    EXPECT_EQ(publisher.droppedSeconds(), 25u);
    // Said once, not once a second.
    EXPECT_EQ(linesSaying(logged, QStringLiteral("verworfen")), 1);
}

// Events wait too, the last hundred of them, and the first one dropped is said.
TEST(Publisher, KeepsTheLastHundredEventsWhileTheBrokerIsAway)
{
    constexpr int kExtra = 5;
    MqttPublisher publisher(settingsWithoutBroker());
    QSignalSpy logged(&publisher, &MqttPublisher::logLine);
    ASSERT_TRUE(publisher.start());
    AlarmEvent event;
    event.levelName = "Band";
    for (int i = 0; i < static_cast<int>(MqttPublisher::kMaxWaitingEvents) + kExtra; ++i) {
        event.startMs = 1'797'465'600'000 + i * 10'000;
        publisher.publishEvent(event, true);
    }
    EXPECT_FALSE(publisher.isConnected());
    EXPECT_EQ(publisher.droppedEvents(), static_cast<std::uint64_t>(kExtra));
    EXPECT_EQ(linesSaying(logged, QStringLiteral("Ereignissen")), 1);
}

// Events told before the broker is there wait and go out in order; the retained problem says
// ON while one runs, and Home Assistant's binary sensor stands beside the frequency sensor.
TEST(Publisher, EventsGoToTheEventTopicAndTheProblemSensorFollowsThem)
{
    TestBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    TestSubscriber subscriber(broker.port(), QStringLiteral("#"));
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    PublishSettings settings;
    QString why;
    settings.broker = *parseBrokerUrl(QStringLiteral("mqtt://%1@127.0.0.1:%2/tk")
                                          .arg(QLatin1String(TestBroker::kUser))
                                          .arg(broker.port()),
                                      why);
    settings.password = QLatin1String(TestBroker::kPassword);
    settings.station = QStringLiteral("s1");
    MqttPublisher publisher(settings);
    ASSERT_TRUE(publisher.start());

    constexpr std::int64_t kStartMs = 1'797'465'600'000;
    AlarmEvent event;
    event.level = 0;
    event.levelName = "Band \"Süd\"";
    event.side = AlarmSide::Low;
    event.startMs = kStartMs;
    event.endMs = kStartMs + 2000;
    event.extremeHz = 49.781234;
    event.extremeTimeMs = kStartMs + 1500;
    publisher.publishEvent(event, true);
    ASSERT_TRUE(waitUntil([&] { return publisher.isConnected(); }, kWaitMs));
    const QString problem = QStringLiteral("tk/s1/problem");
    ASSERT_TRUE(waitUntil([&] { return !subscriber.payloadsOf(problem).isEmpty(); }, kWaitMs));
    event.kind = AlarmEvent::Kind::Ended;
    event.endMs = kStartMs + 4500;
    publisher.publishEvent(event, false);
    event.endKnown = false;
    event.startMs += 10'000;
    event.endMs = event.startMs + 700;
    publisher.publishEvent(event, false);
    ASSERT_TRUE(waitUntil(
        [&] { return subscriber.payloadsOf(QStringLiteral("tk/s1/event")).size() == 3; }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return subscriber.payloadsOf(problem).size() == 2; }, kWaitMs));

    const QList<QByteArray> events = subscriber.payloadsOf(QStringLiteral("tk/s1/event"));
    const QJsonObject started = QJsonDocument::fromJson(events[0]).object();
    EXPECT_EQ(started[QStringLiteral("state")].toString(), QStringLiteral("start"));
    EXPECT_EQ(started[QStringLiteral("level")].toString(), QStringLiteral("Band \"Süd\""));
    EXPECT_EQ(started[QStringLiteral("side")].toString(), QStringLiteral("low"));
    EXPECT_EQ(started[QStringLiteral("start_utc")].toString(),
              QStringLiteral("2026-12-17T00:00:00.000Z"));
    EXPECT_TRUE(started[QStringLiteral("end_utc")].isNull());
    EXPECT_DOUBLE_EQ(started[QStringLiteral("duration_s")].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(started[QStringLiteral("extreme_hz")].toDouble(), 49.781234);
    EXPECT_EQ(started[QStringLiteral("extreme_time_utc")].toString(),
              QStringLiteral("2026-12-17T00:00:01.500Z"));
    const QJsonObject ended = QJsonDocument::fromJson(events[1]).object();
    EXPECT_EQ(ended[QStringLiteral("state")].toString(), QStringLiteral("end"));
    EXPECT_EQ(ended[QStringLiteral("end_utc")].toString(),
              QStringLiteral("2026-12-17T00:00:04.500Z"));
    EXPECT_DOUBLE_EQ(ended[QStringLiteral("duration_s")].toDouble(), 4.5);
    const QJsonObject unknown = QJsonDocument::fromJson(events[2]).object();
    EXPECT_TRUE(unknown[QStringLiteral("end_utc")].isNull());
    EXPECT_DOUBLE_EQ(unknown[QStringLiteral("duration_s")].toDouble(), 0.7);
    // An end with nothing running says nothing new.
    EXPECT_EQ(subscriber.payloadsOf(problem), (QList<QByteArray>{"ON", "OFF"}));

    const QString config = QStringLiteral("homeassistant/binary_sensor/tavelkorn_s1/event/config");
    ASSERT_FALSE(subscriber.payloadsOf(config).isEmpty());
    const QJsonObject sensor =
        QJsonDocument::fromJson(subscriber.payloadsOf(config).first()).object();
    EXPECT_EQ(sensor[QStringLiteral("device_class")].toString(), QStringLiteral("problem"));
    EXPECT_EQ(sensor[QStringLiteral("state_topic")].toString(), problem);
    EXPECT_EQ(sensor[QStringLiteral("payload_on")].toString(), QStringLiteral("ON"));
    EXPECT_EQ(sensor[QStringLiteral("payload_off")].toString(), QStringLiteral("OFF"));
    EXPECT_EQ(sensor[QStringLiteral("json_attributes_topic")].toString(),
              QStringLiteral("tk/s1/last_event"));
    EXPECT_EQ(sensor[QStringLiteral("availability_topic")].toString(),
              QStringLiteral("tk/s1/status"));
    EXPECT_EQ(sensor[QStringLiteral("unique_id")].toString(), QStringLiteral("tavelkorn_s1_event"));
    // Kept by the broker for whoever comes later: the sensor and its last state.
    TestSubscriber later(broker.port(), QStringLiteral("#"));
    ASSERT_TRUE(later.waitConnected(kWaitMs));
    const QString lastEvent = QStringLiteral("tk/s1/last_event");
    ASSERT_TRUE(waitUntil(
        [&] {
            return !later.payloadsOf(config).isEmpty() && !later.payloadsOf(problem).isEmpty() &&
                   !later.payloadsOf(lastEvent).isEmpty();
        },
        kWaitMs));
    EXPECT_EQ(later.payloadsOf(problem), QList<QByteArray>{"OFF"});
    for (const TestSubscriber::Message &message : later.messages()) {
        if (message.topic == config || message.topic == problem || message.topic == lastEvent) {
            EXPECT_TRUE(message.retained) << message.topic.toStdString();
        }
    }
    // The stream of events is not, so no one takes an old one for new; its last one is.
    EXPECT_TRUE(later.payloadsOf(QStringLiteral("tk/s1/event")).isEmpty()) << "not retained";
    EXPECT_EQ(later.payloadsOf(lastEvent), QList<QByteArray>{events.last()});
    publisher.stop();
}

// --- the station against a real broker --------------------------------------------------------

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StationPublishing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        run.sysfs().addUsbSerial("ttyUSB0");
        run.setEnvironment(QStringLiteral("TAVELKORN_MQTT_PASSWORD"),
                           QLatin1String(TestBroker::kPassword));
    }

    QString url(bool tls = false) const
    {
        return QStringLiteral("%1://%2@127.0.0.1:%3/tk")
            .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
                 QLatin1String(TestBroker::kUser))
            .arg(tls ? broker.tlsPort() : broker.port());
    }
    void start(QStringList arguments, const QString &stationName = QStringLiteral("s1"))
    {
        arguments << QStringLiteral("--station") << stationName;
        ASSERT_TRUE(run.start(arguments));
    }
    bool logSays(const QString &text, int timeoutMs = kWaitMs)
    {
        return run.logSays(text, timeoutMs);
    }
    bool send(int from, int n) { return run.send("ttyUSB0", from, n); }
    void terminate() { ASSERT_TRUE(run.stopWith(SIGTERM, kWaitMs)); }

    QTemporaryDir dir;
    TestBroker broker;
    StationUnderTest run;
    QProcess &station = run.process();
};

// "time,count" of each telegram the messages carry, in the order they came.
QByteArrayList telegramsOf(const QList<QByteArray> &payloads)
{
    QByteArrayList rows;
    for (const QByteArray &payload : payloads)
        for (const QJsonValue &telegram :
             QJsonDocument::fromJson(payload).object().value(QStringLiteral("telegrams")).toArray())
            rows << telegram[QStringLiteral("time_utc")].toString().toUtf8() + ',' +
                        QByteArray::number(telegram[QStringLiteral("count")].toInt());
    return rows;
}

TEST_F(StationPublishing, EveryTelegramArrivesOnceInOrderWithTheRecordingsTimes)
{
    constexpr int kTelegrams = 150;
    TestSubscriber subscriber(broker.port(), QStringLiteral("tk/s1/#"));
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    start({QStringLiteral("--mqtt"), url(), QStringLiteral("--record"), dir.filePath("r.csv")});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden"))) << run.err().toStdString();
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    ASSERT_TRUE(send(40000, kTelegrams));
    ASSERT_TRUE(waitUntil(
        [&] {
            return telegramsOf(subscriber.payloadsOf(QStringLiteral("tk/s1/telegrams"))).size() >=
                   kTelegrams;
        },
        kWaitMs));
    // The last second goes out once it is over, with no telegram after it.
    runFor(2500);
    terminate();
    EXPECT_EQ(station.exitCode(), 0) << run.err().toStdString();

    QByteArrayList recorded;
    const QList<QByteArray> lines = contents(dir.filePath("r.csv")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            recorded << lines[i].left(lines[i].lastIndexOf(','));
    EXPECT_EQ(telegramsOf(subscriber.payloadsOf(QStringLiteral("tk/s1/telegrams"))), recorded);
    ASSERT_EQ(recorded.size(), kTelegrams);

    // Each second once, and together every telegram.
    int counted = 0;
    QString previous;
    for (const QByteArray &payload : subscriber.payloadsOf(QStringLiteral("tk/s1/frequency"))) {
        const QJsonObject second = QJsonDocument::fromJson(payload).object();
        EXPECT_GT(second[QStringLiteral("time_utc")].toString(), previous);
        previous = second[QStringLiteral("time_utc")].toString();
        EXPECT_LE(second[QStringLiteral("min_hz")].toDouble(),
                  second[QStringLiteral("mean_hz")].toDouble());
        EXPECT_LE(second[QStringLiteral("mean_hz")].toDouble(),
                  second[QStringLiteral("max_hz")].toDouble());
        counted += second[QStringLiteral("count")].toInt();
    }
    EXPECT_EQ(counted, kTelegrams);

    const QList<QByteArray> status = subscriber.payloadsOf(QStringLiteral("tk/s1/status"));
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first(), QByteArray("online"));
    EXPECT_EQ(status.last(), QByteArray("offline"));
    const QJsonObject info =
        QJsonDocument::fromJson(subscriber.payloadsOf(QStringLiteral("tk/s1/info")).value(0))
            .object();
    EXPECT_EQ(info[QStringLiteral("port")].toString(), QStringLiteral("COM3"));
    EXPECT_EQ(info[QStringLiteral("baud")].toInt(), 38400);
}

TEST_F(StationPublishing, HomeAssistantDiscoveryHoldsTheSensorAndComesAgainWhenAsked)
{
    start({QStringLiteral("--mqtt"), url()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden")));
    const QString config = QStringLiteral("homeassistant/sensor/tavelkorn_s1/frequency/config");
    // Subscribed after the station told it: what comes is the broker's retained copy.
    runFor(1000);
    TestSubscriber subscriber(broker.port(), config);
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return !subscriber.payloadsOf(config).isEmpty(); }, kWaitMs));
    EXPECT_TRUE(subscriber.messages().first().retained);
    const QJsonObject sensor =
        QJsonDocument::fromJson(subscriber.payloadsOf(config).first()).object();
    EXPECT_EQ(sensor[QStringLiteral("device_class")].toString(), QStringLiteral("frequency"));
    EXPECT_EQ(sensor[QStringLiteral("unit_of_measurement")].toString(), QStringLiteral("Hz"));
    EXPECT_EQ(sensor[QStringLiteral("state_class")].toString(), QStringLiteral("measurement"));
    EXPECT_EQ(sensor[QStringLiteral("state_topic")].toString(), QStringLiteral("tk/s1/frequency"));
    EXPECT_EQ(sensor[QStringLiteral("availability_topic")].toString(),
              QStringLiteral("tk/s1/status"));
    EXPECT_EQ(sensor[QStringLiteral("unique_id")].toString(),
              QStringLiteral("tavelkorn_s1_frequency"));
    EXPECT_GT(sensor[QStringLiteral("expire_after")].toInt(), 0);
    EXPECT_TRUE(
        sensor[QStringLiteral("device")].toObject().contains(QStringLiteral("identifiers")));

    subscriber.publish(QStringLiteral("homeassistant/status"), "online");
    ASSERT_TRUE(waitUntil([&] { return subscriber.payloadsOf(config).size() >= 2; }, kWaitMs));
}

struct ConfigRow : NamedRow
{
    const char *topic;
    const char *entity;
};

class DiscoveryConfigs : public StationPublishing, public ::testing::WithParamInterface<ConfigRow>
{
};

// What Home Assistant's current schema reads: the entity id it starts with (it drops an
// "object_id" without a word), and the origin it logs the lack of.
TEST_P(DiscoveryConfigs, NameTheDefaultEntityIdAndTheOrigin)
{
    start({QStringLiteral("--mqtt"), url()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden"))) << run.err().toStdString();
    const QString topic = QString::fromUtf8(GetParam().topic);
    TestSubscriber subscriber(broker.port(), topic);
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return !subscriber.payloadsOf(topic).isEmpty(); }, kWaitMs));
    const QJsonObject config =
        QJsonDocument::fromJson(subscriber.payloadsOf(topic).first()).object();
    EXPECT_EQ(config[QStringLiteral("default_entity_id")].toString(),
              QString::fromUtf8(GetParam().entity));
    EXPECT_FALSE(config.contains(QStringLiteral("object_id")));
    const QJsonObject origin = config[QStringLiteral("o")].toObject();
    EXPECT_EQ(origin[QStringLiteral("name")].toString(), QStringLiteral("Tavelkorn"));
    EXPECT_EQ(origin[QStringLiteral("sw")].toString(), QLatin1String(kTavelkornVersion));
    EXPECT_EQ(origin[QStringLiteral("url")].toString(), QLatin1String(kTavelkornHomepage));
    EXPECT_TRUE(origin[QStringLiteral("url")].toString().startsWith(QStringLiteral("https://")));
}

INSTANTIATE_TEST_SUITE_P(
    Publish, DiscoveryConfigs,
    ::testing::Values(ConfigRow{"FrequencySensor",
                                "homeassistant/sensor/tavelkorn_s1/frequency/config",
                                "sensor.tavelkorn_s1_frequency"},
                      ConfigRow{"EventSensor",
                                "homeassistant/binary_sensor/tavelkorn_s1/event/config",
                                "binary_sensor.tavelkorn_s1_event"}),
    rowName);

struct StationNameRow : NamedRow
{
    const char *station;
};

class StationNames : public StationPublishing, public ::testing::WithParamInterface<StationNameRow>
{
};

// A name Home Assistant would not take in a discovery topic: both configs still go where it
// looks, the station's own topics keep the name, and the log says where they went.
TEST_P(StationNames, OutsideHomeAssistantsAlphabetStillReachIt)
{
    const QString name = QString::fromUtf8(GetParam().station);
    TestSubscriber subscriber(broker.port(), QStringLiteral("homeassistant/#"));
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    start({QStringLiteral("--mqtt"), url()}, name);
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden"))) << run.err().toStdString();
    const auto configs = [&] {
        QList<TestSubscriber::Message> found;
        for (const TestSubscriber::Message &message : subscriber.messages())
            if (message.topic.endsWith(QStringLiteral("/config")))
                found << message;
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return configs().size() >= 2; }, kWaitMs));
    // <prefix>/<component>/<node id>/<object id>/config
    const QRegularExpression level(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    QStringList components;
    for (const TestSubscriber::Message &message : configs()) {
        const QStringList levels = message.topic.split(QLatin1Char('/'));
        ASSERT_EQ(levels.size(), 5) << message.topic.toStdString();
        components << levels[1];
        EXPECT_TRUE(level.match(levels[2]).hasMatch()) << message.topic.toStdString();
        EXPECT_TRUE(level.match(levels[3]).hasMatch()) << message.topic.toStdString();
        const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
        EXPECT_TRUE(config[QStringLiteral("state_topic")].toString().startsWith(
            QStringLiteral("tk/%1/").arg(name)))
            << message.payload.toStdString();
        EXPECT_EQ(config[QStringLiteral("device")].toObject()[QStringLiteral("name")].toString(),
                  QStringLiteral("Tavelkorn %1").arg(name));
        EXPECT_TRUE(logSays(message.topic)) << run.err().toStdString();
    }
    components.sort();
    EXPECT_EQ(components, (QStringList{QStringLiteral("binary_sensor"), QStringLiteral("sensor")}));
}

INSTANTIATE_TEST_SUITE_P(Publish, StationNames,
                         ::testing::Values(StationNameRow{"Dot", "dach.lan"},
                                           StationNameRow{"Space", "Keller Ost"},
                                           StationNameRow{"Umlaut", "Küche"}),
                         rowName);

// Home Assistant after a restart subscribes anew: the event sensor's attributes come from a
// retained message, not only from the next event.
TEST_F(StationPublishing, TheLastEventWaitsRetainedForTheEventSensorsAttributes)
{
    QFile file(dir.filePath("station.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alarm_Sofort = 49.9 - 0 0.01\n");
    file.close();
    TestSubscriber live(broker.port(), QStringLiteral("tk/s1/#"));
    ASSERT_TRUE(live.waitConnected(kWaitMs));
    start({QStringLiteral("--mqtt"), url(), QStringLiteral("--config"), file.fileName()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden"))) << run.err().toStdString();
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    // Below the level all along, so the event runs and no other one comes meanwhile.
    const int below = countFromFrequency(49.7);
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &device, [&] { (void)send(below, 2); });
    device.start(40);
    ASSERT_TRUE(waitUntil([&] { return !live.payloadsOf(QStringLiteral("tk/s1/event")).isEmpty(); },
                          kWaitMs))
        << run.err().toStdString();
    // The retained copy follows the stream's message. A subscriber that came in between would
    // get it live, unmarked; once the broker has passed it on, a new one gets it retained.
    ASSERT_TRUE(waitUntil(
        [&] { return !live.payloadsOf(QStringLiteral("tk/s1/last_event")).isEmpty(); }, kWaitMs));

    TestSubscriber restarted(broker.port(), QStringLiteral("#"));
    ASSERT_TRUE(restarted.waitConnected(kWaitMs));
    const QString config = QStringLiteral("homeassistant/binary_sensor/tavelkorn_s1/event/config");
    ASSERT_TRUE(waitUntil([&] { return !restarted.payloadsOf(config).isEmpty(); }, kWaitMs));
    const QString attributes = QJsonDocument::fromJson(restarted.payloadsOf(config).first())
                                   .object()[QStringLiteral("json_attributes_topic")]
                                   .toString();
    ASSERT_TRUE(waitUntil([&] { return !restarted.payloadsOf(attributes).isEmpty(); }, 2000))
        << attributes.toStdString() << " holds nothing retained";
    const QList<TestSubscriber::Message> messages = restarted.messages();
    const TestSubscriber::Message first = *std::find_if(
        messages.cbegin(), messages.cend(),
        [&](const TestSubscriber::Message &message) { return message.topic == attributes; });
    EXPECT_TRUE(first.retained);
    const QJsonObject event = QJsonDocument::fromJson(first.payload).object();
    EXPECT_EQ(event[QStringLiteral("state")].toString(), QStringLiteral("start"));
    EXPECT_EQ(event[QStringLiteral("level")].toString(), QStringLiteral("Sofort"));
    EXPECT_EQ(event[QStringLiteral("side")].toString(), QStringLiteral("low"));
    EXPECT_LT(event[QStringLiteral("extreme_hz")].toDouble(), 49.9);
    EXPECT_EQ(live.payloadsOf(QStringLiteral("tk/s1/event")), QList<QByteArray>{first.payload});
    device.stop();
    // What subscribers of the event stream rely on: only live events, none kept for later.
    EXPECT_TRUE(restarted.payloadsOf(QStringLiteral("tk/s1/event")).isEmpty());
}

// Home Assistant's online asks for the discovery again; a flood of them brings it a few times,
// not once each.
TEST_F(StationPublishing, AFloodOfHomeAssistantOnlineBringsTheDiscoveryAFewTimes)
{
    constexpr int kAsked = 1000;
    TestSubscriber subscriber(broker.port(), QStringLiteral("homeassistant/#"));
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    start({QStringLiteral("--mqtt"), url()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden")));
    const QString config = QStringLiteral("homeassistant/sensor/tavelkorn_s1/frequency/config");
    ASSERT_TRUE(waitUntil([&] { return !subscriber.payloadsOf(config).isEmpty(); }, kWaitMs));
    // Its subscription follows the first discovery.
    runFor(500);
    const QString status = QStringLiteral("homeassistant/status");
    for (int i = 0; i < kAsked; ++i)
        subscriber.publish(status, "online");
    ASSERT_TRUE(waitUntil([&] { return subscriber.payloadsOf(status).size() == kAsked; }, kWaitMs));
    // Once the pause after the first is over, a last one answers the flood.
    ASSERT_TRUE(waitUntil([&] { return subscriber.payloadsOf(config).size() >= 2; },
                          MqttPublisher::kDiscoveryPauseMs + kWaitMs));
    runFor(MqttPublisher::kDiscoveryPauseMs + 1000);
    EXPECT_LE(subscriber.payloadsOf(config).size(), 3);
}

TEST_F(StationPublishing, AKilledStationLeavesOfflineRetained)
{
    start({QStringLiteral("--mqtt"), url()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden")));
    run.kill(); // SIGKILL: no goodbye, only the last will
    ASSERT_EQ(station.state(), QProcess::NotRunning);
    const auto retainedStatus = [this] {
        TestSubscriber late(broker.port(), QStringLiteral("tk/s1/status"));
        if (!late.waitConnected(kWaitMs) ||
            !waitUntil([&] { return !late.messages().isEmpty(); }, 2000))
            return QByteArray();
        return late.messages().first().retained ? late.messages().first().payload : QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return retainedStatus() == QByteArray("offline"); }, kWaitMs));
}

struct RefusalRow : NamedRow
{
    bool tls;
    bool wrongPassword;
    bool wrongCa;
    const char *message;
};

class Refusal : public StationPublishing, public ::testing::WithParamInterface<RefusalRow>
{
};

TEST_P(Refusal, IsSaidClearlyOncePerAttemptAndTheStationMeasuresOn)
{
    const RefusalRow &row = GetParam();
    if (row.wrongPassword) {
        run.setEnvironment(QStringLiteral("TAVELKORN_MQTT_PASSWORD"), QStringLiteral("wrong"));
    }
    QStringList arguments{QStringLiteral("--mqtt"), url(row.tls), QStringLiteral("--print")};
    QString config;
    if (row.tls) {
        QFile file(dir.filePath("station.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("mqtt_cafile = %1\n")
                       .arg(row.wrongCa ? broker.otherCaFile() : broker.caFile())
                       .toUtf8());
        arguments << QStringLiteral("--config") << file.fileName();
    }
    start(arguments);
    ASSERT_TRUE(logSays(QString::fromUtf8(row.message))) << run.err().toStdString();
    runFor(3500);
    // The backoff spaces the attempts 1, 2, 4 s apart: a few lines, no storm.
    EXPECT_LE(run.log().count(QString::fromUtf8(row.message)), 3) << run.err().toStdString();
    EXPECT_FALSE(run.log().contains(QLatin1String(TestBroker::kPassword)));
    EXPECT_FALSE(run.log().contains(QStringLiteral("wrong")));
    EXPECT_EQ(station.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Publish, Refusal,
    ::testing::Values(RefusalRow{"WrongPassword", false, true, false, "lehnt die Anmeldung ab"},
                      RefusalRow{"WrongCa", true, false, true, "TLS-Verbindung"}),
    rowName);

TEST_F(StationPublishing, TlsWithTheRightCaConnects)
{
    QFile file(dir.filePath("station.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("mqtt_cafile = %1\n").arg(broker.caFile()).toUtf8());
    file.close();
    start({QStringLiteral("--mqtt"), url(true), QStringLiteral("--config"), file.fileName()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden mit mqtts://"))) << run.err().toStdString();
}

// A persistent subscriber and a broker that keeps what it owes it across the restart: what the
// station held while the broker was away reaches the subscriber in order, each second once.
TEST_F(StationPublishing, ABrokerRestartMidRunLosesNoSecondWithinTheBuffer)
{
    TestSubscriber subscriber(broker.port(), QStringLiteral("tk/s1/frequency"),
                              QStringLiteral("tavelkorn-test-keeper"), true);
    ASSERT_TRUE(subscriber.waitConnected(kWaitMs));
    start({QStringLiteral("--mqtt"), url()});
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: verbunden")));
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    int next = 40000;
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &device, [&] { send(next++, 1); });
    device.start(40);
    runFor(2500);
    broker.stop();
    ASSERT_TRUE(logSays(QStringLiteral("MQTT: Verbindung")));
    runFor(3000);
    ASSERT_TRUE(broker.start());
    // Connected again: the log says it a second time.
    ASSERT_TRUE(
        waitUntil([&] { return run.log().count(QStringLiteral("MQTT: verbunden")) >= 2; }, 15'000));
    runFor(2500);
    device.stop();
    runFor(1500);

    std::vector<qint64> seconds;
    for (const QByteArray &payload : subscriber.payloadsOf(QStringLiteral("tk/s1/frequency")))
        seconds.push_back(
            QDateTime::fromString(
                QJsonDocument::fromJson(payload).object()[QStringLiteral("time_utc")].toString(),
                Qt::ISODateWithMs)
                .toSecsSinceEpoch());
    ASSERT_GE(seconds.size(), 7u) << run.log().toStdString();
    // A second in flight as the connection broke comes again after the reconnect (at least
    // once, QoS 1), behind those that waited: what counts is that none is missing.
    std::sort(seconds.begin(), seconds.end());
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    for (std::size_t i = 1; i < seconds.size(); ++i)
        EXPECT_EQ(seconds[i], seconds[i - 1] + 1) << "second " << i;
}

} // namespace
