// Stations' events set side by side: synthetic sightings with known starts and clocks.

#include "acquisition/gridevents.h"
#include "acquisition/grideventwatch.h"
#include "measurement/reading.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// 2026-12-16T10:00:00Z
constexpr std::int64_t kT0Us = 1'797'415'200'000'000;
constexpr std::int64_t kUsPerMs = 1000;
constexpr char kBand[] = "Band";

using Change = StationEvent::Change;

struct Told
{
    const char *station;
    Change change;
    const char *kind;
    std::int64_t startMs; // after kT0Us
    std::int64_t endMs;
    std::optional<bool> synchronized = true;
    StationEvent::Direction direction = StationEvent::Direction::Down;
};

Told started(const char *station, std::int64_t startMs, const char *kind = kStepKind,
             std::optional<bool> synchronized = true)
{
    return {station, Change::Started, kind, startMs, startMs, synchronized};
}

Told ended(const char *station, std::int64_t startMs, std::int64_t endMs,
           const char *kind = kStepKind)
{
    return {station, Change::Ended, kind, startMs, endMs};
}

// started() and ended() of a short event.
std::vector<Told> seen(const char *station, std::int64_t startMs, const char *kind = kStepKind,
                       std::optional<bool> synchronized = true)
{
    return {started(station, startMs, kind, synchronized),
            {station, Change::Ended, kind, startMs, startMs + 500, synchronized}};
}

// The same, up instead of down.
std::vector<Told> up(std::vector<Told> told)
{
    for (Told &t : told)
        t.direction = StationEvent::Direction::Up;
    return told;
}

std::vector<Told> join(std::vector<std::vector<Told>> parts)
{
    std::vector<Told> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A station's chatter about a limit: events of kind starting every periodMs and lasting
// most of it, count times.
std::vector<Told> chatter(const char *station, std::int64_t firstMs, std::int64_t periodMs,
                          int count)
{
    std::vector<Told> told;
    for (int i = 0; i < count; ++i) {
        const std::int64_t startMs = firstMs + i * periodMs;
        told.push_back(started(station, startMs, kBand));
        told.push_back(ended(station, startMs, startMs + periodMs - 300, kBand));
    }
    return told;
}

// What a grid event must be: its reach and, in order, each station, its delay in ms (none: left
// out) and its start after kT0Us.
struct Expected
{
    GridEvent::Reach reach;
    const char *kind;
    std::vector<const char *> order;
    std::vector<std::optional<double>> delaysMs;
    std::vector<std::int64_t> startsMs;
};

struct CorrelationCase : NamedRow
{
    std::vector<Told> told;
    std::vector<Expected> expected;
};

std::vector<GridEvent> correlate(const std::vector<Told> &told, GridEventCorrelator &correlator)
{
    for (const Told &t : told) {
        ClockInfo clock;
        clock.hostSynchronized = t.synchronized;
        correlator.take(QString::fromLatin1(t.station),
                        {t.change, QString::fromLatin1(t.kind), kT0Us + t.startMs * kUsPerMs,
                         kT0Us + t.endMs * kUsPerMs, t.direction},
                        clock);
    }
    // Long after the last: everything is final.
    constexpr std::int64_t kLongAfterUs = 3'600'000'000;
    return correlator.advance(kT0Us + kLongAfterUs);
}

class Correlation : public ::testing::TestWithParam<CorrelationCase>
{
};

TEST_P(Correlation, MakesTheGridEventsWithTheirOrderAndDelays)
{
    const CorrelationCase &c = GetParam();
    GridEventCorrelator correlator;
    const std::vector<GridEvent> events = correlate(c.told, correlator);
    ASSERT_EQ(events.size(), c.expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const GridEvent &event = events[i];
        const Expected &expected = c.expected[i];
        EXPECT_EQ(event.reach, expected.reach);
        EXPECT_EQ(event.kind, QString::fromLatin1(expected.kind));
        ASSERT_EQ(event.sightings.size(), expected.order.size());
        EXPECT_EQ(event.startUs, kT0Us + expected.startsMs.front() * kUsPerMs);
        for (std::size_t j = 0; j < event.sightings.size(); ++j) {
            const GridEventSighting &s = event.sightings[j];
            EXPECT_EQ(s.station, QString::fromLatin1(expected.order[j]));
            EXPECT_EQ(s.startUs, kT0Us + expected.startsMs[j] * kUsPerMs);
            EXPECT_EQ(s.delayMs, expected.delaysMs[j]);
            EXPECT_EQ(s.delayLeftOutWhy.isEmpty(), s.delayMs.has_value());
        }
    }
}

constexpr auto kWide = GridEvent::Reach::GridWide;
constexpr auto kLocal = GridEvent::Reach::Local;
constexpr std::optional<double> kNoDelay;

INSTANTIATE_TEST_SUITE_P(
    GridEventCorrelator, Correlation,
    ::testing::Values(
        // Told as their messages arrive, not as they saw it.
        CorrelationCase{
            "ThreeStationsInTheOrderTheySawIt",
            join({seen("sued", 90), seen("nord", 0), seen("mitte", 40)}),
            {{kWide, kStepKind, {"nord", "mitte", "sued"}, {0.0, 40.0, 90.0}, {0, 40, 90}}}},
        CorrelationCase{
            "OneStationAlone", seen("nord", 0), {{kLocal, kStepKind, {"nord"}, {0.0}, {0}}}},
        CorrelationCase{
            "AStationsUnsynchronisedClockGivesNoDelayAndIsNoReference",
            join({seen("nord", 40), seen("sued", 0, kStepKind, false), seen("mitte", 90)}),
            {{kWide, kStepKind, {"sued", "nord", "mitte"}, {kNoDelay, 0.0, 50.0}, {0, 40, 90}}}},
        CorrelationCase{"AClockNotKnownStillGivesADelay",
                        join({seen("nord", 0), seen("mitte", 25, kStepKind, std::nullopt)}),
                        {{kWide, kStepKind, {"nord", "mitte"}, {0.0, 25.0}, {0, 25}}}},
        CorrelationCase{
            "NoClockSynchronisedNoDelays",
            join({seen("nord", 0, kStepKind, false), seen("mitte", 25, kStepKind, false)}),
            {{kWide, kStepKind, {"nord", "mitte"}, {kNoDelay, kNoDelay}, {0, 25}}}},
        CorrelationCase{"StartsSpanningMoreThanTheWindowAreTwo",
                        join({seen("nord", 0), seen("mitte", 3001)}),
                        {{kLocal, kStepKind, {"nord"}, {0.0}, {0}},
                         {kLocal, kStepKind, {"mitte"}, {0.0}, {3001}}}},
        CorrelationCase{"StartsSpanningTheWindowAreOne",
                        join({seen("nord", 0), seen("mitte", 3000)}),
                        {{kWide, kStepKind, {"nord", "mitte"}, {0.0, 3000.0}, {0, 3000}}}},
        CorrelationCase{
            "KindsStayApart",
            join({seen("nord", 0, kBand), seen("mitte", 10)}),
            {{kLocal, kBand, {"nord"}, {0.0}, {0}}, {kLocal, kStepKind, {"mitte"}, {0.0}, {10}}}},
        // A step down here and one up there, or a low and a high side, are not the same.
        CorrelationCase{"DirectionsStayApart",
                        join({seen("nord", 0), up(seen("mitte", 10))}),
                        {{kLocal, kStepKind, {"nord"}, {0.0}, {0}},
                         {kLocal, kStepKind, {"mitte"}, {0.0}, {10}}}},
        // Each station's events start and end again and again, the stations a little apart.
        CorrelationCase{
            "ChatterAtAllThreeIsOne",
            join({chatter("nord", 0, 2500, 8), chatter("mitte", 40, 2500, 8),
                  chatter("sued", 90, 2500, 8)}),
            {{kWide, kBand, {"nord", "mitte", "sued"}, {0.0, 40.0, 90.0}, {0, 40, 90}}}},
        // nord drops out for 20 s while mitte's event runs on, and comes back still outside.
        CorrelationCase{"AStationBackAfterADropoutIsTheSameSighting",
                        {started("nord", 0, kBand), started("mitte", 30, kBand),
                         ended("nord", 0, 5000, kBand), started("nord", 25000, kBand),
                         ended("nord", 25000, 40000, kBand), ended("mitte", 30, 41000, kBand)},
                        {{kWide, kBand, {"nord", "mitte"}, {0.0, 30.0}, {0, 30}}}},
        // Again long after everything ended: news.
        CorrelationCase{"AgainAfterTheMergeTimeIsANewEvent",
                        join({seen("nord", 0), seen("nord", 20000)}),
                        {{kLocal, kStepKind, {"nord"}, {0.0}, {0}},
                         {kLocal, kStepKind, {"nord"}, {0.0}, {20000}}}}),
    rowName);

// Final once no station can add to it: not while a sighting runs, not before the window, the
// merge and the settle time have passed.
TEST(GridEventCorrelator, IsFinalOnlyOnceNoStationCanAddToIt)
{
    GridEventCorrelator correlator;
    const GridEventTimes &times = correlator.times();
    ClockInfo clock;
    correlator.take(QStringLiteral("nord"), {Change::Started, kBand, kT0Us, kT0Us}, clock);
    EXPECT_TRUE(correlator.advance(kT0Us + 3'600'000'000).empty()) << "final while it runs";
    constexpr std::int64_t kEndUs = kT0Us + 4'000'000;
    correlator.take(QStringLiteral("nord"), {Change::Ended, kBand, kT0Us, kEndUs}, clock);
    const std::int64_t closesUs =
        std::max(kT0Us + times.windowUs, kEndUs + times.mergeUs) + times.settleUs;
    EXPECT_TRUE(correlator.advance(closesUs - 1).empty());
    EXPECT_EQ(correlator.openCount(), 1u);
    const std::vector<GridEvent> final = correlator.advance(closesUs);
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].endUs, kEndUs);
    EXPECT_EQ(correlator.openCount(), 0u);
}

// Beyond kMaxOpen at once the oldest is made final early rather than kept.
TEST(GridEventCorrelator, KeepsAtMostSoManyOpen)
{
    GridEventCorrelator correlator;
    // Apart by more than the merge time, so each is one of its own.
    constexpr std::int64_t kApartUs = 20'000'000;
    const std::size_t n = GridEventCorrelator::kMaxOpen + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = kT0Us + static_cast<std::int64_t>(i) * kApartUs;
        correlator.take(QStringLiteral("nord"), {Change::Started, kStepKind, at, at}, {});
        correlator.take(QStringLiteral("nord"), {Change::Ended, kStepKind, at, at}, {});
    }
    EXPECT_EQ(correlator.openCount(), GridEventCorrelator::kMaxOpen);
    const std::vector<GridEvent> early = correlator.advance(kT0Us);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].startUs, kT0Us);
}

// The watch's time is the stations' own: a station whose telegrams come late holds a grid event
// open until they are there, and one that went silent holds nothing up.
class WatchTime : public ::testing::Test
{
protected:
    static constexpr std::uint16_t k50Hz = 40000;
    static constexpr std::uint16_t kStepDown = 40040;
    static constexpr std::int64_t kPeriodUs = 20'000;
    static constexpr std::int64_t kStepAtUs = 5'000'000;

    void SetUp() override
    {
        watch.setClock([this] { return wallUs; });
    }

    // A station's telegrams over [fromUs, toUs) after kT0Us, the step offsetUs after kStepAtUs.
    void feed(const char *station, std::int64_t fromUs, std::int64_t toUs, std::int64_t offsetUs)
    {
        std::vector<Reading> telegrams;
        for (std::int64_t t = fromUs; t < toUs; t += kPeriodUs)
            telegrams.push_back({kT0Us + t + offsetUs, t < kStepAtUs ? k50Hz : kStepDown});
        ClockInfo clock;
        clock.hostSynchronized = true;
        watch.take(QString::fromLatin1(station), telegrams, clock);
    }

    std::int64_t wallUs = kT0Us;
    GridEventWatch watch;
};

TEST_F(WatchTime, ALateStationHoldsTheGridEventOpen)
{
    constexpr std::int64_t kLongUs = 40'000'000;
    // Both heard from just now; nord's 40 s are all there, mitte's first second only.
    wallUs = kT0Us + kLongUs;
    feed("mitte", 0, 1'000'000, 40'000);
    feed("nord", 0, kLongUs, 0);
    watch.check();
    EXPECT_TRUE(watch.found().empty()) << "final before mitte could tell it";
    feed("mitte", 1'000'000, kLongUs, 40'000);
    watch.check();
    ASSERT_EQ(watch.found().size(), 1u);
    EXPECT_EQ(watch.found().front().reach, GridEvent::Reach::GridWide);
    ASSERT_EQ(watch.found().front().sightings.size(), 2u);
    EXPECT_EQ(watch.found().front().sightings[1].delayMs, 40.0);
}

TEST_F(WatchTime, ASilentStationHoldsNothingUp)
{
    constexpr std::int64_t kLongUs = 40'000'000;
    wallUs = kT0Us + kLongUs;
    feed("mitte", 0, 1'000'000, 40'000);
    feed("nord", 0, kLongUs, 0);
    watch.check();
    EXPECT_TRUE(watch.found().empty());
    // mitte says nothing more: once it counts as silent, nord's step is final, alone.
    wallUs += GridEventWatch::kLiveUs + 1;
    watch.check();
    ASSERT_EQ(watch.found().size(), 1u);
    EXPECT_EQ(watch.found().front().reach, GridEvent::Reach::Local);
}

} // namespace
