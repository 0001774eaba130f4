/*
 * Drives a ComparisonWindow over a FakeStationFeed as a user would: ticking stations in its list,
 * pressing keys on its chart and picking from its combo boxes. It checks what the feed is asked to
 * follow, which station is the reference, and what the frequency chart and the differences chart
 * below it draw. It also checks the statistics text and the grid-event list. Each test gets a
 * fresh window from the fixture under a German locale, so expected texts use decimal commas.
 * Readings come from steady(), and the expected frequencies, differences and phases are worked out
 * from the same counts. The last test opens the window from the main window's context menu
 * instead.
 */
#include "gui/comparisonwindow.h"
#include "gui/historyview.h"
#include "gui/historywindow.h"
#include "measurement/frequency.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/fakestationfeed.h"
#include "tests/support/namedchild.h"
#include "tests/support/qtprinters.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Upper bound for each waitUntil. Charts, statistics and event lists are polled until they show
// the expected state or this many milliseconds pass.
constexpr int kWaitMs = 10000;
// Base time of all readings, in microseconds since the epoch. Divided by 1000 it compares with the
// charts' millisecond ranges.
constexpr std::int64_t kStartUs = 1'797'379'200'000'000; // 2026-12-16T00:00:00Z
constexpr std::int64_t kMinuteUs = 60'000'000;
// The stations the fake feed offers. sendTenMinutes and gridWide use all three names.
const QStringList kStations = {QStringLiteral("mitte"), QStringLiteral("nord"),
                               QStringLiteral("sued")};

// Every 20 ms from the start for the given time, all with one count.
std::vector<Reading> steady(std::uint16_t count, std::int64_t durationUs, std::int64_t lagUs = 0)
{
    std::vector<Reading> readings;
    // The period in microseconds is half the count: 40000 gives 20'000 µs, 39960 gives 19'980 µs
    // and 40020 gives 20'010 µs. A station's count therefore fixes both its frequency and the
    // spacing of its telegram times. count must be at least 2, or t would never advance.
    const std::int64_t periodUs = count / 2;
    // Readings start one period after kStartUs and stop before durationUs. lagUs shifts every time
    // without changing the spacing.
    for (std::int64_t t = periodUs; t < durationUs; t += periodUs)
        readings.push_back({kStartUs + t + lagUs, count});
    return readings;
}

// Into (−180°, 180°].
double aroundZeroForTest(double degrees)
{
    // Takes off whole turns chosen by the ceiling. 190 gives 190 − 360·ceil(10/360) = −170, 180
    // stays 180 and −180 becomes 180, so the result lies in (−180, 180].
    return degrees - 360.0 * std::ceil((degrees - 180.0) / 360.0);
}

// Fixture owning the fake feed and a shown window built over it, plus helpers that find list
// items, traces and the two chart widgets by object name.
class ComparisonWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // German so that list texts, statistics and event times format with a decimal comma, which
        // the expected strings rely on.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        feed.setStations(kStations);
        window = std::make_unique<ComparisonWindow>(feed);
        // A fixed size and a real exposure give the chart a plot rectangle with a nonzero width,
        // which the pixel and column checks need.
        window->resize(1500, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Restores the C locale so later tests in the same process are not formatted in German.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Each list entry's text starts with the station name followed by a newline. Matching the name
    // plus newline keeps one name from matching a longer one that begins with it. Returns null
    // when the station is not listed.
    QListWidgetItem *item(const QString &station)
    {
        QListWidget &list = child<QListWidget>(*window, "stations");
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->text().startsWith(station + QStringLiteral("\n")))
                return list.item(i);
        return nullptr;
    }
    void tick(const QString &station)
    {
        QListWidgetItem *found = item(station);
        // An ASSERT in a helper ends only the helper, so the calling test goes on after the
        // failure is recorded.
        ASSERT_NE(found, nullptr) << station.toStdString();
        // The order of ticks matters: the first ticked station becomes the reference, as the first
        // test shows.
        found->setCheckState(Qt::Checked);
    }
    HistoryView &chart() { return child<HistoryView>(*window, "chart"); }
    ComparisonView &differences() { return child<ComparisonView>(*window, "differences"); }
    // Keys go to the chart widget itself, so the chart's own key handling is what moves the range.
    void press(int key) { QTest::keyClick(&chart(), static_cast<Qt::Key>(key)); }
    // Ten minutes of the three: mitte at 50 Hz, nord 50 mHz above, sued 25 mHz below and its
    // mains 30° behind mitte's.
    void sendTenMinutes()
    {
        // Each send must be accepted, which needs the station ticked first. The counts give mitte
        // 20 ms periods, nord 19.98 ms and sued 20.01 ms.
        ASSERT_TRUE(feed.send(QStringLiteral("mitte"), steady(40000, 10 * kMinuteUs)));
        ASSERT_TRUE(feed.send(QStringLiteral("nord"), steady(39960, 10 * kMinuteUs)));
        // 20'000 · 30 / 360 in integer microseconds is 1666 µs, a twelfth of mitte's 20 ms period,
        // that is 30° behind.
        ASSERT_TRUE(feed.send(QStringLiteral("sued"),
                              steady(40020, 10 * kMinuteUs, 20'000 * 30 / 360)));
    }
    // Looks the station up among the differences chart's traces. Null means it is not drawn, as
    // for the reference or a station left out.
    const ComparisonView::Trace *trace(const QString &station)
    {
        for (const ComparisonView::Trace &t : differences().traces())
            if (t.station == station)
                return &t;
        return nullptr;
    }
    QString statistics()
    {
        // The mention of the phase difference is taken as the sign the statistics are complete.
        // EXPECT rather than ASSERT, so after a timeout the current text is still returned and the
        // caller's checks print it.
        EXPECT_TRUE(waitUntil([&] { return window->statistics().contains(u"Phasendifferenz"); },
                              kWaitMs));
        return window->statistics();
    }

    // Declared before window, so the window, which is built over the feed, is destroyed first.
    FakeStationFeed feed;
    std::unique_ptr<ComparisonWindow> window;
};

TEST_F(ComparisonWindowTest, TickedStationsAreFollowedAndTheFirstIsTheReference)
{
    EXPECT_TRUE(feed.followed().isEmpty());
    // nord is ticked before mitte, so it is followed first and becomes the reference. The
    // reference combo then lists both ticked stations.
    tick(QStringLiteral("nord"));
    tick(QStringLiteral("mitte"));
    EXPECT_EQ(feed.followed(), (QStringList{QStringLiteral("nord"), QStringLiteral("mitte")}));
    EXPECT_EQ(window->reference(), QStringLiteral("nord"));
    QComboBox &reference = child<QComboBox>(*window, "reference");
    ASSERT_EQ(reference.count(), 2);
    EXPECT_EQ(reference.currentText(), QStringLiteral("nord"));
    // A station not ticked is not delivered, and what comes is kept.
    EXPECT_FALSE(feed.send(QStringLiteral("sued"), steady(40000, kMinuteUs)));
    ASSERT_TRUE(feed.send(QStringLiteral("mitte"), steady(40000, kMinuteUs)));
    ASSERT_NE(window->station(QStringLiteral("mitte")), nullptr);
    EXPECT_FALSE(window->station(QStringLiteral("mitte"))->history().empty());
    // Taking the reference off makes the next one it.
    item(QStringLiteral("nord"))->setCheckState(Qt::Unchecked);
    EXPECT_EQ(feed.followed(), (QStringList{QStringLiteral("mitte")}));
    EXPECT_EQ(window->reference(), QStringLiteral("mitte"));
}

TEST_F(ComparisonWindowTest, NoMoreThanTheBoundAreCompared)
{
    QStringList many;
    // kMaxCompared + 3 names s00, s01, … zero-padded to two digits. setCompared takes them all at
    // once, yet the feed follows exactly kMaxCompared of them while the note states the limit.
    for (std::size_t i = 0; i < ComparisonWindow::kMaxCompared + 3; ++i)
        many.append(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
    feed.setStations(many);
    window->setCompared(many);
    EXPECT_EQ(static_cast<std::size_t>(feed.followed().size()), ComparisonWindow::kMaxCompared);
    EXPECT_TRUE(window->note().contains(u"Höchstens 10")) << window->note().toStdString();
}

// The history window's keys move the frequency chart, and the differences below follow it.
TEST_F(ComparisonWindowTest, TheKeysMoveBothChartsAndLiveAsInTheHistory)
{
    for (const QString &station : kStations)
        tick(station);
    sendTenMinutes();
    QCheckBox &live = child<QCheckBox>(*window, "live");
    // The last steady reading lies just under 600 s after kStartUs, so live following has caught
    // up once the chart's end reaches 599 s.
    EXPECT_TRUE(waitUntil([&] { return chart().range().toMs >= kStartUs / 1000 + 599'000; },
                          kWaitMs));
    EXPECT_TRUE(live.isChecked());
    // Two zooms and a step left leave the live end behind, which turns Live off; the differences
    // chart takes the same range.
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    press(Qt::Key_Left);
    EXPECT_FALSE(live.isChecked());
    const TimeRange moved = chart().range();
    EXPECT_LT(moved.toMs, kStartUs / 1000 + 600'000);
    EXPECT_EQ(differences().range(), moved);
    // End jumps back to the newest data and turns Live on again. The chart's end then equals the
    // data's end.
    press(Qt::Key_End);
    EXPECT_TRUE(live.isChecked());
    EXPECT_EQ(differences().range(), chart().range());
    EXPECT_EQ(chart().range().toMs, chart().dataRange().toMs);
}

// Less than the shortest span of data: Live holds the range still, yet the differences below
// take the telegrams in as they come.
TEST_F(ComparisonWindowTest, TheDifferencesFollowNewTelegramsWhileTheRangeHoldsStill)
{
    tick(QStringLiteral("mitte"));
    tick(QStringLiteral("nord"));
    // Three parts of 10 s each. Only the first is sent at once and the rest later, to see the
    // differences grow while the chart's range stays where it was.
    constexpr std::int64_t kPartUs = 10'000'000;
    std::vector<Reading> reference = steady(40000, 3 * kPartUs);
    std::vector<Reading> other = steady(39960, 3 * kPartUs);
    // Keeps only the readings earlier than untilUs after kStartUs.
    const auto firstPart = [](const std::vector<Reading> &all, std::int64_t untilUs) {
        std::vector<Reading> part;
        for (const Reading &r : all)
            if (r.timeUs < kStartUs + untilUs)
                part.push_back(r);
        return part;
    };
    ASSERT_TRUE(feed.send(QStringLiteral("mitte"), firstPart(reference, kPartUs)));
    ASSERT_TRUE(feed.send(QStringLiteral("nord"), firstPart(other, kPartUs)));
    // Time of nord's newest difference point, or 0 while it has none.
    const auto lastDifferenceUs = [&]() -> std::int64_t {
        const ComparisonView::Trace *found = trace(QStringLiteral("nord"));
        return found && !found->points.empty() ? found->points.back().timeUs : 0;
    };
    // The first part is in once nord's difference reaches within 100 ms of its 10 s end. The
    // chart's range is taken only then.
    ASSERT_TRUE(waitUntil([&] { return lastDifferenceUs() > kStartUs + kPartUs - 100'000; },
                          kWaitMs));
    const TimeRange held = chart().range();
    // The remainder of each station, from 10 s on, sent as one batch per station.
    std::vector<Reading> more;
    for (const Reading &r : reference)
        if (r.timeUs >= kStartUs + kPartUs)
            more.push_back(r);
    ASSERT_TRUE(feed.send(QStringLiteral("mitte"), more));
    more.clear();
    for (const Reading &r : other)
        if (r.timeUs >= kStartUs + kPartUs)
            more.push_back(r);
    ASSERT_TRUE(feed.send(QStringLiteral("nord"), more));
    // Done once the differences reach within 100 ms of the 30 s end. On failure the last time
    // reached is printed.
    EXPECT_TRUE(waitUntil([&] { return lastDifferenceUs() > kStartUs + 3 * kPartUs - 100'000; },
                          kWaitMs))
        << lastDifferenceUs();
    EXPECT_TRUE(window->history().isLive());
    EXPECT_EQ(chart().range(), held);
}

// Within the telegrams kept the frequency chart draws them, not their seconds: a second whose
// first half was low and second half high shows so across its columns, for every station.
TEST_F(ComparisonWindowTest, TheChartDrawsTheTelegramsOfTheLastMinutes)
{
    tick(QStringLiteral("mitte"));
    tick(QStringLiteral("nord"));
    std::vector<Reading> halves;
    // One reading every 20 ms for two minutes. The first half of each second has count 40100 and
    // the second half 39900, so every second holds both values.
    for (std::int64_t t = 20'000; t < 2 * kMinuteUs; t += 20'000)
        halves.push_back({kStartUs + t, (t % 1'000'000) < 500'000 ? std::uint16_t{40100}
                                                                     : std::uint16_t{39900}});
    ASSERT_TRUE(feed.send(QStringLiteral("mitte"), halves));
    ASSERT_TRUE(feed.send(QStringLiteral("nord"), halves));
    window->setReference(QStringLiteral("mitte"));
    window->history().setLive(false);
    // From 30 s to 90 s after kStartUs, inside the two minutes sent, with Live off so the window
    // does not move the range.
    const std::int64_t fromMs = kStartUs / 1000 + 30'000;
    chart().setRange({fromMs, fromMs + kMinuteUs / 1000});
    const QRect plot = chart().plotRect();
    const auto columnAt = [&](std::int64_t ms) {
        // xOfTime gives a fractional x across plot.width(), and adding 0.5 before truncating
        // rounds it to the nearest column.
        return static_cast<std::size_t>(xOfTime(chart().range(), plot.width(), ms) + 0.5);
    };
    // 10.1 s and 10.6 s into the range: the low and the high half of one second.
    const std::size_t low = columnAt(fromMs + 10'100);
    const std::size_t high = columnAt(fromMs + 10'600);
    // The same check for the chart's main trace and its first overlay, one per ticked station.
    for (const std::vector<EnvelopePixel> *pixels :
         {&chart().pixels(), &chart().overlayPixels(0)}) {
        // At 40.1 s into the data the column holds only the first-half count, so even its maximum
        // is that count's frequency. At 40.6 s the minimum is the other count's. A column of
        // whole-second aggregates would span both values and fail.
        ASSERT_TRUE((*pixels)[low].hasData);
        EXPECT_DOUBLE_EQ((*pixels)[low].max, frequencyHz(40100));
        EXPECT_DOUBLE_EQ((*pixels)[high].min, frequencyHz(39900));
    }
}

// The difference of each station to the reference, per telegram within the last minutes; the
// truth from the counts sent, 2 MHz / count.
TEST_F(ComparisonWindowTest, DrawsEachStationsDifferenceToTheReference)
{
    for (const QString &station : kStations)
        tick(station);
    sendTenMinutes();
    window->setReference(QStringLiteral("mitte"));
    // setSpan takes milliseconds: 10 · 60 · 1000 covers the ten minutes sent.
    window->history().setSpan(10 * 60 * 1000);
    const auto expect = [&](const QString &station, std::uint16_t count) {
        const ComparisonView::Trace *found = trace(station);
        ASSERT_NE(found, nullptr) << station.toStdString();
        // More than 1000 points means one difference per telegram, not per second; ten minutes of
        // seconds would give only 600.
        ASSERT_GT(found->points.size(), 1000u);
        // mHz against mitte's 50 Hz. 39960 gives (50.05005 − 50)·1000 ≈ +50.05, and 40020 gives ≈
        // −24.99. The statistics round these to +50,1 and -25,0.
        const double truth = (2e6 / count - 50.0) * 1000.0;
        for (const ComparedPoint &point : found->points)
            ASSERT_NEAR(point.value, truth, 1e-6) << station.toStdString();
    };
    EXPECT_TRUE(waitUntil([&] { return differences().traces().size() == 2; }, kWaitMs));
    expect(QStringLiteral("nord"), 39960);
    expect(QStringLiteral("sued"), 40020);
    // The reference gets no trace of its own but is named in the caption.
    EXPECT_EQ(trace(QStringLiteral("mitte")), nullptr);
    EXPECT_TRUE(differences().caption().contains(u"mitte"));
    // The other two on the chart above, in their colours.
    EXPECT_EQ(chart().overlays().size(), 2u);
    const QString text = statistics();
    EXPECT_TRUE(text.contains(u"mitte (Bezug)")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"nord: Mittel +50,1 mHz")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"sued: Mittel -25,0 mHz")) << text.toStdString();

    // Another reference: the differences are to it now.
    QComboBox &reference = child<QComboBox>(*window, "reference");
    // setCurrentText does not emit activated, so the signal a user's pick would send is emitted by
    // hand.
    reference.setCurrentText(QStringLiteral("nord"));
    Q_EMIT reference.activated(reference.currentIndex());
    EXPECT_EQ(window->reference(), QStringLiteral("nord"));
    ASSERT_NE(trace(QStringLiteral("mitte")), nullptr);
    EXPECT_EQ(trace(QStringLiteral("nord")), nullptr);
    // With nord as the reference, mitte's difference flips sign: 50 − 50.05005, about −50.05 mHz.
    EXPECT_NEAR(trace(QStringLiteral("mitte"))->points.front().value,
                (50.0 - 2e6 / 39960) * 1000.0, 1e-6);
}

// From the telegrams' times: sued's mains lags by 30° and runs 25 mHz slow, so its lag grows
// by 9° a second; unwrapped, the line goes on through the cycles.
TEST_F(ComparisonWindowTest, ThePhaseFollowsTheTelegramsTimes)
{
    for (const QString &station : kStations)
        tick(station);
    sendTenMinutes();
    window->setReference(QStringLiteral("mitte"));
    window->setShown(ComparisonWindow::Shown::Phase);
    EXPECT_EQ(child<QComboBox>(*window, "shown").currentIndex(), 1);
    const ComparisonView::Trace *found = trace(QStringLiteral("nord"));
    ASSERT_NE(found, nullptr);
    ASSERT_GT(found->points.size(), 1000u);
    // nord's periods are 19.98 ms: each of its telegrams ends 0.02 ms earlier in mitte's period.
    const ComparedPoint &first = found->points.front();
    // Counts nord's 19.98 ms periods before its first point. Each loses 0.02 ms against mitte's 20
    // ms, that is 0.02/20·360 = 0.36°, so the expected phase is that many 0.36° steps folded into
    // (−180, 180].
    const double periodsSinceStart = static_cast<double>(first.timeUs - kStartUs) / 19'980.0;
    EXPECT_NEAR(first.value, aroundZeroForTest(-periodsSinceStart * 0.02 / 20.0 * 360.0), 0.1);
    const ComparedPoint &last = found->points.back();
    const double periods = static_cast<double>(last.timeUs - first.timeUs) / 19'980.0;
    // The change across the whole trace is compared without folding, which only holds if the line
    // is unwrapped through the cycles.
    EXPECT_NEAR(last.value - first.value, -periods * 0.02 / 20.0 * 360.0, 0.5);
    const ComparisonView::Trace *behind = trace(QStringLiteral("sued"));
    ASSERT_NE(behind, nullptr);
    ASSERT_FALSE(behind->points.empty());
    // sued's times start 1666 µs late, 30° of a 20 ms period, and being behind shows as a positive
    // value.
    EXPECT_NEAR(behind->points.front().value, 30.0, 0.5);
}

// A station whose host clock runs free: dashed on both charts, out of the phase, said why.
TEST_F(ComparisonWindowTest, AnUnsynchronisedStationIsDrawnAsSuchAndLeftOutOfThePhase)
{
    for (const QString &station : kStations)
        tick(station);
    // sued's clock is not synchronised. nord's is, and its −2.0 shows as ppm in its list entry.
    feed.setClock(QStringLiteral("sued"), ClockInfo{1.5, false, std::nullopt});
    feed.setClock(QStringLiteral("nord"), ClockInfo{-2.0, true, 0.0005});
    sendTenMinutes();
    window->setReference(QStringLiteral("mitte"));
    EXPECT_TRUE(item(QStringLiteral("sued"))->text().contains(u"Uhr: nicht synchronisiert"));
    EXPECT_TRUE(item(QStringLiteral("nord"))->text().contains(u"Uhr: synchronisiert"));
    EXPECT_TRUE(item(QStringLiteral("nord"))->text().contains(u"-2,0 ppm"));
    std::vector<Qt::PenStyle> styles;
    // Overlays are the two non-reference stations in list order: nord solid, sued dashed.
    for (const HistoryView::Overlay &overlay : chart().overlays())
        styles.push_back(overlay.style);
    EXPECT_EQ(styles, (std::vector<Qt::PenStyle>{Qt::SolidLine, Qt::DashLine}));
    ASSERT_NE(trace(QStringLiteral("sued")), nullptr);
    EXPECT_EQ(trace(QStringLiteral("sued"))->style, Qt::DashLine);

    window->setShown(ComparisonWindow::Shown::Phase);
    // In phase mode only synchronised stations are compared: nord stays, sued goes, and both
    // caption and statistics give the reason.
    EXPECT_NE(trace(QStringLiteral("nord")), nullptr);
    EXPECT_EQ(trace(QStringLiteral("sued")), nullptr);
    EXPECT_TRUE(differences().caption().contains(u"ohne sued: Uhr nicht synchronisiert"))
        << differences().caption().toStdString();
    EXPECT_TRUE(statistics().contains(u"sued: ausgelassen, Uhr nicht synchronisiert"));

    // The reference itself running free leaves every phase out.
    window->setReference(QStringLiteral("sued"));
    EXPECT_TRUE(differences().traces().empty());
}

// A grid-wide jump lasting 2 s. It is seen at nord first, at mitte 40 ms later with a 40 ms delay,
// and at sued 95 ms later with no delay but a reason. Calls with the same startUs are taken as the
// same event, as the listing test shows.
GridEvent gridWide(std::int64_t startUs)
{
    GridEvent event;
    event.reach = GridEvent::Reach::GridWide;
    event.kind = QStringLiteral("Sprung");
    event.startUs = startUs;
    event.endUs = startUs + 2'000'000;
    event.sightings = {{QStringLiteral("nord"), startUs, 0.0, {}},
                       {QStringLiteral("mitte"), startUs + 40'000, 40.0, {}},
                       {QStringLiteral("sued"), startUs + 95'000, std::nullopt,
                        QStringLiteral("Uhr nicht synchronisiert")}};
    return event;
}

TEST_F(ComparisonWindowTest, GridEventsAreListedNewestFirstAndMarked)
{
    for (const QString &station : kStations)
        tick(station);
    sendTenMinutes();
    // Five minutes and 250 ms in, so the listed time ends in ,250 under the German locale.
    const std::int64_t atUs = kStartUs + 5 * kMinuteUs + 250'000;
    window->showGridEvent(gridWide(atUs));
    // Reach is left at its default, which lists as local. It starts a minute after the grid-wide
    // event, so it is the newest.
    GridEvent local;
    local.kind = QStringLiteral("Warnung");
    local.startUs = atUs + kMinuteUs;
    local.endUs = local.startUs;
    local.sightings = {{QStringLiteral("nord"), local.startUs, 0.0, {}}};
    window->showGridEvent(local);
    // The same event again, grown: it replaces the one listed.
    GridEvent grown = gridWide(atUs);
    grown.endUs += 1'000'000;
    window->showGridEvent(grown);

    QTreeWidget &list = child<QTreeWidget>(*window, "gridEvents");
    // Three calls give two entries: the grown event took the place of the first.
    ASSERT_TRUE(waitUntil([&] { return list.topLevelItemCount() == 2; }, kWaitMs));
    const QTreeWidgetItem *newest = list.topLevelItem(0);
    EXPECT_EQ(newest->text(0), QStringLiteral("lokal"));
    EXPECT_EQ(newest->text(1), QStringLiteral("Warnung"));
    const QTreeWidgetItem *wide = list.topLevelItem(1);
    EXPECT_EQ(wide->text(0), QStringLiteral("netzweit"));
    EXPECT_EQ(wide->text(1), QStringLiteral("Sprung"));
    EXPECT_TRUE(wide->text(2).endsWith(u",250")) << wide->text(2).toStdString();
    // Sightings appear in the given order with their delays, and sued's missing delay is replaced
    // by its reason.
    EXPECT_EQ(wide->text(3),
              QStringLiteral("1. nord 0,0 ms, 2. mitte +40,0 ms, 3. sued (Verzögerung "
                             "ausgelassen: Uhr nicht synchronisiert)"));
    // Marks follow the list order, newest first. The grid-wide mark is second and ends where the
    // grown event ends.
    const std::vector<ComparisonView::Mark> &marks = differences().marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].startMs, atUs / 1000);
    EXPECT_EQ(marks[1].endMs, grown.endUs / 1000);
}

TEST_F(ComparisonWindowTest, NoMoreEventsThanTheBoundAreKept)
{
    // kMaxGridEvents + 5 events one second apart, each with its own start, so none replaces
    // another.
    for (std::size_t i = 0; i < ComparisonWindow::kMaxGridEvents + 5; ++i)
        window->showGridEvent(gridWide(kStartUs + static_cast<std::int64_t>(i) * 1'000'000));
    QTreeWidget &list = child<QTreeWidget>(*window, "gridEvents");
    ASSERT_TRUE(waitUntil([&] { return list.topLevelItemCount() > 0; }, kWaitMs));
    EXPECT_EQ(static_cast<std::size_t>(list.topLevelItemCount()), ComparisonWindow::kMaxGridEvents);
    // The oldest went.
    EXPECT_EQ(differences().marks().back().startMs, (kStartUs + 5 * 1'000'000) / 1000);
}

// "Vergleich…" in the main window: disabled, saying why, until the window is given a feed.
TEST(ComparisonFromTheMenu, OpensWithAFeedAndSaysWhyNotWithout)
{
    FakeInventory inventory;
    WindowUnderTest config(inventory);
    // Fills the given menu from the main window's context menu and returns the "Vergleich…"
    // action, or null if there is none.
    const auto entry = [&](QMenu &menu) -> QAction * {
        config->fillContextMenu(menu, config.get());
        for (QAction *action : menu.actions())
            if (action->text() == QStringLiteral("Vergleich…"))
                return action;
        return nullptr;
    };
    {
        QMenu menu;
        QAction *without = entry(menu);
        ASSERT_NE(without, nullptr);
        // Without a feed the entry exists but is disabled, its tooltip names the broker, and
        // showComparison has no window to return.
        EXPECT_FALSE(without->isEnabled());
        EXPECT_TRUE(without->toolTip().contains(u"Broker")) << without->toolTip().toStdString();
        EXPECT_EQ(config->showComparison(), nullptr);
    }
    auto feed = std::make_unique<FakeStationFeed>();
    feed->setStations(kStations);
    // The window gets the feed by pointer; ownership stays with the test's unique_ptr.
    config->setStationFeed(feed.get());
    // One told before the window is opened is listed once it is.
    config->showGridEvent(gridWide(kStartUs));
    QMenu menu;
    QAction *with = entry(menu);
    ASSERT_NE(with, nullptr);
    ASSERT_TRUE(with->isEnabled());
    with->trigger();
    ComparisonWindow *comparison = config->findChild<ComparisonWindow *>();
    ASSERT_NE(comparison, nullptr);
    EXPECT_TRUE(comparison->isVisible());
    EXPECT_EQ(child<QListWidget>(*comparison, "stations").count(), 3);
    // A second trigger leaves a single ComparisonWindow child instead of opening another.
    with->trigger();
    EXPECT_EQ(config->findChildren<ComparisonWindow *>().size(), 1);
    // A grid event told while the window is open reaches it.
    config->showGridEvent(gridWide(kStartUs + 7'000'000));
    EXPECT_TRUE(waitUntil(
        [&] { return child<QTreeWidget>(*comparison, "gridEvents").topLevelItemCount() == 2; },
        kWaitMs));
    // The feed going takes its window with it.
    feed.reset();
    // Resetting the unique_ptr destroys the feed, and the window built over it is gone at once.
    EXPECT_EQ(config->findChild<ComparisonWindow *>(), nullptr);
    EXPECT_EQ(config->showComparison(), nullptr);
}

} // namespace
