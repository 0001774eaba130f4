/*
 * Tests the scrolling chart widget in two layers. The first covers its static geometry helpers,
 * which map a position to a pixel row, place grid rows and phase-shifted grid columns, and clip a
 * segment with 64-bit ends to the image. The second covers the widget, read back pixel by pixel
 * from its picture by colour. Each sample scrolls the picture left and draws from the previous
 * value at right−2 to the held position at the right edge, while setPosition alone draws nothing.
 * Further tests compare the picture with the widget's grab and the screen, check that resizing
 * starts a fresh picture, and check the timer period and its start and stop.
 */
#include "gui/simscope.h"
#include "tests/support/namedrow.h"
#include "tests/support/onscreen.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The chart's colors, written out as the window's layout sets them.
constexpr QRgb kBlack = qRgb(0, 0, 0);
// Grid lines are green, the base line is red and the trace is lime, all on black.
constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kLime = qRgb(0, 255, 0);

constexpr qint32 kFarAbove = 1499962550; // count 1: 2 MHz
constexpr qint32 kFarBelow = -37450;     // count 0
constexpr qint32 kBelowBottom = -14012;  // 31.25 Hz
// Positions inside the chart whose rows differ from the base row, used for spikes and steady runs.
constexpr qint32 kHigh = 90;
constexpr qint32 kLow = 10;
constexpr qint32 kSteady = 70;
constexpr int kFastInterval = 1; // 10 ms, so the timer tests stay short
// An upper bound on waiting for a timer tick.
constexpr int kPatienceMs = 5000;
// How many sample periods the stopped timer is watched for ticks that must not come.
constexpr int kQuietPeriods = 10;

// ---- pure geometry -------------------------------------------------------------------------

struct RowCase : NamedRow
{
    // The chart position fed in.
    qint64 position;
    int height;
    // The expected row is 64-bit because far positions give rows beyond the int range.
    qint64 row;
};

class RowOfPosition : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(RowOfPosition, CountsFromTheTop)
{
    // The expected rows fit height − position·height/100 with the product rounded half to even.
    // For example, 50·209/100 = 104.5 rounds to 104, giving row 209 − 104 = 105, and 3·50/100 =
    // 1.5 rounds to 2, giving row 48.
    EXPECT_EQ(SimScope::rowOfPosition(GetParam().position, GetParam().height), GetParam().row);
}

// A position of 0 lands on row height, one below the last row. The int32 limits give rows past
// ±2^31: int32 max on 209 rows gives −4488240613.
INSTANTIATE_TEST_SUITE_P(
    Scale, RowOfPosition,
    ::testing::Values(RowCase{"BaseLineShortChart", 50, 209, 105}, // 104.5 rounds down to even
                      RowCase{"BaseLineLongChart", 50, 177, 89},   // 88.5 rounds down to even
                      RowCase{"TopEdge", 100, 209, 0}, RowCase{"TopEdgeLongChart", 100, 177, 0},
                      RowCase{"BottomEdgeIsBelowLastRow", 0, 209, 209},
                      RowCase{"BottomEdgeLongChart", 0, 177, 177},
                      RowCase{"Count40010", 41, 209, 123}, // 85.69 rounds up
                      RowCase{"Count64000FarBelow", kBelowBottom, 209, 29494},
                      RowCase{"Count0FarBelow", kFarBelow, 209, 78479}, // -78270.5 to even
                      RowCase{"Count0FarBelowLongChart", kFarBelow, 177, 66463},
                      RowCase{"Count1FarAbove", kFarAbove, 209, -3134921521}, // ...729.5 up to even
                      RowCase{"Count1FarAboveLongChart", kFarAbove, 177, -2654933537},
                      RowCase{"HalfDownToEven", 1, 50, 50}, RowCase{"HalfUpToEven", 3, 50, 48},
                      RowCase{"NegativeHalfUpToEven", -1, 50, 50},
                      RowCase{"NegativeHalfDownToEven", -3, 50, 52},
                      RowCase{"Int32Max", std::numeric_limits<qint32>::max(), 209, -4488240613},
                      RowCase{"Int32Min", std::numeric_limits<qint32>::min(), 209, 4488241033}),
    rowName);

struct GridRowsCase : NamedRow
{
    int height;
    int firstRow;
    int baseRow;
};

class HorizontalGrid : public ::testing::TestWithParam<GridRowsCase>
{
};

TEST_P(HorizontalGrid, EverySixteenPixelsThroughTheBaseLine)
{
    // Rows step down from the base row in whole grid steps, so 105 − 6·16 = 9 is the first row.
    const auto rows = SimScope::horizontalGridRows(GetParam().height);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), GetParam().firstRow);
    EXPECT_TRUE(rows.contains(GetParam().baseRow));
    // One more step past the last listed row would fall beyond the last pixel row, so the grid
    // reaches the bottom.
    EXPECT_GT(rows.back() + SimScope::kGridSize, GetParam().height - 1);
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i] - rows[i - 1], SimScope::kGridSize);
}

// A 32-row chart has its base line at 16, so the grid starts on row 0.
INSTANTIATE_TEST_SUITE_P(Charts, HorizontalGrid,
                         ::testing::Values(GridRowsCase{"ShortChart", 209, 9, 105},
                                           GridRowsCase{"LongChart", 177, 9, 89},
                                           GridRowsCase{"BaseLineOnTopRow", 32, 0, 16}),
                         rowName);

struct GridColumnsCase : NamedRow
{
    int width;
    int phase;
    int firstColumn;
    int lastColumn;
};

class VerticalGrid : public ::testing::TestWithParam<GridColumnsCase>
{
};

TEST_P(VerticalGrid, MovesLeftWithEachSample)
{
    // The phase counts samples since a grid column entered at the right edge. Each phase moves the
    // columns two pixels left, so at phase 1 they move from 424 to 422 and from 8 to 6.
    const auto columns = SimScope::verticalGridColumns(GetParam().width, GetParam().phase);
    ASSERT_FALSE(columns.isEmpty());
    EXPECT_EQ(columns.front(), GetParam().firstColumn);
    EXPECT_EQ(columns.back(), GetParam().lastColumn);
    for (qsizetype i = 1; i < columns.size(); ++i)
        EXPECT_EQ(columns[i] - columns[i - 1], SimScope::kGridSize);
}

// At phase 7 the columns have moved 14 pixels, from 424 to 410. The first one would fall to −6 and
// reappears 16 pixels on as 10. Phase 8 repeats phase 0.
INSTANTIATE_TEST_SUITE_P(Phases, VerticalGrid,
                         ::testing::Values(GridColumnsCase{"NewLineAtRightEdge", 425, 0, 8, 424},
                                           GridColumnsCase{"OneSampleLater", 425, 1, 6, 422},
                                           GridColumnsCase{"LastPhase", 425, 7, 10, 410},
                                           GridColumnsCase{"FullCycleIsPhaseZero", 425, 8, 8, 424},
                                           GridColumnsCase{"LongChart", 785, 0, 0, 784},
                                           GridColumnsCase{"LongChartWrapsToRight", 785, 1, 14,
                                                           782}),
                         rowName);

struct ClipCase : NamedRow
{
    // 64-bit ends, so rows far outside the image can be passed as rowOfPosition returns them.
    qint64 x0, y0, x1, y1;
    QSize bounds;
    // nullopt when no pixel of the segment lies inside the image.
    std::optional<QLine> expected;
};

class ClipSegment : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipSegment, KeepsThePartInsideTheImage)
{
    const auto &c = GetParam();
    EXPECT_EQ(SimScope::clipSegment(c.x0, c.y0, c.x1, c.y1, c.bounds), c.expected);
}

const QSize kShortChart(425, 209);

// Rows such as −3134921521 and 78479 come from the RowOfPosition table. A steep segment leaving
// through the top or bottom ends on row 0 or 208 in its starting column, and one crossing the
// whole height is cut to the middle column 423. Row 209, one below the last, counts as outside,
// and a zero-width image shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Segments, ClipSegment,
    ::testing::Values(
        ClipCase{"Inside", 422, 105, 424, 123, kShortChart, QLine(422, 105, 424, 123)},
        ClipCase{"LeavesThroughTop", 422, 105, 424, -3134921521, kShortChart,
                 QLine(422, 105, 422, 0)},
        ClipCase{"LeavesThroughBottom", 422, 105, 424, 78479, kShortChart,
                 QLine(422, 105, 422, 208)},
        ClipCase{"ComesBackFromTop", 422, -3134921521, 424, 105, kShortChart,
                 QLine(424, 0, 424, 105)},
        ClipCase{"CrossesWholeHeight", 422, 4488241033, 424, -4488240613, kShortChart,
                 QLine(423, 208, 423, 0)},
        ClipCase{"CrossesLeftEdge", -2, 0, 2, 4, QSize(10, 10), QLine(0, 2, 2, 4)},
        ClipCase{"BothAboveTop", 422, -3134921521, 424, -3134921521, kShortChart, std::nullopt},
        ClipCase{"BothOnRowBelowLast", 422, 209, 424, 209, kShortChart, std::nullopt},
        ClipCase{"EmptyImage", 0, 0, 2, 0, QSize(0, 10), std::nullopt}),
    rowName);

// ---- the widget ----------------------------------------------------------------------------

struct ChartCase : NamedRow
{
    int width;
    int height;
    // The value given to setInterval; 10 gives a 100 ms period, as the Intervals table shows.
    int interval;
};

// A chart of the given size with helpers that read the trace out of its picture.
class ScopeFixture : public ::testing::Test
{
protected:
    // The fixed size makes the widget build a picture of exactly that size, as the first Chart
    // test checks.
    void build(const ChartCase &chart)
    {
        size = QSize(chart.width, chart.height);
        scope.setFixedSize(size);
        scope.setInterval(chart.interval);
    }

    int right() const { return size.width() - 1; }
    // Narrows the 64-bit row to int, which holds for positions on the chart.
    int row(qint32 position) const
    {
        return static_cast<int>(SimScope::rowOfPosition(position, size.height()));
    }
    // A sample with no position set draws on this row, as FiftyLiesOnTheBaseLine shows.
    int baseRow() const { return row(SimScope::kBaseLinePercent); }
    QRgb pixel(int x, int y) const { return scope.picture().pixel(x, y); }

    // The rows of one column that hold trace pixels, top to bottom.
    QList<int> limeRows(int column) const
    {
        QList<int> rows;
        for (int y = 0; y < scope.picture().height(); ++y)
            if (pixel(column, y) == kLime)
                rows.append(y);
        return rows;
    }
    // The columns of one row that hold trace pixels, left to right.
    QList<int> limeColumns(int y) const
    {
        QList<int> columns;
        for (int x = 0; x < scope.picture().width(); ++x)
            if (pixel(x, y) == kLime)
                columns.append(x);
        return columns;
    }
    // Every row from a to b inclusive, in either order, to match a vertical run drawn up or down.
    static QList<int> rowsBetween(int a, int b)
    {
        QList<int> rows;
        for (int y = std::min(a, b); y <= std::max(a, b); ++y)
            rows.append(y);
        return rows;
    }
    // A row with neither grid nor base line, where only vertical grid lines show.
    int quietRow() const
    {
        const auto gridRows = SimScope::horizontalGridRows(size.height());
        // Steps down from the top past grid rows. The base row is one of them, so it is skipped as
        // well; on 209 rows the first grid row is 9, so row 0 is returned.
        int y = 0;
        while (gridRows.contains(y))
            ++y;
        return y;
    }

    void sampleAt(qint32 position)
    {
        // setPosition only stores the value; sample draws it.
        scope.setPosition(position);
        scope.sample();
    }

    SimScope scope;
    QSize size;
};

// A 425×209 chart sampled every 100 ms.
const ChartCase kShortTimeBase{"ShortTimeBase", 425, 209, 10};
// A 785×177 chart sampled every 1000 ms.
const ChartCase kLongTimeBase{"LongTimeBase", 785, 177, 100};

class Chart : public ScopeFixture, public ::testing::WithParamInterface<ChartCase>
{
protected:
    void SetUp() override { build(GetParam()); }
};

TEST_P(Chart, StartsWithGridAndBaseLineOnBlack)
{
    const QImage &picture = scope.picture();
    ASSERT_EQ(picture.size(), size);
    const auto gridRows = SimScope::horizontalGridRows(size.height());
    const auto gridColumns = SimScope::verticalGridColumns(size.width(), 0);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Where the base line crosses a grid column, the base line's red wins.
            const QRgb expected = y == baseRow()                                    ? kRed
                                  : gridRows.contains(y) || gridColumns.contains(x) ? kGreen
                                                                                    : kBlack;
            ASSERT_EQ(picture.pixel(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST_P(Chart, FiftyLiesOnTheBaseLine)
{
    scope.sample();
    // Equal previous and new rows make the segment a flat run over right−2, right−1 and right.
    EXPECT_EQ(limeRows(right()), QList<int>{baseRow()});
    EXPECT_EQ(limeColumns(baseRow()), (QList<int>{right() - 2, right() - 1, right()}));
}

TEST_P(Chart, ScrollsTwoPixelsPerSample)
{
    sampleAt(kHigh);
    const int spikeRow = row(kHigh);
    // After the step up from the base line, the spike's row is lit only in the right column.
    // Returning to the default then leaves that single pixel to be carried left.
    ASSERT_EQ(limeColumns(spikeRow), QList<int>{right()});
    scope.setPosition(SimScope::kDefaultPosition);
    for (int k = 1; k <= SimScope::kSamplesPerGridLine; ++k) {
        scope.sample();
        // After k samples the pixel sits kUpdateTimeSteps·k columns left of the edge.
        EXPECT_EQ(limeColumns(spikeRow), QList<int>{right() - k * SimScope::kUpdateTimeSteps})
            << "after " << k << " samples";
    }
}

TEST_P(Chart, HoldsTheValueBetweenSamples)
{
    sampleAt(kSteady);
    for (int k = 0; k < 3; ++k)
        scope.sample();
    const int steadyRow = row(kSteady);
    // The first sample plus three more at the same position leave the trace on one row over the
    // last seven columns.
    for (int x = right() - 6; x <= right(); ++x)
        EXPECT_EQ(limeRows(x), QList<int>{steadyRow}) << "column " << x;
}

TEST_P(Chart, OnlyTheLastPositionBeforeATickIsDrawn)
{
    sampleAt(kSteady);
    const QImage before = scope.picture();
    scope.setPosition(kLow);
    scope.setPosition(kHigh);
    // Setting positions must not touch the picture. Only the value held at the next sample is
    // drawn, so kLow and kHigh leave no trace.
    EXPECT_EQ(scope.picture(), before) << "setting the position drew something";
    sampleAt(kSteady);
    EXPECT_EQ(limeRows(right()), QList<int>{row(kSteady)});
    EXPECT_EQ(limeRows(right() - 1), QList<int>{row(kSteady)});
    EXPECT_TRUE(limeColumns(row(kLow)).isEmpty());
    EXPECT_TRUE(limeColumns(row(kHigh)).isEmpty());
}

TEST_P(Chart, BottomEdgePositionIsJustOutOfSight)
{
    // Position 0 maps to row height, one below the last row, so the step's end and the following
    // flat run are both clipped away.
    sampleAt(0);
    scope.sample();
    EXPECT_TRUE(limeRows(right()).isEmpty());
    EXPECT_TRUE(limeRows(right() - 1).isEmpty());
}

TEST_P(Chart, VerticalGridLineEntersEveryEightSamples)
{
    // A row without horizontal grid or base line, where every green pixel belongs to a vertical
    // grid column.
    const int y = quietRow();
    for (int n = 1; n <= 2 * SimScope::kSamplesPerGridLine; ++n) {
        scope.sample();
        const int phase = n % SimScope::kSamplesPerGridLine;
        ASSERT_EQ(scope.gridPhase(), phase);
        const auto columns = SimScope::verticalGridColumns(size.width(), phase);
        // A new grid column enters at the right edge only when the phase wraps to 0.
        EXPECT_EQ(columns.contains(right()), phase == 0);
        for (int x = 0; x < size.width(); ++x) {
            ASSERT_EQ(pixel(x, y), columns.contains(x) ? kGreen : kBlack)
                << "column " << x << " after " << n << " samples";
        }
    }
}

TEST_P(Chart, ActivatingKeepsThePicture)
{
    sampleAt(kHigh);
    const QImage drawn = scope.picture();
    // Turning active on, even twice in a row, leaves the drawn picture as it was.
    scope.setActive(true);
    EXPECT_TRUE(scope.active());
    EXPECT_EQ(scope.picture(), drawn);
    scope.setActive(true);
    EXPECT_TRUE(scope.active());
    EXPECT_EQ(scope.picture(), drawn);
    scope.setActive(false);
    EXPECT_FALSE(scope.active());
}

TEST_P(Chart, ResizeStartsAFreshPicture)
{
    sampleAt(kHigh);
    // Half the size in each direction; nothing of the old trace may be carried into the new
    // picture.
    const QSize smaller(size.width() / 2, size.height() / 2);
    scope.setFixedSize(smaller);
    ASSERT_EQ(scope.picture().size(), smaller);
    const int newBase =
        static_cast<int>(SimScope::rowOfPosition(SimScope::kBaseLinePercent, smaller.height()));
    for (int y = 0; y < smaller.height(); ++y)
        for (int x = 0; x < smaller.width(); ++x)
            ASSERT_NE(pixel(x, y), kLime) << "old trace at " << x << "," << y;
    // The new picture's base line is red from the left edge, and the next sample draws on it at
    // the new right edge.
    EXPECT_EQ(pixel(0, newBase), kRed);
    sampleAt(SimScope::kDefaultPosition);
    EXPECT_EQ(pixel(smaller.width() - 1, newBase), kLime);
}

TEST_P(Chart, WidgetShowsThePicture)
{
    sampleAt(kHigh);
    sampleAt(kLow);
    // The widget rendered through grab must match the picture pixel for pixel.
    const QImage shown = scope.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, scope.picture());
}

// The screen shows each sample after one pass of the event loop, also when several came in
// one pass, and across a vertical grid line entering.
TEST_P(Chart, OnScreenAfterOnePassOfTheEventLoop)
{
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    sampleAt(kHigh);
    sampleAt(kLow);
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(scope), scope.picture());
    // Samples alternate between a steady row and far below the bottom. The loop runs one sample
    // past a grid period, so a vertical grid column enters during it.
    for (int n = 0; n <= SimScope::kSamplesPerGridLine; ++n) {
        sampleAt(n % 2 == 0 ? kSteady : kFarBelow);
        QCoreApplication::processEvents();
        ASSERT_EQ(onScreen(scope), scope.picture()) << "after " << n << " more samples";
    }
}

// The picture is drawn wider than the chart and its columns are moved back only now and then:
// a spike keeps its two pixels a sample all the way across, in the picture and on screen.
TEST_P(Chart, SpikeCrossesTheWholeWidth)
{
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    sampleAt(kHigh);
    const int spikeRow = row(kHigh);
    scope.setPosition(SimScope::kDefaultPosition);
    // right / kUpdateTimeSteps samples carry the spike to column 0; for a width of 425 that is 212
    // samples.
    for (int k = 1; k <= right() / SimScope::kUpdateTimeSteps; ++k) {
        scope.sample();
        QCoreApplication::processEvents();
        ASSERT_EQ(limeColumns(spikeRow), QList<int>{right() - k * SimScope::kUpdateTimeSteps})
            << "after " << k << " samples";
        ASSERT_EQ(onScreen(scope), scope.picture()) << "after " << k << " samples";
    }
    scope.sample();
    // One more sample pushes the spike past column 0 and out of the picture.
    EXPECT_EQ(limeColumns(spikeRow), QList<int>{}) << "the spike left the chart";
}

INSTANTIATE_TEST_SUITE_P(Windows, Chart, ::testing::Values(kShortTimeBase, kLongTimeBase), rowName);

struct OffChartCase : NamedRow
{
    // Far outside the chart, including the int32 limits.
    qint32 position;
    int edgeRow; // where the trace leaves the 425 x 209 chart
};

class OffChart : public ScopeFixture, public ::testing::WithParamInterface<OffChartCase>
{
protected:
    void SetUp() override { build(kShortTimeBase); }
};

// A position far beyond an edge is cut off there and the trace comes back with the value.
TEST_P(OffChart, LeavesThroughTheEdgeAndComesBack)
{
    const auto &off = GetParam();
    sampleAt(off.position);
    // The step from the base line at right−2 is cut at the edge row, and the columns where the
    // value itself lies stay empty.
    EXPECT_EQ(limeRows(right() - 2), rowsBetween(baseRow(), off.edgeRow));
    EXPECT_TRUE(limeRows(right() - 1).isEmpty());
    EXPECT_TRUE(limeRows(right()).isEmpty());

    scope.sample();
    // Another sample at the same off-chart value scrolls the cut step to right−4 and draws nothing
    // visible.
    EXPECT_EQ(limeRows(right() - 4), rowsBetween(baseRow(), off.edgeRow));
    for (int x = right() - 3; x <= right(); ++x)
        EXPECT_TRUE(limeRows(x).isEmpty()) << "column " << x;

    sampleAt(SimScope::kDefaultPosition);
    // Returning to the default draws a step from the edge row back to the base line in the right
    // column, as in the ComesBackFromTop clip case; a further sample is flat on the base line.
    EXPECT_EQ(limeRows(right()), rowsBetween(off.edgeRow, baseRow()));
    scope.sample();
    EXPECT_EQ(limeRows(right()), QList<int>{baseRow()});
}

INSTANTIATE_TEST_SUITE_P(
    Positions, OffChart,
    ::testing::Values(OffChartCase{"Count1", kFarAbove, 0}, OffChartCase{"Count0", kFarBelow, 208},
                      OffChartCase{"Count64000", kBelowBottom, 208},
                      OffChartCase{"Int32Max", std::numeric_limits<qint32>::max(), 0},
                      OffChartCase{"Int32Min", std::numeric_limits<qint32>::min(), 208}),
    rowName);

struct IntervalCase : NamedRow
{
    // The value given to setInterval.
    int hundredths;
    int interval;
    // The expected timer period: interval × 10 ms.
    int periodMs;
};

class SamplingInterval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(SamplingInterval, SetsTheTimerPeriod)
{
    SimScope scope;
    scope.setInterval(GetParam().hundredths);
    EXPECT_EQ(scope.interval(), GetParam().interval);
    EXPECT_EQ(scope.samplePeriodMs(), GetParam().periodMs);
}

// Values of zero or below are raised to 1, so the period never drops below 10 ms.
INSTANTIATE_TEST_SUITE_P(Intervals, SamplingInterval,
                         ::testing::Values(IntervalCase{"ShortTimeBase", 10, 10, 100},
                                           IntervalCase{"LongTimeBase", 100, 100, 1000},
                                           IntervalCase{"Shortest", 1, 1, 10},
                                           IntervalCase{"ZeroIsShortest", 0, 1, 10},
                                           IntervalCase{"NegativeIsShortest", -5, 1, 10}),
                         rowName);

TEST(SimScope, StartsInactiveWithTheDefaultLine)
{
    SimScope scope;
    EXPECT_FALSE(scope.active());
    EXPECT_EQ(SimScope::lineName(), QStringLiteral("scope1"));
    EXPECT_EQ(scope.position(), SimScope::kDefaultPosition);
    // A fresh scope has a 100 ms period, the period of interval 10.
    EXPECT_EQ(scope.samplePeriodMs(), 100);
}

class Timer : public ScopeFixture
{
protected:
    void SetUp() override
    {
        build(kShortTimeBase);
        // Interval 1 gives a 10 ms period and replaces the short time base's interval of 10.
        scope.setInterval(kFastInterval);
    }
};

TEST_F(Timer, SamplesWhileActiveAndStopsWhenInactive)
{
    QSignalSpy spy(&scope, &SimScope::sampled);
    scope.setPosition(kHigh);
    scope.setActive(true);
    // Waits for the first tick, after which the held position is drawn at the right edge.
    ASSERT_TRUE(spy.wait(kPatienceMs));
    EXPECT_TRUE(limeRows(right()).contains(row(kHigh)));

    scope.setActive(false);
    EXPECT_FALSE(scope.active());
    spy.clear();
    // Ten periods with no sampled signal show that the timer stopped.
    QTest::qWait(kQuietPeriods * scope.samplePeriodMs());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Timer, KeepsSamplingTheHeldValue)
{
    QSignalSpy spy(&scope, &SimScope::sampled);
    scope.setPosition(kSteady);
    scope.setActive(true);
    constexpr int kTicks = 3;
    // More ticks may come before deactivation, so the check below uses the actual count.
    while (spy.count() < kTicks)
        ASSERT_TRUE(spy.wait(kPatienceMs));
    scope.setActive(false);
    // The first tick's segment ends 2·(n−1) columns left of the edge after n ticks, and every
    // later segment is flat on the same row.
    for (int x = right() - 2 * (spy.count() - 1); x <= right(); ++x)
        EXPECT_EQ(limeRows(x), QList<int>{row(kSteady)}) << "column " << x;
}

TEST(SimScope, EmptyWidgetSamplesWithoutDrawing)
{
    SimScope scope;
    // A zero-size widget has no picture to draw into.
    scope.setFixedSize(0, 0);
    QSignalSpy spy(&scope, &SimScope::sampled);
    scope.sample();
    // sampled is still emitted once while the picture stays null.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(scope.picture().isNull());
}

} // namespace
