// Grid events out of three stations on a real mosquitto (127.0.0.1, a free port, started and
// stopped by each test). The stations publish as tavelkorn-station does, in this process,
// telegrams made from a known truth: each telegram dated to its true send time, as a locked
// meter clock dates it, so the delays the window finds can be held against the truth.

#include "acquisition/grideventfile.h"
#include "acquisition/gridevents.h"
#include "core/brokerurl.h"
#include "measurement/reading.h"
#include "publish/brokerstationfeed.h"
#include "publish/mqttpublisher.h"
#include "publish/payloads.h"
#include "publish/windowgridevents.h"
#include "recording/recorder.h"
#include "tests/support/brokerstation.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Upper bound in ms for each waitUntil in these tests.
constexpr int kWaitMs = 10'000;
// It serves both as the path of the broker URL and as the first topic level, as in
// netz/fenster/grid_events.
constexpr char kPrefix[] = "netz";
// The window's feed runs under this name, and its found grid events are published under it.
constexpr char kWindow[] = "fenster";
// Sightings are expected in this order, the order in which the offsets below let the stations see
// a change.
constexpr std::array kStations{"nord", "mitte", "sued"};
// When each station saw it after the first: the true send times of the step's telegram.
constexpr std::array<std::int64_t, 3> kOffsetsUs{0, 40'000, 90'000};
// Delays may differ from the offsets in ms (0, 40, 90) by up to 2 ms.
constexpr double kDelayToleranceMs = 2.0;
// One telegram every 20 ms, the period at a count of 40000.
constexpr std::int64_t kPeriodUs = 20'000;
// Telegrams a poll brings.
constexpr int kPerPoll = 3;
// The truth lies this far back, well inside what a viewer takes from a station, so that the
// whole of it can be sent at once instead of in real time.
constexpr std::int64_t kBackUs = 120'000'000;
// The truths change 5 s after startUs.
constexpr std::int64_t kStepAtUs = 5'000'000;
constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kUsPerMs = 1000;

// 2,000,000 / 40000 = 50 Hz, the count every truth starts from.
constexpr std::uint16_t k50Hz = 40000;
constexpr std::uint16_t kStepDown = 40040; // 49.950 Hz: 50 mHz, no alarm level
// About the band's low limit of 49.8 Hz: 49.7946 Hz outside, 49.8120 Hz back inside by its
// hysteresis, 17 mHz apart, less than a step.
constexpr std::uint16_t kOutside = 40165;
// It lies 14 counts from kOutside, while the ramps below move one count per period.
constexpr std::uint16_t kBackInside = 40151;

// The truth of one station: the count at every moment after the start.
using Truth = std::function<std::uint16_t(std::int64_t sinceStartUs)>;

// The truth of a station that sees no change at all.
Truth steady()
{
    return [](std::int64_t) {
        return k50Hz;
    };
}

// The count stays at 50 Hz until atUs after the start, then holds kStepDown.
Truth stepAt(std::int64_t atUs)
{
    return [atUs](std::int64_t t) {
        return t < atUs ? k50Hz : kStepDown;
    };
}

// Down slowly to the limit, then out for 2.5 s and back inside for 0.3 s, again and again, then
// slowly back: a count a period, 1.25 mHz, so no step.
constexpr std::int64_t kChatterOutUs = 2'500'000;
constexpr std::int64_t kChatterInUs = 300'000;
constexpr int kChatters = 6;
// With atUs at 5 s, the ramp up takes (40165 - 40000) × 20 ms = 3.3 s, the chatter 6 × 2.8 s =
// 16.8 s, and the ramp down another 3.3 s before the count is back at 40000.
Truth chatterFrom(std::int64_t atUs)
{
    return [atUs](std::int64_t t) -> std::uint16_t {
        const std::int64_t rampUs = (kOutside - k50Hz) * kPeriodUs;
        const std::int64_t chatterUs = kChatters * (kChatterOutUs + kChatterInUs);
        if (t < atUs)
            return k50Hz;
        // One count higher for each full period since atUs, rising from 40000 to 40164 just before
        // the ramp ends.
        if (t < atUs + rampUs)
            return static_cast<std::uint16_t>(k50Hz + (t - atUs) / kPeriodUs);
        const std::int64_t inChatter = t - atUs - rampUs;
        // In each 2.8 s cycle the count is outside for the first 2.5 s and back inside for the
        // last 0.3 s.
        if (inChatter < chatterUs)
            return inChatter % (kChatterOutUs + kChatterInUs) < kChatterOutUs ? kOutside
                                                                              : kBackInside;
        const std::int64_t back = inChatter - chatterUs;
        // Mirrors the ramp up, going from 40165 down by one count a period.
        if (back < rampUs)
            return static_cast<std::uint16_t>(kOutside - back / kPeriodUs);
        return k50Hz;
    };
}

// A station's telegrams over durationUs from startUs: one a period, the grid offset so that a
// change the truth makes at atUs + offset falls on a telegram's time.
std::vector<Reading> telegrams(std::int64_t startUs, std::int64_t offsetUs, std::int64_t durationUs,
                               const Truth &truth)
{
    std::vector<Reading> readings;
    // The first time is offsetUs modulo the period (0, 0 and 10,000 µs here), and the truth is
    // asked at t - offsetUs. For offset 90,000 a step at 5 s is seen at t = 5,090,000 = 10,000 +
    // 254 × 20,000, exactly a telegram time. Times before the offset ask at negative t, which
    // every truth here answers with 50 Hz.
    for (std::int64_t t = offsetUs % kPeriodUs; t < durationUs; t += kPeriodUs)
        readings.push_back({startUs + t, truth(t - offsetUs)});
    return readings;
}

class GridEvents : public ::testing::Test
{
protected:
    // The broker runs before the feed connects to it. The recorder records into the temporary
    // directory so that grid events can be written beside its file. The own station name is set
    // before start. startUs is now floored to a whole second and then taken 120 s back, so
    // telegrams lie in the past as long as a played duration stays under that.
    void SetUp() override
    {
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(recorder.start(dir.filePath(QStringLiteral("fenster.csv"))));
        feed = std::make_unique<BrokerStationFeed>(url(), QLatin1String(TestBroker::kPassword),
                                                   QString());
        feed->setOwnStation(QLatin1String(kWindow));
        QString why;
        ASSERT_TRUE(feed->start(why)) << why.toStdString();
        // Only a computing window finds events itself; the second-viewer test leaves this off for
        // its own window.
        events.setComputing(true);
        events.setBroker(feed.get());
        // A second before now, so that every telegram is in this host's past.
        startUs = (QDateTime::currentMSecsSinceEpoch() / 1000) * kUsPerSecond - kBackUs;
    }

    BrokerUrl url() const
    {
        QString why;
        // Combines the test broker's user, its port and the prefix; every feed and station here
        // connects with it.
        return *parseBrokerUrl(QStringLiteral("mqtt://%1@127.0.0.1:%2/%3")
                                   .arg(QLatin1String(TestBroker::kUser))
                                   .arg(broker.port())
                                   .arg(QLatin1String(kPrefix)),
                               why);
    }

    // The three stations online, their clocks told, followed by the window's feed.
    void connectStations(const std::array<bool, 3> &synchronized = {true, true, true})
    {
        QStringList names;
        for (std::size_t i = 0; i < kStations.size(); ++i) {
            stations[i] = connectedStation(url(), QLatin1String(kStations[i]));
            ClockInfo clock;
            // Only the host clock's synchronization is set, and a station marked false is expected
            // to give no delay.
            clock.hostSynchronized = synchronized[i];
            stations[i]->setClocks(clock);
            names << QLatin1String(kStations[i]);
        }
        // Following the names is what makes the feed take their info and telegrams.
        feed->follow(names);
        // The info comes once the feed follows them, the telegrams' subscription with it.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The wait ends once hostSynchronized is known for every station, meaning each
                // one's info has arrived.
                return std::all_of(names.begin(), names.end(), [&](const QString &name) {
                    return feed->clockOf(name).hostSynchronized.has_value();
                });
            },
            kWaitMs));
    }

    // Each station's truth over durationUs, poll by poll and station by station, as they
    // would come in real time.
    void play(const std::array<Truth, 3> &truths, std::int64_t durationUs)
    {
        // Each station's whole series is built first, from its own offset and truth.
        std::array<std::vector<Reading>, 3> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = telegrams(startUs, kOffsetsUs[i], durationUs, truths[i]);
        // Windows of 60,000 µs, holding three telegrams per station; all stations' share of one
        // window is published before the next window starts.
        const std::int64_t pollUs = kPerPoll * kPeriodUs;
        for (std::int64_t from = startUs; from < startUs + durationUs; from += pollUs) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                std::vector<Reading> poll;
                // The window is half-open, so a telegram on a boundary goes into exactly one poll.
                std::copy_if(
                    all[i].begin(), all[i].end(), std::back_inserter(poll),
                    [&](const Reading &r) { return r.timeUs >= from && r.timeUs < from + pollUs; });
                stations[i]->publish(poll);
            }
        }
    }

    // Long enough after a change for the merge time and the settle time to pass.
    static std::int64_t tailUs()
    {
        // Default times: the merge time, the settle time twice, and 5 s more.
        const GridEventTimes times;
        return times.mergeUs + 2 * times.settleUs + 5 * kUsPerSecond;
    }

    std::vector<std::pair<QString, GridEvent>> waitFound(qsizetype count)
    {
        // A timeout fails the expectation but still returns what came. Every event seen so far is
        // returned, so callers can check that no more than expected arrived.
        EXPECT_TRUE(waitUntil([&] { return found.size() >= count; }, kWaitMs));
        std::vector<std::pair<QString, GridEvent>> result;
        for (const QList<QVariant> &args : found)
            result.emplace_back(args.at(0).toString(), args.at(1).value<GridEvent>());
        return result;
    }

    // The name is joined to the recording's directory, so the file lies beside fenster.csv.
    QString gridEventsFile() const { return dir.filePath(QLatin1String(kGridEventsFileName)); }

    TestBroker broker;
    QTemporaryDir dir;
    Recorder recorder;
    // Created in SetUp once the broker runs; events receives its raw pointer through setBroker.
    std::unique_ptr<BrokerStationFeed> feed;
    // It is declared after recorder, so recorder exists when events is built with it, and after
    // feed, so it is destroyed before the feed it points to.
    WindowGridEvents events{recorder};
    // Spies on events and so must be declared after it.
    QSignalSpy found{&events, &WindowGridEvents::gridEventFound};
    // Filled by connectStations, one publisher per entry of kStations.
    std::array<std::unique_ptr<MqttPublisher>, 3> stations;
    std::int64_t startUs = 0;
};

void expectDelays(const GridEvent &event, const std::array<std::optional<double>, 3> &delaysMs)
{
    // One sighting per station, in kStations order.
    ASSERT_EQ(event.sightings.size(), kStations.size());
    for (std::size_t i = 0; i < kStations.size(); ++i) {
        SCOPED_TRACE(kStations[i]);
        const GridEventSighting &s = event.sightings[i];
        EXPECT_EQ(s.station, QLatin1String(kStations[i]));
        // A nullopt expected delay means the sighting must carry no delay and give the
        // unsynchronised-clock text as its reason.
        if (!delaysMs[i]) {
            EXPECT_FALSE(s.delayMs.has_value());
            EXPECT_EQ(s.delayLeftOutWhy, clockNotSynchronizedText());
            continue;
        }
        ASSERT_TRUE(s.delayMs.has_value()) << s.delayLeftOutWhy.toStdString();
        EXPECT_NEAR(*s.delayMs, *delaysMs[i], kDelayToleranceMs);
    }
}

TEST_F(GridEvents, OneStepAtThreeStationsIsOneGridWideEventInTheirOrderWithTheirDelays)
{
    // It subscribes before anything is played, because the window's message is not retained and a
    // later subscriber would not receive it.
    TestSubscriber published(broker.port(), QStringLiteral("netz/+/grid_events"));
    ASSERT_TRUE(published.waitConnected(kWaitMs));
    connectStations();
    // All three truths step at 5 s, and the offsets make the stations see the step at 5.00, 5.04
    // and 5.09 s.
    play({stepAt(kStepAtUs), stepAt(kStepAtUs), stepAt(kStepAtUs)}, kStepAtUs + tailUs());

    const auto all = waitFound(1);
    ASSERT_EQ(all.size(), 1u);
    const auto &[publisher, event] = all.front();
    EXPECT_EQ(publisher, QLatin1String(kWindow));
    EXPECT_EQ(event.reach, GridEvent::Reach::GridWide);
    EXPECT_EQ(event.kind, QLatin1String(kStepKind));
    // The event starts at the first station's sighting, whose offset is 0.
    EXPECT_EQ(event.startUs, startUs + kStepAtUs);
    // Each delay is that station's lag behind the first: its offset in ms.
    expectDelays(event, {0.0, 40.0, 90.0});

    // On the broker under the window's own name, as it was found.
    ASSERT_TRUE(waitUntil([&] { return !published.messages().isEmpty(); }, kWaitMs));
    const auto message = published.messages().front();
    EXPECT_EQ(message.topic, QStringLiteral("netz/fenster/grid_events"));
    EXPECT_FALSE(message.retained);
    // The payload read back equals the found event field for field.
    EXPECT_EQ(readGridEventPayload(message.payload), event);

    // Beside the recording: the header and a row for each station.
    QFile file(gridEventsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header appears once, followed by this single event's rows.
    EXPECT_EQ(file.readAll().toStdString(), std::string(kGridEventsHeader) + gridEventRows(event));
}

TEST_F(GridEvents, TheSameStepAtOneStationAloneIsLocal)
{
    connectStations();
    // Only mitte, the second station, steps.
    play({steady(), stepAt(kStepAtUs), steady()}, kStepAtUs + tailUs());

    const auto all = waitFound(1);
    ASSERT_EQ(all.size(), 1u);
    const GridEvent &event = all.front().second;
    EXPECT_EQ(event.reach, GridEvent::Reach::Local);
    ASSERT_EQ(event.sightings.size(), 1u);
    EXPECT_EQ(event.sightings[0].station, QLatin1String("mitte"));
    // mitte's sighting includes its 40 ms offset, and as the only sighting its delay is 0.
    EXPECT_EQ(event.sightings[0].startUs, startUs + kStepAtUs + kOffsetsUs[1]);
    EXPECT_EQ(event.sightings[0].delayMs, 0.0);
}

TEST_F(GridEvents, AStationWithAnUnsynchronisedClockIsSeenButGivesNoDelay)
{
    // sued's host clock is marked not synchronized.
    connectStations({true, true, false});
    play({stepAt(kStepAtUs), stepAt(kStepAtUs), stepAt(kStepAtUs)}, kStepAtUs + tailUs());

    const auto all = waitFound(1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().second.reach, GridEvent::Reach::GridWide);
    expectDelays(all.front().second, {0.0, 40.0, std::nullopt});
}

TEST_F(GridEvents, ChatterNearALimitAtAllThreeIsOneGridEvent)
{
    // Both ramps plus the chatter: 2 × 165 × 20,000 + 6 × 2,800,000 = 23,400,000 µs.
    const std::int64_t chatterUs =
        (kOutside - k50Hz) * kPeriodUs * 2 + kChatters * (kChatterOutUs + kChatterInUs);
    const std::int64_t durationUs = kStepAtUs + chatterUs + tailUs();
    // The truth does make a station's band event end and start again, again and again.
    StationEvents alone(defaultAlarmLevels(), StepDetector::kDefaultThresholdHz);
    // One station's events on their own, fed the truth with no offset, show that its band event
    // really starts again at least kChatters times. The single grid event below therefore comes
    // from merging those starts, not from a truth that stays quiet.
    const auto told = alone.feed(telegrams(startUs, 0, durationUs, chatterFrom(kStepAtUs)));
    ASSERT_GE(std::count_if(
                  told.begin(), told.end(),
                  [](const StationEvent &e) { return e.change == StationEvent::Change::Started; }),
              kChatters);

    connectStations();
    play({chatterFrom(kStepAtUs), chatterFrom(kStepAtUs), chatterFrom(kStepAtUs)}, durationUs);

    const auto all = waitFound(1);
    // Nothing more comes a while after.
    runFor(2 * GridEventWatch::kCheckIntervalMs);
    // Two check intervals later found is counted again, so a late second event would show here.
    ASSERT_EQ(found.size(), 1);
    const GridEvent &event = all.front().second;
    EXPECT_EQ(event.reach, GridEvent::Reach::GridWide);
    EXPECT_EQ(event.kind, QStringLiteral("Band"));
    expectDelays(event, {0.0, 40.0, 90.0});
}

// A window that does not compute shows what the computing one publishes, and computes nothing
// itself from the same stations.
TEST_F(GridEvents, ASecondViewerShowsWhatTheFirstPublishedAndComputesNothing)
{
    // A second feed under another name on the same broker, with its own recorder and window;
    // setComputing is never called on it.
    BrokerStationFeed otherFeed(url(), QLatin1String(TestBroker::kPassword), QString());
    otherFeed.setOwnStation(QStringLiteral("zweites-fenster"));
    QString why;
    ASSERT_TRUE(otherFeed.start(why)) << why.toStdString();
    Recorder otherRecorder;
    WindowGridEvents other(otherRecorder);
    other.setBroker(&otherFeed);
    // computed watches the other window's own watch, which would signal if that window computed an
    // event itself.
    QSignalSpy computed(&other.watch(), &GridEventWatch::gridEventUpdated);
    QSignalSpy shown(&other, &WindowGridEvents::gridEventFound);
    // The other feed must be connected before the stations come online.
    ASSERT_TRUE(waitUntil([&] { return otherFeed.isConnected(); }, kWaitMs));
    connectStations();
    // Follows exactly the stations the first feed follows.
    otherFeed.follow(feed->followed());
    // The arrival of sued's clock info shows that the other feed sees the stations too.
    ASSERT_TRUE(waitUntil(
        [&] { return otherFeed.clockOf(QStringLiteral("sued")).hostSynchronized.has_value(); },
        kWaitMs));
    play({stepAt(kStepAtUs), stepAt(kStepAtUs), stepAt(kStepAtUs)}, kStepAtUs + tailUs());

    const auto all = waitFound(1);
    // The other window shows the event that the computing window published under kWindow.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }, kWaitMs));
    EXPECT_EQ(shown.at(0).at(0).toString(), QLatin1String(kWindow));
    EXPECT_EQ(shown.at(0).at(1).value<GridEvent>(), all.front().second);
    EXPECT_EQ(computed.size(), 0);
    // Its watch holds no stations, so it had nothing to compute from.
    EXPECT_EQ(other.watch().stationCount(), 0u);
    ASSERT_EQ(other.found().size(), 1u);
    EXPECT_EQ(other.found().front().event, all.front().second);
    ASSERT_EQ(events.found().size(), 1u);
    // The computing window's own list names the window itself as publisher.
    EXPECT_EQ(events.found().front().publisher, QLatin1String(kWindow));
}

// What comes from the broker is bounded: the stations followed, the times taken.
TEST_F(GridEvents, TheFeedFollowsAtMostSoManyAndRefusesTimesThisHostCannotHave)
{
    // a/b could not be a single topic level, and the second entry is empty; after them come
    // kMaxFollowed + 4 names s00, s01 and so on.
    QStringList many{QStringLiteral("a/b"), QString()};
    for (int i = 0; i < BrokerStationFeed::kMaxFollowed + 4; ++i)
        many << QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
    feed->follow(many);
    // The list is cut to kMaxFollowed entries, and a/b is not among them.
    EXPECT_EQ(feed->followed().size(), BrokerStationFeed::kMaxFollowed);
    EXPECT_FALSE(feed->followed().contains(QStringLiteral("a/b")));

    connectStations();
    QSignalSpy telegramsSeen(feed.get(), &StationFeed::telegramsReceived);
    QSignalSpy logged(feed.get(), &BrokerStationFeed::logLine);
    const std::int64_t nowUs = QDateTime::currentMSecsSinceEpoch() * kUsPerMs;
    // The first two telegrams are dated kRemoteAheadMs plus 60 s ahead of the host's time now.
    const std::int64_t aheadUs = (kRemoteAheadMs + 60'000) * kUsPerMs;
    // Twice from the future, then a good one, then the good one again as a broker may bring it.
    stations[0]->publish({{nowUs + aheadUs, k50Hz}});
    stations[0]->publish({{nowUs + aheadUs + kPeriodUs, k50Hz}});
    stations[0]->publish({{nowUs - kPeriodUs, k50Hz}});
    stations[0]->publish({{nowUs - kPeriodUs, k50Hz}});
    stations[0]->publish({{nowUs, k50Hz}});
    // Two arrive: the past telegram once, and the one dated now. The repeated past one is not
    // passed on again.
    ASSERT_TRUE(waitUntil([&] { return telegramsSeen.size() == 2; }, kWaitMs));
    // A short wait makes sure no third telegram arrives late.
    runFor(200);
    EXPECT_EQ(telegramsSeen.size(), 2);
    // Only the two from the future count as refused; the duplicate does not.
    EXPECT_EQ(feed->refusedMessages(), 2u);
    // Two refusals give a single log line, and it names the station.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.at(0).at(0).toString().startsWith(QStringLiteral("Station nord:")));
}

// Declared here so that tests above its definition can use it.
GridEvent sampleEvent();

// Anyone on the broker can publish grid events: one that is none is left out, and beyond a
// minute's bound the rest are.
TEST_F(GridEvents, WhatOthersPublishIsTakenOnlyAsGridEventsAndBounded)
{
    // Grid events from others are received only once this is switched on.
    feed->receiveGridEvents(true);
    QSignalSpy received(feed.get(), &BrokerStationFeed::gridEventReceived);
    QSignalSpy logged(feed.get(), &BrokerStationFeed::logLine);
    ASSERT_TRUE(waitUntil([&] { return feed->isConnected(); }, kWaitMs));
    // A second client on the broker; its subscription is to netz/none, which nothing here
    // publishes on, and it is used to publish as station fremd.
    TestSubscriber other(broker.port(), QStringLiteral("netz/none"));
    ASSERT_TRUE(other.waitConnected(kWaitMs));
    // The subscription is there once a first one arrives.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A good event is published again after each 200 ms wait that brings nothing, because
            // the feed's subscription may not yet be in place.
            other.publish(QStringLiteral("netz/fremd/grid_events"),
                          gridEventPayload(sampleEvent()));
            return waitUntil([&] { return !received.isEmpty(); }, 200);
        },
        kWaitMs));
    // reach holds no known value, so this payload is logged and not received.
    other.publish(QStringLiteral("netz/fremd/grid_events"), "{\"reach\":\"überall\"}");
    ASSERT_TRUE(waitUntil([&] { return !logged.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(logged.at(0).at(0).toString().startsWith(QStringLiteral("Station fremd:")));

    // Ten more than the minute's bound, all sent at once.
    constexpr int kMore = BrokerStationFeed::kMaxGridEventsPerMinute + 10;
    for (int i = 0; i < kMore; ++i)
        other.publish(QStringLiteral("netz/fremd/grid_events"), gridEventPayload(sampleEvent()));
    ASSERT_TRUE(waitUntil([&] { return feed->gridEventsLeftOut() > 0; }, kWaitMs));
    runFor(200);
    // Exactly the bound arrives in all, the ones from the subscription loop above included.
    EXPECT_EQ(received.size(), BrokerStationFeed::kMaxGridEventsPerMinute);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("fremd"));
    EXPECT_EQ(received.at(0).at(1).value<GridEvent>(), sampleEvent());
    // The refused payload's log line and one more, not one per event left out.
    EXPECT_EQ(logged.size(), 2);
}

GridEvent sampleEvent()
{
    GridEvent event;
    event.reach = GridEvent::Reach::GridWide;
    event.kind = QStringLiteral("Band");
    // These times print as 2026-12-16T10:00:00.123456Z and, 4 s later, as the end, as the rows
    // test below shows.
    event.startUs = 1'797'415'200'123'456;
    event.endUs = event.startUs + 4'000'000;
    // The second name holds a comma, a space and quotes, to exercise CSV quoting; that sighting
    // has no delay but carries the unsynchronized-clock reason. The starts rise by 0, 40,250 and
    // 90,500 µs.
    event.sightings = {{QStringLiteral("nord"), event.startUs, 0.0, QString()},
                       {QStringLiteral("sü,d \"x\""), event.startUs + 40'250, std::nullopt,
                        clockNotSynchronizedText()},
                       {QStringLiteral("mitte"), event.startUs + 90'500, 90.5, QString()}};
    return event;
}

TEST(GridEventPayload, ReadsBackWhatWasWritten)
{
    const GridEvent event = sampleEvent();
    EXPECT_EQ(readGridEventPayload(gridEventPayload(event)), event);
    GridEvent local = event;
    local.reach = GridEvent::Reach::Local;
    // A local event keeps only its first sighting.
    local.sightings.resize(1);
    EXPECT_EQ(readGridEventPayload(gridEventPayload(local)), local);
}

struct BadGridEvent : NamedRow
{
    // Changes one part of a valid payload's JSON so that the payload must be refused.
    std::function<void(QJsonObject &)> spoil;
};

class BadGridEvents : public ::testing::TestWithParam<BadGridEvent>
{
};

void setFirstSighting(QJsonObject &json, const char *key, const QJsonValue &value)
{
    // QJsonObject and QJsonArray hand out values, so the sighting is changed in a copy and written
    // back through the array into the object.
    QJsonArray sightings = json[QStringLiteral("sightings")].toArray();
    QJsonObject sighting = sightings.at(0).toObject();
    sighting[QLatin1String(key)] = value;
    sightings[0] = sighting;
    json[QStringLiteral("sightings")] = sightings;
}

TEST_P(BadGridEvents, AreRefused)
{
    // Starts from a payload that reads back, so each case checks its one change alone.
    QJsonObject json = QJsonDocument::fromJson(gridEventPayload(sampleEvent())).object();
    GetParam().spoil(json);
    EXPECT_FALSE(readGridEventPayload(QJsonDocument(json).toJson()).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    GridEventPayload, BadGridEvents,
    ::testing::Values(BadGridEvent{"UnknownReach",
                                   [](QJsonObject &j) {
                                       j[QStringLiteral("reach")] = "wide";
                                   }},
                      BadGridEvent{"NoKind",
                                   [](QJsonObject &j) {
                                       j.remove(QStringLiteral("kind"));
                                   }},
                      BadGridEvent{"LongKind",
                                   [](QJsonObject &j) {
                                       j[QStringLiteral("kind")] =
                                           QString(kMaxGridEventText + 1, u'x');
                                   }},
                      BadGridEvent{"AStartThatIsNoTime",
                                   [](QJsonObject &j) {
                                       j[QStringLiteral("start_utc")] = "gestern";
                                   }},
                      BadGridEvent{"NoSightings",
                                   [](QJsonObject &j) {
                                       j[QStringLiteral("sightings")] = QJsonArray();
                                   }},
                      BadGridEvent{"TooManySightings",
                                   [](QJsonObject &j) {
                                       QJsonArray many;
                                       const QJsonValue one =
                                           j[QStringLiteral("sightings")].toArray().at(0);
                                       // i runs up to kMaxGridEventSightings inclusive, making one
                                       // sighting more than allowed.
                                       for (std::size_t i = 0; i <= kMaxGridEventSightings; ++i)
                                           many.append(one);
                                       j[QStringLiteral("sightings")] = many;
                                   }},
                      BadGridEvent{"AStationNoTopicLevelCanBe",
                                   [](QJsonObject &j) {
                                       setFirstSighting(j, "station", "a/b");
                                   }},
                      BadGridEvent{"OutOfOrder",
                                   [](QJsonObject &j) {
                                       // The first sighting now starts after the others, so the
                                       // sightings are out of time order.
                                       setFirstSighting(j, "start_utc",
                                                        "2030-01-01T00:00:00.000000Z");
                                   }},
                      BadGridEvent{"NegativeDelay",
                                   [](QJsonObject &j) {
                                       setFirstSighting(j, "delay_ms", -1.0);
                                   }},
                      BadGridEvent{"HugeDelay",
                                   [](QJsonObject &j) {
                                       // A delay beyond kMaxGridEventDelayMs is refused; this one
                                       // is twice that.
                                       setFirstSighting(j, "delay_ms", kMaxGridEventDelayMs * 2);
                                   }},
                      BadGridEvent{"NoDelayAndNoReason",
                                   [](QJsonObject &j) {
                                       // nord's reason is empty, so with a null delay the sighting
                                       // has neither delay nor reason.
                                       setFirstSighting(j, "delay_ms", QJsonValue());
                                   }}),
    rowName);

struct InfoCase : NamedRow
{
    const char *payload;
    // nullopt when the payload is no JSON object; otherwise the clock fields that could be taken.
    std::optional<ClockInfo> clocks;
};

class Infos : public ::testing::TestWithParam<InfoCase>
{
};

TEST_P(Infos, TellTheClocksOrNothingOfThem)
{
    EXPECT_EQ(readInfoPayload(GetParam().payload), GetParam().clocks);
}

// ClockInfo is built as meter clock ppm, host synchronized, then host clock error in s. Missing or
// wrongly typed fields stay unknown, and so does a negative error. A rate of 5000 ppm is dropped,
// while the false synchronization beside it is kept.
INSTANTIATE_TEST_SUITE_P(
    InfoPayload, Infos,
    ::testing::Values(
        InfoCase{"All",
                 R"({"port":"COM3","meter_clock_ppm":-12.5,"host_clock_synchronized":true,)"
                 R"("host_clock_error_s":0.0012})",
                 ClockInfo{-12.5, true, 0.0012}},
        InfoCase{"OfAnOlderStation", R"({"port":"COM3","baud":38400})", ClockInfo{}},
        InfoCase{"WrongTypesAreNotKnown",
                 R"({"meter_clock_ppm":"12","host_clock_synchronized":1,"host_clock_error_s":-1})",
                 ClockInfo{}},
        InfoCase{"ARateBeyondAnyCrystal",
                 R"({"meter_clock_ppm":5000,"host_clock_synchronized":false})",
                 ClockInfo{std::nullopt, false, std::nullopt}},
        InfoCase{"NoObject", "[1,2]", std::nullopt}, InfoCase{"Emptied", "", std::nullopt}),
    rowName);

// One row per station, in the order they saw it; a name with a comma or a quote quoted.
TEST(GridEventRows, HoldEveryStationInOrder)
{
    // Each row repeats the event's start, reach, kind, end and sighting count, then gives the
    // sighting's 1-based number, station, start, delay with three decimals or empty, and reason.
    // For example, .123456 plus 40,250 µs gives .163706.
    EXPECT_EQ(gridEventRows(sampleEvent()),
              "2026-12-16T10:00:00.123456Z,netzweit,Band,2026-12-16T10:00:04.123456Z,3,1,nord,"
              "2026-12-16T10:00:00.123456Z,0.000,\n"
              "2026-12-16T10:00:00.123456Z,netzweit,Band,2026-12-16T10:00:04.123456Z,3,2,"
              "\"sü,d \"\"x\"\"\",2026-12-16T10:00:00.163706Z,,Uhr nicht synchronisiert\n"
              "2026-12-16T10:00:00.123456Z,netzweit,Band,2026-12-16T10:00:04.123456Z,3,3,mitte,"
              "2026-12-16T10:00:00.213956Z,90.500,\n");
}

// Only while the recorder records, and beside its file.
TEST(GridEventFile, WritesBesideTheRecordingOnlyWhileItRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Recorder recorder;
    GridEventFile file(recorder);
    const QString beside = dir.filePath(QLatin1String(kGridEventsFileName));
    // While nothing is being recorded, record writes nothing and no file appears.
    file.record(sampleEvent());
    EXPECT_FALSE(QFile::exists(beside));
    // Recording to keller.csv inside dir puts the grid events file beside it.
    ASSERT_TRUE(recorder.start(dir.filePath(QStringLiteral("keller.csv"))));
    file.record(sampleEvent());
    file.record(sampleEvent());
    // stop must return an empty optional here.
    ASSERT_FALSE(recorder.stop().has_value());
    // After stop, this record adds nothing to the file.
    file.record(sampleEvent());
    QFile written(beside);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The header appears once, ahead of the two recorded events' rows.
    EXPECT_EQ(written.readAll().toStdString(), std::string(kGridEventsHeader) +
                                                   gridEventRows(sampleEvent()) +
                                                   gridEventRows(sampleEvent()));
}

} // namespace
