/*
 * Drives a shown HistoryWindow from outside, the way a user would. The fixture fills a History
 * with two hours of readings around a ten-minute gap and shows it live under a German locale.
 * Tests then find widgets by object name and send keys, clicks, wheel and mouse events. They
 * compare the view's range, its envelope pixels and rendered picture, the statistics text and the
 * exported files. Other tests open recordings written into temporary folders, wait for the
 * window's note to leave its reading state and check the note's wording. One test opens the window
 * through the main window's context menu.
 */
#include "acquisition/readingstream.h"
#include "gui/application.h"
#include "gui/filedialog.h"
#include "gui/historyexport.h"
#include "gui/historyview.h"
#include "gui/historywindow.h"
#include "history/folderrebuild.h"
#include "history/history.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/namedchild.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/reportederrors.h"
#include "tests/support/shownboxes.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Upper bound for waitUntil on texts the window fills in only some time after the call that
// triggers them.
constexpr int kWaitMs = 10000;
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
// 2026-12-16T00:00:00Z
constexpr std::int64_t kDayStartMs = 1'797'379'200'000;
// Two hours of data, with a quiet 10 minutes (a gap) from 00:30 to 00:40.
constexpr std::int64_t kDataMs = 2 * kHour;
// The gap is half open: seconds from kGapFromMs up to, but not including, kGapToMs get no
// readings, 600 seconds in all.
constexpr std::int64_t kGapFromMs = kDayStartMs + 30 * kMinute;
constexpr std::int64_t kGapToMs = kDayStartMs + 40 * kMinute;
// Each second holds one reading of each count, so every second's minimum, maximum and mean are the
// same two frequencies and their midpoint.
constexpr std::uint16_t kLowCount = 40100;  // 49.875 Hz
constexpr std::uint16_t kHighCount = 39950; // 50.063 Hz

// Every second two telegrams, low then high, except in the gap.
std::vector<Reading> twoHours()
{
    std::vector<Reading> readings;
    // 7200 seconds less the 600 of the gap leave 6600 seconds, and so 13200 readings.
    for (std::int64_t t = kDayStartMs; t < kDayStartMs + kDataMs; t += kSecond) {
        if (t >= kGapFromMs && t < kGapToMs)
            continue;
        // The offsets 100 and 600 ms put both readings inside the same second, the low one first.
        readings.push_back(Reading::fromMs(t + 100, kLowCount));
        readings.push_back(Reading::fromMs(t + 600, kHighCount));
    }
    return readings;
}

// An unreadable file gives an empty string, so comparisons against it fail instead of crashing.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The window over a history of two hours with a gap, as "Verlauf…" shows the monitor's.
class HistoryWindowTest : public ::testing::Test
{
protected:
    // The German default locale is set before showLive. Numbers and the strings the tests compare
    // against, such as "49,8" or "Mittel", are then formatted in German. The history is filled
    // before showLive, so the live view opens at its newest data.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        history.add(twoHours());
        window.showLive(history);
        window.resize(1400, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(dir.isValid());
    }
    // The default locale is process-wide, so it is put back to C for the tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Looked up by object name on every call, so every test reaches the same chart widget as the
    // window uses.
    HistoryView &view() { return child<HistoryView>(window, "chart"); }
    // The statistics text is ready once it starts with the nominal-frequency line. On a timeout
    // the failure is recorded and the current text is still returned.
    QString statistics()
    {
        EXPECT_TRUE(waitUntil([&] { return window.statistics().startsWith(u"Nenn"); }, kWaitMs));
        return window.statistics();
    }
    // Keys go to the chart view itself, which handles zoom, pan and the Home and End keys.
    void press(int key) { QTest::keyClick(&view(), static_cast<Qt::Key>(key)); }

    // Members are destroyed in reverse order. The history, declared first, therefore outlives the
    // window that shows it, and the temporary folder goes first.
    History history;
    HistoryWindow window;
    QTemporaryDir dir;
};

TEST_F(HistoryWindowTest, OpensLiveAtTheNewestDataWithTheDefaultSpan)
{
    EXPECT_TRUE(window.isLive());
    EXPECT_TRUE(child<QCheckBox>(window, "live").isChecked());
    // Live with the default one-hour button: the range is the last hour, ending at the end of the
    // last second with data.
    EXPECT_EQ(view().range(), (TimeRange{kDayStartMs + kDataMs - kHour, kDayStartMs + kDataMs}));
    EXPECT_TRUE(child<QAbstractButton>(window, "span1h").isChecked());
    EXPECT_EQ(view().resolution(), Resolution::Second);
}

TEST_F(HistoryWindowTest, KeysZoomPanAndGoToEitherEnd)
{
    const TimeRange start = view().range();
    // With the view at the data's end, zooming in by kZoomStep keeps the end fixed and stays Live.
    press(Qt::Key_Plus);
    // At the end, zooming keeps the end and Live.
    EXPECT_EQ(view().range().toMs, start.toMs);
    EXPECT_NEAR(static_cast<double>(view().range().spanMs()), start.spanMs() * HistoryView::kZoomStep,
                1.0);
    EXPECT_TRUE(window.isLive());
    const TimeRange zoomedIn = view().range();
    press(Qt::Key_Left);
    EXPECT_EQ(view().range(),
              panned(zoomedIn, -static_cast<std::int64_t>(zoomedIn.spanMs() * HistoryView::kPanShare)));
    EXPECT_FALSE(window.isLive());
    EXPECT_FALSE(child<QCheckBox>(window, "live").isChecked());
    press(Qt::Key_Minus);
    EXPECT_GT(view().range().spanMs(), zoomedIn.spanMs());
    // Home puts the start on the first data; End puts the end on the last data and turns Live back
    // on.
    press(Qt::Key_Home);
    EXPECT_EQ(view().range().fromMs, kDayStartMs);
    press(Qt::Key_Right);
    EXPECT_GT(view().range().fromMs, kDayStartMs);
    press(Qt::Key_End);
    EXPECT_EQ(view().range().toMs, kDayStartMs + kDataMs);
    EXPECT_TRUE(window.isLive());
}

TEST_F(HistoryWindowTest, LiveFollowsNewDataOnceTicked)
{
    press(Qt::Key_Left);
    ASSERT_FALSE(window.isLive());
    const TimeRange away = view().range();
    // While Live is off, new data and historyChanged leave the range where it was.
    history.add(Reading::fromMs(kDayStartMs + kDataMs + kMinute, kLowCount));
    window.historyChanged();
    EXPECT_EQ(view().range(), away);
    QTest::mouseClick(&child<QCheckBox>(window, "live"), Qt::LeftButton);
    EXPECT_TRUE(window.isLive());
    // Ticking Live jumps to the new end. The reading at +1 min makes the range end at +1 min + 1
    // s, the end of the second holding it.
    EXPECT_EQ(view().range().toMs, kDayStartMs + kDataMs + kMinute + kSecond);
}

struct SpanRow : NamedRow
{
    // Object name of the span button and the span it should show against two hours of data.
    const char *button;
    std::int64_t expectedSpanMs;
};

class SpanButtons : public HistoryWindowTest, public ::testing::WithParamInterface<SpanRow>
{
};

// A span longer than the data shows as far as the data goes.
TEST_P(SpanButtons, ShowTheSpanEndingAtTheNewestData)
{
    QAbstractButton &button = child<QAbstractButton>(window, GetParam().button);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(view().range().toMs, kDayStartMs + kDataMs);
    EXPECT_EQ(view().range().spanMs(), GetParam().expectedSpanMs);
}

// The six-hour and 90-day buttons both show only the two hours the data covers.
INSTANTIATE_TEST_SUITE_P(HistoryWindow, SpanButtons,
                         ::testing::Values(SpanRow{"TenMinutes", "span10min", 10 * kMinute},
                                           SpanRow{"SixHours", "span6h", kDataMs},
                                           SpanRow{"NinetyDays", "span90d", kDataMs}),
                         rowName);

TEST_F(HistoryWindowTest, TheWheelZoomsAroundThePointerAndDraggingPans)
{
    // Ten-minute span, then one step left, so the view is off the data's end and zooming need not
    // keep the end in place.
    QTest::mouseClick(&child<QAbstractButton>(window, "span10min"), Qt::LeftButton);
    press(Qt::Key_Left); // off the end, so the range can move both ways
    const QRect plot = view().plotRect();
    const QPoint at(plot.left() + plot.width() / 4, plot.center().y());
    const TimeRange before = view().range();
    // The time under the pointer, a quarter of the way across the plot, which the wheel zoom
    // should keep there.
    const std::int64_t under = timeOfX(before, plot.width(), at.x() - plot.left());
    // A positive vertical angle delta of 120, one notch, must zoom in.
    QWheelEvent wheel(at, view().mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view(), &wheel);
    const TimeRange zoomedIn = view().range();
    EXPECT_LT(zoomedIn.spanMs(), before.spanMs());
    EXPECT_NEAR(static_cast<double>(timeOfX(zoomedIn, plot.width(), at.x() - plot.left())),
                static_cast<double>(under), static_cast<double>(kSecond));

    // Dragging 100 px to the right pulls the view earlier. For example, a 500 s span over 1000 px
    // moves 50 s, which is the shiftMs worked out below.
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(&view(), at + QPoint(100, 0));
    QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at + QPoint(100, 0));
    const double shiftMs = 100.0 * zoomedIn.spanMs() / plot.width();
    EXPECT_NEAR(static_cast<double>(zoomedIn.fromMs - view().range().fromMs), shiftMs, 1.0);
}

TEST_F(HistoryWindowTest, HoveringNamesTimeMinMaxAndMeanInTheLocale)
{
    const QRect plot = view().plotRect();
    // Just inside the right edge of the live last hour, so the pointer is over data.
    QTest::mouseMove(&view(), QPoint(plot.right() - 5, plot.center().y()));
    const QString text = child<QLabel>(window, "pointer").text();
    // The minimum is formatted through the locale with three decimals, as the label does. The
    // maximum is written out literally with its comma, and the day appears in German date form.
    EXPECT_TRUE(text.contains(QStringLiteral("min %1 Hz").arg(
        QLocale().toString(frequencyHz(kLowCount), 'f', 3))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("max 50,063 Hz"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Mittel ")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"16.12.2026")) << text.toStdString();
}

// The quiet ten minutes stay empty: no envelope, no mean line drawn across them.
TEST_F(HistoryWindowTest, AGapIsLeftAGap)
{
    // Live off first, so the 20–50 min range stays put, with the gap filling its middle third.
    window.setLive(false);
    view().setRange({kDayStartMs + 20 * kMinute, kDayStartMs + 50 * kMinute});
    const QRect plot = view().plotRect();
    // One EnvelopePixel per plot column; a time's x, truncated to an int, indexes pixels.
    const auto column = [&](std::int64_t timeMs) {
        return static_cast<int>(xOfTime(view().range(), plot.width(), timeMs));
    };
    const std::vector<EnvelopePixel> &pixels = view().pixels();
    // Five minutes into the gap and five minutes before it, both well inside the shown range.
    const int inGap = column(kGapFromMs + 5 * kMinute);
    const int inData = column(kGapFromMs - 5 * kMinute);
    EXPECT_FALSE(pixels[static_cast<std::size_t>(inGap)].hasData);
    EXPECT_TRUE(pixels[static_cast<std::size_t>(inData)].hasData);

    const QImage picture = view().picture();
    // Counts the distinct colours down one plot column, skipping 2 px at the top and bottom edges.
    const auto differentColours = [&](int x) {
        QList<QRgb> seen;
        for (int y = plot.top() + 2; y < plot.bottom() - 2; ++y)
            if (!seen.contains(picture.pixel(plot.left() + x, y)))
                seen << picture.pixel(plot.left() + x, y);
        return seen.size();
    };
    // Background and grid only in the gap; the envelope and mean line beside it as well.
    EXPECT_GT(differentColours(inData), differentColours(inGap));
}

// Another history drawn over the first: its data widens what the chart spans, in time and in
// frequency, and its mean line is drawn in its colour, with no envelope of its own.
TEST_F(HistoryWindowTest, AnOverlaySpansItsDataAndIsDrawnInItsColour)
{
    // The overlay runs from 1 h to 2 h 10 min, past the main data's end, at a frequency above
    // anything in it.
    constexpr std::uint16_t kOverlayCount = 39800; // 50.251 Hz, above the history's data
    History other;
    for (std::int64_t t = kDayStartMs + kHour; t < kDayStartMs + kDataMs + 10 * kMinute;
         t += kSecond)
        other.add(Reading::fromMs(t, kOverlayCount));
    window.setLive(false);
    const QColor colour(210, 90, 0);
    view().setOverlays({{&other, colour, Qt::SolidLine}});
    // Setting overlays widens the data range to the overlay's end. The shown range is set
    // afterwards, so the value range is fitted with the overlay in view.
    EXPECT_EQ(view().dataRange().toMs, kDayStartMs + kDataMs + 10 * kMinute);
    view().setRange({kDayStartMs + kHour, kDayStartMs + 2 * kHour});
    EXPECT_GT(view().valueRange().highHz, frequencyHz(kOverlayCount));
    const QRect plot = view().plotRect();
    const QImage picture = view().picture();
    const double y =
        plot.top() + yOfValue(view().valueRange(), plot.height(), frequencyHz(kOverlayCount));
    // Samples every 10th column and counts it if the exact overlay colour appears within 2 px of
    // the line's y. The bound below lets about two sampled columns miss.
    int coloured = 0;
    for (int x = plot.left() + 5; x < plot.right() - 5; x += 10)
        for (int dy = -2; dy <= 2; ++dy)
            if (picture.pixelColor(x, static_cast<int>(y) + dy) == colour) {
                ++coloured;
                break;
            }
    EXPECT_GT(coloured, (plot.width() - 10) / 10 - 2);
    // Clearing the overlays shrinks the data range back to the history's own end.
    view().setOverlays({});
    EXPECT_EQ(view().dataRange().toMs, kDayStartMs + kDataMs);
}

TEST_F(HistoryWindowTest, StatisticsOfTheShownRangeFollowTheNominalFrequency)
{
    // Six hours show all the data, so the statistics cover the gap and both counts.
    QTest::mouseClick(&child<QAbstractButton>(window, "span6h"), Qt::LeftButton);
    QString text = statistics();
    EXPECT_TRUE(text.contains(QStringLiteral("Minimum: %1 Hz um 16.12.2026")
                                  .arg(QLocale().toString(frequencyHz(kLowCount), 'f', 3))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"Datenlücken: 1, zusammen 10 min 0 s")) << text.toStdString();
    // Every second's mean, 49.969 Hz, lies inside ±50 mHz, and 60 Hz is far off.
    EXPECT_TRUE(text.contains(u"außerhalb ±50 mHz: 0,00 %")) << text.toStdString();

    QComboBox &nominal = child<QComboBox>(window, "nominal");
    // setCurrentIndex on its own does not emit activated in Qt, so the signal the window listens
    // to is emitted by hand.
    nominal.setCurrentIndex(nominal.findData(kNominal60Hz));
    Q_EMIT nominal.activated(nominal.currentIndex());
    EXPECT_DOUBLE_EQ(view().nominalHz(), kNominal60Hz);
    text = statistics();
    EXPECT_TRUE(text.contains(u"Nennfrequenz: 60,000 Hz")) << text.toStdString();
    // Against 60 Hz the band widens to ±200 mHz, and every second lies outside it.
    EXPECT_TRUE(text.contains(u"außerhalb ±200 mHz: 100,00 %")) << text.toStdString();
}

// The meter's rate corrects the grid time deviation while it is given, and says so; the
// frequencies stay as counted.
TEST_F(HistoryWindowTest, TheTimeDeviationIsCorrectedByTheMeterWhileARateIsGiven)
{
    constexpr double kMeterPpm = 20.0;
    const QString before = statistics();
    const auto deviationLine = [](const QString &text) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(u"Netzzeitabweichung"))
                return line;
        return QString();
    };
    // The expected values come from the same per-second series the window summarises, with and
    // without the meter's rate.
    const TimeRange range = view().range();
    const AggregateSeries series = history.aggregates(Resolution::Second, range.fromMs, range.toMs);
    const double plain = rangeStatistics(series).timeDeviationS;
    const double corrected = rangeStatistics(series, kNominal50Hz, kMeterPpm).timeDeviationS;
    // An hour at 20 ppm: 0.07 s, seen at the panel's two decimals.
    ASSERT_GT(corrected - plain, 0.05);
    EXPECT_TRUE(deviationLine(before).startsWith(
        QStringLiteral("Netzzeitabweichung: %1 s").arg(QLocale().toString(plain, 'f', 2))))
        << before.toStdString();

    // The callable reads rate by reference on each refresh, so resetting rate later changes what
    // the window sees.
    std::optional<double> rate = kMeterPpm;
    window.setTimeDeviationCorrection([&rate] { return rate; });
    QString text = statistics();
    EXPECT_EQ(deviationLine(text),
              QStringLiteral("Netzzeitabweichung: %1 s über 1 h 0 min mit Daten, um die Uhr des "
                             "Messgeräts korrigiert (+20,0 ppm)")
                  .arg(QLocale().toString(corrected, 'f', 2)))
        << text.toStdString();
    const auto figuresAbove = [](const QString &all) {
        return all.left(all.indexOf(u"Netzzeitabweichung"));
    };
    // Only the deviation line changes; the frequency figures above it are identical.
    EXPECT_EQ(figuresAbove(text), figuresAbove(before));

    // The host's clock no longer synchronised: the next refresh takes the counts as they are.
    rate.reset();
    // Setting the nominal frequency forces a refresh, which now finds no rate and shows the
    // uncorrected line again.
    window.setNominalHz(kNominal50Hz);
    EXPECT_EQ(deviationLine(statistics()), deviationLine(before));
}

TEST_F(HistoryWindowTest, TheTableExportHoldsTheShownSecondsOrMinutes)
{
    window.setLive(false);
    // Two seconds before the gap and one inside it; a successful save returns no error.
    view().setRange({kGapFromMs - 2 * kSecond, kGapFromMs + kSecond});
    const QString path = dir.filePath(QStringLiteral("verlauf.csv"));
    ASSERT_FALSE(window.saveTable(path).has_value());
    const double mean = (frequencyHz(kLowCount) + frequencyHz(kHighCount)) / 2.0;
    const auto row = [&](std::int64_t atMs) {
        // One row per second: UTC timestamp, minimum, maximum and mean with six decimals, then the
        // count, here 2 readings.
        return QStringLiteral("%1,%2,%3,%4,2\n")
            .arg(QString::fromStdString(utcTimestamp(atMs)))
            .arg(frequencyHz(kLowCount), 0, 'f', 6)
            .arg(frequencyHz(kHighCount), 0, 'f', 6)
            .arg(mean, 0, 'f', 6);
    };
    // The second in the gap has no row.
    EXPECT_EQ(readAll(path), QString::fromLatin1(kHistoryTableHeader) +
                                 row(kGapFromMs - 2 * kSecond) + row(kGapFromMs - kSecond));

    // A range reaching back before the last 24 hours is shown and saved in minutes.
    constexpr std::int64_t kEarlierMs = kDayStartMs - 3 * 24 * kHour;
    // A reading three days earlier, with a range reaching back to it, switches the view to
    // minutes.
    history.add(Reading::fromMs(kEarlierMs, kLowCount));
    window.historyChanged();
    view().setRange({kEarlierMs, kDayStartMs + kDataMs});
    ASSERT_EQ(view().resolution(), Resolution::Minute);
    const QString minutes = dir.filePath(QStringLiteral("minuten.csv"));
    ASSERT_FALSE(window.saveTable(minutes).has_value());
    const QStringList rows = readAll(minutes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The early minute, then 120 minutes less the 10 of the gap, each of 60 seconds of two
    // telegrams.
    ASSERT_EQ(rows.size(), 1 + 1 + 110);
    EXPECT_TRUE(rows[1].endsWith(u",1")) << rows[1].toStdString();
    // A minute of identical seconds has the same minimum, maximum and mean as one second; only the
    // count becomes 120.
    EXPECT_EQ(rows[2] + QLatin1Char('\n'),
              row(kDayStartMs).replace(QStringLiteral(",2\n"), QStringLiteral(",120\n")));
}

TEST_F(HistoryWindowTest, ThePictureIsTheChartAndAFailedSaveSaysWhy)
{
    const QString path = dir.filePath(QStringLiteral("verlauf.png"));
    ASSERT_FALSE(window.savePicture(path).has_value());
    const QImage saved(path);
    // The saved image is the chart at device pixels, its widget size times the pixel ratio.
    EXPECT_EQ(saved.size(), view().size() * view().devicePixelRatio());

    // A file in a missing subfolder cannot be written. The error text comes back and no file is
    // left behind.
    const QString nowhere = dir.filePath(QStringLiteral("fehlt/verlauf.csv"));
    const auto error = window.saveTable(nowhere);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"kann nicht")) << error->toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));

    // Through the button: the box over the window says it, and nothing calls it unhandled.
    ReportedErrors unhandled;
    ShownBoxes shown;
    QStringList asked;
    // The dialog hook answers with the unwritable path and records the caption asked. It is
    // cleared right after the click, so later code gets the real dialog.
    FileDialog::setAnswerForTesting([&](const FileDialog::Question &question) {
        asked << question.caption;
        return nowhere;
    });
    child<QPushButton>(window, "saveTable").click();
    FileDialog::setAnswerForTesting({});
    EXPECT_EQ(asked, QStringList{QStringLiteral("Verlauf speichern")});
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].over.data(), &window);
    EXPECT_EQ(shown.boxes[0].icon, QMessageBox::Warning);
    // The warning box sits over the window and shows the same text saveTable returned;
    // ReportedErrors stays empty.
    EXPECT_EQ(shown.boxes[0].text, *error);
    EXPECT_TRUE(unhandled.texts.isEmpty());
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(HistoryWindowTest, EventsAreMarkedOnTheChart)
{
    window.setLive(false);
    view().setRange({kDayStartMs, kDayStartMs + 20 * kMinute});
    const QRect plot = view().plotRect();
    // A point inside the event's span, 3 px below the plot's top, where the marker is drawn.
    const int x = plot.left() + static_cast<int>(xOfTime(view().range(), plot.width(),
                                                         kDayStartMs + 10 * kMinute + 20 * kSecond));
    const int y = plot.top() + 3;
    const QRgb before = view().picture().pixel(x, y);
    AlarmEvent event;
    event.kind = AlarmEvent::Kind::Ended;
    event.startMs = kDayStartMs + 9 * kMinute;
    event.endMs = kDayStartMs + 11 * kMinute;
    window.setEvents({event});
    EXPECT_NE(view().picture().pixel(x, y), before);
}

// A day files folder as a crash and a day off leave it: 12-14 read, 12-15 missing, 12-16 with
// its last line cut off, and a day file that is no recording.
TEST(HistoryWindowOpen, AFolderWithACutOffLineAndAMissingDayIsShownAndWorded)
{
    // A C default locale here, unlike the fixture; the note's wording is German either way. The
    // folder holds: a day with one row, a missing day, a day with two rows and a cut-off line, and
    // a day file whose header is not a recording's.
    QLocale::setDefault(QLocale::c());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](std::int64_t dayMs, const std::string &text) {
        std::ofstream(dir.filePath(QString::fromStdString(dailyRecordingName(dayMs))).toStdString())
            << text;
    };
    constexpr std::int64_t kDay = 24 * kHour;
    std::string fourteenth(kRecordingHeader);
    fourteenth += recordingRow(kDayStartMs - 2 * kDay + kHour, kLowCount);
    write(kDayStartMs - 2 * kDay, fourteenth);
    std::string sixteenth(kRecordingHeader);
    sixteenth += recordingRow(kDayStartMs + kHour, kHighCount);
    sixteenth += recordingRow(kDayStartMs + kHour + 20, kHighCount);
    sixteenth += "2026-12-16T01:00:00.0";
    write(kDayStartMs, sixteenth);
    write(kDayStartMs - 3 * kDay, "Zeit;Wert\n1;2\n");

    HistoryWindow window;
    // A seven-day span, set before opening, covers every day written here.
    window.setSpan(7 * kDay);
    window.openRecording(dir.path());
    window.show();
    // Right after openRecording the note still reads as reading, so the load finishes only later
    // and is waited for.
    EXPECT_TRUE(window.note().startsWith(u"Lese")) << window.note().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !window.note().startsWith(u"Lese"); }, kWaitMs));
    const QString note = window.note();
    // Three rows: one from the earlier day and two whole rows from the last; the cut-off line is
    // counted apart.
    EXPECT_TRUE(note.contains(u"3 Zeilen aus 2 Datei(en) gelesen.")) << note.toStdString();
    EXPECT_TRUE(note.contains(u"Fehlende Tage: netzfrequenz-2026-12-15.csv.")) << note.toStdString();
    EXPECT_TRUE(note.contains(u"Abgeschnittene letzte Zeile in 1 Datei(en)")) << note.toStdString();
    EXPECT_TRUE(note.contains(u"Übersprungen: netzfrequenz-2026-12-13.csv (keine Aufzeichnung)."))
        << note.toStdString();
    // A recording from files is never live, and its Live box is disabled.
    EXPECT_FALSE(window.isLive());
    EXPECT_FALSE(window.findChild<QCheckBox *>(QStringLiteral("live"))->isEnabled());
    HistoryView &view = *window.findChild<HistoryView *>(QStringLiteral("chart"));
    // kHour % kMinute is 0, so the start is the first row's time. The end is +1 h + 20 ms rounded
    // up to the end of its second, +1 h + 1 s.
    EXPECT_EQ(view.dataRange(), (TimeRange{kDayStartMs - 2 * kDay + kHour - kHour % kMinute,
                                           kDayStartMs + kHour + kSecond}));
}

TEST(HistoryWindowOpen, AFileThatIsNoRecordingIsNamedAndNothingShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fremd.csv"));
    std::ofstream(path.toStdString()) << "hallo\n";
    HistoryWindow window;
    window.openRecording(path);
    ASSERT_TRUE(waitUntil([&] { return !window.note().startsWith(u"Lese"); }, kWaitMs));
    EXPECT_TRUE(window.note().contains(u"Übersprungen: fremd.csv (keine Aufzeichnung)."))
        << window.note().toStdString();
    // Nothing was read, so the statistics keep their empty-history text.
    EXPECT_EQ(window.statistics(), QStringLiteral("Noch keine Daten."));
}

// A pipe opened as a recording is named with its reason, and so is a day file dated after
// tomorrow beside the real days; the window can be closed after either.
TEST(HistoryWindowOpen, APipeAndAFileDatedAfterTomorrowAreNamedWithTheirReasons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Windows' pipes have no name in a folder, so no folder there holds one.
#ifndef _WIN32
    const QString pipe = dir.filePath(QStringLiteral("rohr.csv"));
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    {
        HistoryWindow window;
        window.openRecording(pipe);
        const bool ended = waitUntil([&] { return !window.note().startsWith(u"Lese"); }, kWaitMs);
        // A reader waiting for a writer gets its end of file, so the window can close.
        const int writer = ::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(window.note().contains(
            u"Übersprungen: rohr.csv (keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe)."))
            << window.note().toStdString();
    }
#endif

    // Today's UTC day start, and a day 400 days later, far past tomorrow. Only today's file is
    // read; the later one is named.
    const std::int64_t today = QDateTime::currentMSecsSinceEpoch() / (24 * kHour) * (24 * kHour);
    const std::int64_t later = today + 400 * 24 * kHour;
    for (const std::int64_t dayMs : {today, later})
        std::ofstream(dir.filePath(QString::fromStdString(dailyRecordingName(dayMs))).toStdString())
            << kRecordingHeader << recordingRow(dayMs + kHour, kLowCount);
    HistoryWindow window;
    window.openRecording(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !window.note().startsWith(u"Lese"); }, kWaitMs));
    const QString note = window.note();
    EXPECT_TRUE(note.contains(u"1 Zeilen aus 1 Datei(en) gelesen.")) << note.toStdString();
    EXPECT_TRUE(
        note.contains(QStringLiteral("1 Datei(en) mit einem Datum nach morgen übergangen: %1.")
                          .arg(QString::fromStdString(dailyRecordingName(later)))))
        << note.toStdString();
}

// "Verlauf…" in the main window shows the monitor's history, which the stream feeds.
TEST(HistoryWindowFromTheMenu, ShowsTheStreamsHistory)
{
    FakeInventory inventory;
    WindowUnderTest config(inventory);
    std::vector<Reading> telegrams;
    // 100 telegrams 20 ms apart end at 1980 ms, inside second 1. The data range therefore ends at
    // 2 s.
    for (int i = 0; i < 100; ++i)
        telegrams.push_back(Reading::fromMs(kDayStartMs + 20 * i, kLowCount));
    // Emitting the stream's signal feeds the monitor's history, as received telegrams would.
    Q_EMIT config.monitor().stream().telegramsReceived(telegrams);
    QMenu menu;
    config->fillContextMenu(menu, config.get());
    QAction *entry = nullptr;
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("Verlauf…"))
            entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    HistoryWindow *history = config->findChild<HistoryWindow *>();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(history->isLive());
    EXPECT_EQ(history->view().dataRange(), (TimeRange{kDayStartMs, kDayStartMs + 2 * kSecond}));
    // A second time shows the same window.
    entry->trigger();
    EXPECT_EQ(config->findChildren<HistoryWindow *>().size(), 1);
}

} // namespace
