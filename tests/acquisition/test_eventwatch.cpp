/*
 * Tests EventWatch by feeding synthetic telegram streams in polls of five and comparing the
 * eventStarted and eventEnded signals, in their order, with expected kind, level, side, start, end
 * and extreme frequency. Each row also checks that events() holds exactly the ended events, in the
 * order signalled, and running() the levels still open. Two more tests cover ends that no reading
 * brings: silence seen by the watch's timer against an injected clock, and setLevels or finish
 * ending what runs with its end unknown.
 */
#include "acquisition/eventwatch.h"
#include "measurement/frequency.h"
#include "tests/support/namedrow.h"
#include "tests/support/streams.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using streams::constant;
using streams::gap;
using streams::kDayStartMs;
using streams::Segment;
using Kind = AlarmEvent::Kind;

// What a poll of the link brings at the device's rate: 100 ms of telegrams.
constexpr std::size_t kTelegramsPerPoll = 5;
// A stream's telegram comes within a mains period after the time it is placed at.
constexpr std::int64_t kPeriodMs = 25;
// Upper bound for waitUntil before the silence test gives up.
constexpr int kWaitMs = 5000;

// What a consumer saw, in order, with the times from the stream's start.
struct Seen
{
    // Expected kind, level name, side, start and end in ms from the stream's start, and the
    // extreme as a nominal frequency.
    Kind kind;
    const char *level;
    AlarmSide side;
    std::int64_t startMs;
    std::optional<std::int64_t> endMs; // none: the end unknown
    // Compared after sent(), so the nominal value need not be exactly representable.
    double extremeHz;
};

struct WatchCase : NamedRow
{
    // The stream to feed, the signals expected in order, and the level names left in running()
    // afterwards.
    std::vector<Segment> segments;
    std::vector<Seen> seen;
    std::vector<std::string> runningAfter;
};

class EventWatchFed : public ::testing::TestWithParam<WatchCase>
{
protected:
    void SetUp() override
    {
        // Both signals go into one vector so their interleaving can be checked.
        QObject::connect(&watch, &EventWatch::eventStarted, &watch,
                         [this](const AlarmEvent &event) { signalled.push_back(event); });
        QObject::connect(&watch, &EventWatch::eventEnded, &watch,
                         [this](const AlarmEvent &event) { signalled.push_back(event); });
    }

    void feedInPolls(const std::vector<Reading> &readings)
    {
        // The last poll may be shorter: 12 readings go in as 5, 5 and 2.
        for (std::size_t i = 0; i < readings.size(); i += kTelegramsPerPoll) {
            const auto end =
                readings.begin() +
                static_cast<std::ptrdiff_t>(std::min(i + kTelegramsPerPoll, readings.size()));
            watch.take(
                std::vector<Reading>(readings.begin() + static_cast<std::ptrdiff_t>(i), end));
        }
    }

    EventWatch watch;
    std::vector<AlarmEvent> signalled;
};

// The frequency as the device can send it, rounded through a count and back, so an extreme can be
// compared exactly with EXPECT_DOUBLE_EQ.
double sent(double hz)
{
    return frequencyHz(countFromFrequency(hz));
}

// A time is accepted within one mains period after where the stream placed it, e.g. placed at 1000
// ms it may be 1000 to 1025 ms after the day's start.
void expectNear(std::int64_t timeMs, std::int64_t placedMs, const char *what)
{
    EXPECT_GE(timeMs - kDayStartMs, placedMs) << what;
    EXPECT_LE(timeMs - kDayStartMs, placedMs + kPeriodMs) << what;
}

TEST_P(EventWatchFed, SignalsEachStartAndEndAndKeepsTheEndedAndTheRunning)
{
    const WatchCase &row = GetParam();
    feedInPolls(streams::telegrams(kDayStartMs, row.segments));

    ASSERT_EQ(signalled.size(), row.seen.size());
    std::vector<AlarmEvent> ended;
    for (std::size_t i = 0; i < row.seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Seen &want = row.seen[i];
        const AlarmEvent &got = signalled[i];
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.levelName, want.level);
        EXPECT_EQ(got.side, want.side);
        expectNear(got.startMs, want.startMs, "start");
        EXPECT_DOUBLE_EQ(got.extremeHz, sent(want.extremeHz));
        // A started event has no end yet, so the end checks apply to Ended only.
        if (want.kind == Kind::Started)
            continue;
        EXPECT_EQ(got.endKnown, want.endMs.has_value());
        // An unknown end is the last reading before the data stopped.
        expectNear(got.endMs, want.endMs.value_or(got.endMs - kDayStartMs), "end");
        EXPECT_EQ(got.durationMs(), got.endMs - got.startMs);
        ended.push_back(got);
    }
    // events() keeps just the ended ones, equal to and ordered as their signals.
    EXPECT_EQ(watch.events(), ended);
    std::vector<std::string> running;
    for (const AlarmEvent &event : watch.running()) {
        EXPECT_EQ(event.kind, Kind::Started);
        running.push_back(event.levelName);
    }
    EXPECT_EQ(running, row.runningAfter);
}

// With the default 50 Hz levels, 49.85 Hz stays inside every level while 49.75 Hz is outside Band;
// a dip from 1000 to 4000 ms yields a start and an end there. A 48.9 Hz dip raises Alarm,
// Lastabwurf and Band in that order and ends them Band, Alarm, Lastabwurf. Alternating 49.79 and
// 49.805 Hz every half second stays one event with extreme 49.79 Hz, and a 5 s gap ends the event
// with its end unknown.
INSTANTIATE_TEST_SUITE_P(
    Streams, EventWatchFed,
    ::testing::Values(WatchCase{"NothingOutside", {constant(2, 50.0), constant(3, 49.85)}, {}, {}},
                      WatchCase{"DipStartsAndEnds",
                                {constant(1, 50.0), constant(3, 49.75), constant(1, 50.0)},
                                {{Kind::Started, "Band", AlarmSide::Low, 1000, {}, 49.75},
                                 {Kind::Ended, "Band", AlarmSide::Low, 1000, 4000, 49.75}},
                                {}},
                      WatchCase{"StillOutsideRunsOn",
                                {constant(1, 50.0), constant(1, 50.25), constant(2, 50.3)},
                                {{Kind::Started, "Band", AlarmSide::High, 1000, {}, 50.3}},
                                {"Band"}},
                      WatchCase{"DeepDipRaisesEveryLevelBelow",
                                {constant(1, 50.0), constant(3, 48.9), constant(1, 50.0)},
                                {{Kind::Started, "Alarm", AlarmSide::Low, 1000, {}, 48.9},
                                 {Kind::Started, "Lastabwurf", AlarmSide::Low, 1000, {}, 48.9},
                                 {Kind::Started, "Band", AlarmSide::Low, 1000, {}, 48.9},
                                 {Kind::Ended, "Band", AlarmSide::Low, 1000, 4000, 48.9},
                                 {Kind::Ended, "Alarm", AlarmSide::Low, 1000, 4000, 48.9},
                                 {Kind::Ended, "Lastabwurf", AlarmSide::Low, 1000, 4000, 48.9}},
                                {}},
                      WatchCase{"ExtremeIsTheLowest",
                                {constant(1, 50.0), constant(1, 49.7), constant(1, 49.55),
                                 constant(1, 49.7), constant(1, 50.0)},
                                {{Kind::Started, "Band", AlarmSide::Low, 1000, {}, 49.55},
                                 {Kind::Ended, "Band", AlarmSide::Low, 1000, 4000, 49.55}},
                                {}},
                      WatchCase{"ChatterIsOneEvent",
                                {constant(1, 50.0), constant(0.5, 49.79), constant(0.5, 49.805),
                                 constant(0.5, 49.79), constant(0.5, 49.805), constant(0.5, 49.79),
                                 constant(0.5, 49.805), constant(1, 50.0)},
                                {{Kind::Started, "Band", AlarmSide::Low, 1000, {}, 49.79},
                                 {Kind::Ended, "Band", AlarmSide::Low, 1000, 4000, 49.79}},
                                {}},
                      WatchCase{"GapEndsWithTheEndUnknown",
                                {constant(3, 49.75), gap(5), constant(1, 50.0)},
                                {{Kind::Started, "Band", AlarmSide::Low, 0, {}, 49.75},
                                 {Kind::Ended, "Band", AlarmSide::Low, 0, std::nullopt, 49.75}},
                                {}}),
    rowName);

// A stream that stops brings no reading that would end the event: the watch's own timer does,
// once the silence is longer than the detector's gap.
TEST_F(EventWatchFed, SilenceEndsWhatRunsWithoutAnotherReading)
{
    // One second at 50 Hz, then three at 49.75 Hz, which leaves the Band event running.
    const std::vector<Reading> readings =
        streams::telegrams(kDayStartMs, {constant(1, 50.0), constant(3, 49.75)});
    // The clock stands at the last reading, so no silence has passed yet.
    std::int64_t nowMs = readings.back().timeMs();
    watch.setClock([&nowMs] { return nowMs; });
    feedInPolls(readings);
    ASSERT_EQ(watch.running().size(), 1u);

    // The timer fires twice, but with the clock unmoved nothing ends.
    runFor(2 * EventWatch::kGapCheckIntervalMs);
    EXPECT_EQ(watch.running().size(), 1u) << "no silence yet";
    // Just past the detector's gap; the next timer check ends the event.
    nowMs += AlarmDetector::kDefaultGapMs + 1;
    ASSERT_TRUE(waitUntil([&] { return watch.running().empty(); }, kWaitMs));
    ASSERT_EQ(watch.events().size(), 1u);
    EXPECT_FALSE(watch.events()[0].endKnown);
    // An unknown end is placed at the last reading seen.
    EXPECT_EQ(watch.events()[0].endMs, readings.back().timeMs());
}

TEST_F(EventWatchFed, FinishAndNewLevelsEndWhatRunsWithItsEndUnknown)
{
    const std::vector<Reading> readings =
        streams::telegrams(kDayStartMs, {constant(1, 50.0), constant(3, 49.75)});
    feedInPolls(readings);
    ASSERT_EQ(watch.running().size(), 1u);

    // New levels end the running event at once, its end unknown, as the second signal.
    watch.setLevels(defaultAlarmLevels(kNominal60Hz));
    ASSERT_EQ(signalled.size(), 2u);
    EXPECT_EQ(signalled[1].kind, Kind::Ended);
    EXPECT_FALSE(signalled[1].endKnown);
    EXPECT_TRUE(watch.running().empty());

    // 50 Hz is far outside a 60 Hz grid's band.
    feedInPolls(streams::telegrams(readings.back().timeMs() + 20, {constant(3, 50.0)}));
    ASSERT_EQ(watch.running().size(), 3u);
    EXPECT_EQ(watch.running()[0].levelName, "Alarm");
    watch.finish();
    EXPECT_TRUE(watch.running().empty());
    // Band from before plus the three that finish ended.
    EXPECT_EQ(watch.events().size(), 4u);
    // A second finish finds nothing running and adds no event.
    watch.finish();
    EXPECT_EQ(watch.events().size(), 4u) << "nothing runs to end twice";
}

} // namespace
