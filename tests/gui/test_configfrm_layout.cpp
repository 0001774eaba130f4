/*
 * Tests the main window's layout and behaviour, each test building a FakeInventory, then a Monitor
 * over it, then a Tconfig over that Monitor. A parameterized test looks up each control in a table
 * by object name and checks its parent, position, size, font and text. Separate tests cover the
 * fixed window size, colours, list rows, tooltips and accessible names, chart descriptions, the
 * stacking of the port warning, tab order, when the charts start, centring, the readout
 * background, and a saved screenshot. Where texts depend on the locale, German is the default
 * while the window is built and C is restored afterwards.
 */
#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "gui/chartcaptions.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "measurement/telegram.h"
#include "serial/connectiondefaults.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/namedrow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One expected control, looked up by its name field as an object name; the same table row also
// names the generated test case.
struct ControlRow : NamedRow
{
    // Object name the control's direct parent must have, such as "config" for the window itself or
    // "GroupBox1" for a box.
    const char *parent;
    // A zero width is checked against the size hint's width, but a zero height is not checked at
    // all, so Label1's {8, 8, 0, 16} checks a height of 16 and a width from its text.
    QRect geometry; // width or height 0: sized to its text
    // Compared with a label's or button's text, a readout's text or a group box's title; combo
    // boxes and charts carry "" and their text is not checked.
    const char *text;
    // Compared with font().pixelSize(), so the window must set these fonts in pixels.
    int fontPixels;
    bool bold;
};

// As a German user sees it: the readout's separator follows the regional settings.
class Layout : public ::testing::TestWithParam<ControlRow>
{
protected:
    // Set before the test body builds the window, so the readout's initial text in the table is
    // "0,000 Hz" with a comma.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German)); }
    // Restores the C locale so tests outside this fixture start from the usual default.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // gtest makes a new fixture for each row, so each row gets a fresh inventory.
    FakeInventory inventory;
};

TEST_P(Layout, ControlStandsWhereTheLayoutPutsIt)
{
    const ControlRow &row = GetParam();
    Monitor monitor(inventory);
    // Declared after the monitor it takes, so it is destroyed before the monitor.
    Tconfig window(monitor);
    // findChild searches recursively, so controls inside the group boxes are found from the
    // window.
    auto *w = window.findChild<QWidget *>(QLatin1String(row.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(row.parent));
    // pos() is relative to the parent, so GroupBox1's children are given in the box's coordinates.
    EXPECT_EQ(w->pos(), row.geometry.topLeft());
    // For Label2 {8, 24, 0, 0} this takes the else branch: its width must equal its size hint and
    // its height is unchecked.
    if (row.geometry.width() > 0) {
        EXPECT_EQ(w->size(), row.geometry.size());
    } else {
        EXPECT_EQ(w->width(), w->sizeHint().width());
    }
    if (row.geometry.height() > 0) {
        EXPECT_EQ(w->height(), row.geometry.height());
    }
    EXPECT_EQ(w->font().pixelSize(), row.fontPixels);
    EXPECT_EQ(w->font().bold(), row.bold);
    // Controls of none of these four types have only geometry and font checked.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
    } else if (auto *readout = qobject_cast<ReadoutLabel *>(w)) {
        EXPECT_EQ(readout->text(), QString::fromUtf8(row.text));
    } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
        EXPECT_EQ(box->title(), QString::fromUtf8(row.text));
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
    }
}

// Group box titles keep their leading and trailing spaces, and the comparison is exact.
INSTANTIATE_TEST_SUITE_P(
    Window, Layout,
    ::testing::Values(
        ControlRow{"Label1", "config", {8, 8, 0, 16}, "Tavelkorn", 13, true},
        ControlRow{"scope", "config", {368, 40, 425, 209}, "", 11, false},
        ControlRow{"scope2", "config", {8, 256, 785, 177}, "", 11, false},
        ControlRow{
            "GroupBox1", "config", {8, 32, 353, 113}, " Kommunikationseinstellungen ", 11, false},
        ControlRow{"Label2", "GroupBox1", {8, 24, 0, 0}, "Serieller Anschluss:", 11, false},
        ControlRow{"Label3", "GroupBox1", {8, 64, 0, 0}, "Baudrate:", 11, false},
        ControlRow{
            "Label4", "GroupBox1", {8, 44, 0, 0}, "kein serieller Anschluss mehr frei", 11, false},
        ControlRow{"Label5", "GroupBox1", {112, 64, 0, 0}, "Status:", 11, false},
        ControlRow{"statuslabel", "GroupBox1", {112, 83, 233, 13}, "Nicht verbunden...", 11, true},
        ControlRow{"baudratechange", "GroupBox1", {8, 80, 97, 21}, "", 11, false},
        ControlRow{"portchange", "GroupBox1", {8, 40, 337, 21}, "", 11, false},
        ControlRow{"Button1", "GroupBox1", {208, 11, 137, 25}, "COM-Ports neu suchen", 11, false},
        ControlRow{"GroupBox3", "config", {8, 152, 353, 97}, " Netzfrequenz ", 11, false},
        ControlRow{"freqlbl", "GroupBox3", {8, 16, 337, 73}, "0,000 Hz", 64, true}),
    rowName);

// Equal minimum and maximum sizes are what make the 802 by 442 client area fixed.
TEST(Window, FixedClientAreaAndCaption)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavelkorn"));
    EXPECT_EQ(window.minimumSize(), QSize(802, 442));
    EXPECT_EQ(window.maximumSize(), QSize(802, 442));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(Window, ColorsOfTheTextsThatHaveTheirOwn)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    EXPECT_EQ(window.Label4->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(window.statuslabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The readout's alignment is checked here because the layout table carries only geometry, font
    // and text.
    EXPECT_EQ(window.freqlbl->alignment(), Qt::AlignHCenter | Qt::AlignTop);
}

// Ports are reset so the inventory reports none, and the port list keeps the rows it is built
// with: 1 to 16, with no row selected.
TEST(Window, ListsAndTheirRows)
{
    FakeInventory inventory;
    inventory.ports.reset(); // keeps the layout's port rows
    Monitor monitor(inventory);
    Tconfig window(monitor);
    QStringList rates;
    for (int i = 0; i < window.baudratechange->count(); ++i)
        rates << window.baudratechange->itemText(i);
    // Rates are listed fastest first, in this exact order.
    EXPECT_EQ(rates, (QStringList{"115200", "57600", "38400", "19200", "9600"}));
    EXPECT_FALSE(window.baudratechange->isEditable());
    EXPECT_FALSE(window.portchange->isEditable());
    EXPECT_EQ(window.portchange->count(), kLastClassicPort);
    EXPECT_EQ(window.portchange->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(window.portchange->itemText(window.portchange->count() - 1), QStringLiteral("16"));
    EXPECT_EQ(window.portchange->currentIndex(), -1);
    EXPECT_EQ(window.baudratechange->currentIndex(), -1);
}

TEST(Window, ButtonHintAndAccessibleNames)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    EXPECT_EQ(window.Button1->toolTip(),
              QStringLiteral("Falls oben nicht alle verfügbaren COM-Ports angezeigt werden, "
                             "können hier auf eine alternative Weise die COM-Ports erkannt "
                             "werden."));
    // findChildren is recursive, so the parent filter limits the check to controls placed directly
    // in the window or in either box and skips the inner parts of other widgets.
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (w->parentWidget() == &window || w->parentWidget() == window.GroupBox1 ||
            w->parentWidget() == window.GroupBox3) {
            // The streamed object name identifies the failing control.
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
}

// What a screen reader says of the charts follows from their sampling, width and range.
TEST(Window, ChartsDescribeTheTimeAndRangeTheyShow)
{
    // German applies only while the window is built, because the descriptions are fixed then; C is
    // restored before chartSpanText is called with QLocale::c(), which gives "6.5" instead of
    // "6,5".
    QLocale::setDefault(QLocale(QLocale::German));
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(window.scope->accessibleDescription(),
              QStringLiteral("Verlauf der letzten 21 Sekunden, 50 Hz ± 1/15 Hz"));
    EXPECT_EQ(window.scope2->accessibleDescription(),
              QStringLiteral("Verlauf der letzten 6,5 Minuten, 50 Hz ± 1/15 Hz"));
    // A chart twice as wide at the short interval would show twice the time.
    EXPECT_EQ(chartSpanText(window.scope->interval(), 2 * window.scope->width(), QLocale::c()),
              QStringLiteral("43 Sekunden"));
    // The decimal separator is the locale's, as in the readout.
    EXPECT_EQ(chartSpanText(window.scope2->interval(), window.scope2->width(), QLocale::c()),
              QStringLiteral("6.5 Minuten"));
}

// The warning lies under the port list: it is seen exactly when the list is hidden.
TEST(Window, WarningLiesUnderThePortList)
{
    FakeInventory inventory;
    // With one port found, the port list is shown over the warning.
    inventory.ports = std::vector<PortInfo>{{"COM5", "x", "USB"}};
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    // Waits until the window is exposed, so geometry and visibility reflect the shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.portchange->geometry().contains(window.Label4->geometry()));
    const auto siblings = window.GroupBox1->children();
    // Qt paints later siblings on top, so the warning must come first in the box's children for
    // the list to cover it.
    EXPECT_LT(siblings.indexOf(window.Label4), siblings.indexOf(window.portchange))
        << "the port list must be stacked above the warning";
    EXPECT_TRUE(window.portchange->isVisible());
}

TEST(Window, TabOrderAndInitialFocus)
{
    FakeInventory inventory;
    inventory.ports = std::vector<PortInfo>{{"COM5", "x", "USB"}};
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    // Activating the window is needed for focusWidget() to report the initial focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.baudratechange);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.portchange);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A third Tab wraps back to the rate list, so the order is a closed cycle of three controls.
    EXPECT_EQ(QApplication::focusWidget(), window.baudratechange);
}

TEST(Window, ChartsStartWhenShownAndOnlyThen)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    EXPECT_FALSE(window.scope->active());
    EXPECT_FALSE(window.scope2->active());
    window.show();
    // The charts report active only after show().
    EXPECT_TRUE(window.scope->active());
    EXPECT_TRUE(window.scope2->active());
    // The short chart samples at interval 10 and the long one at 100.
    EXPECT_EQ(window.scope->interval(), 10);
    EXPECT_EQ(window.scope2->interval(), 100);
}

TEST(Window, CentredOnThePrimaryScreen)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize outer = window.frameGeometry().size();
    // The frame is centred, and the offset is clamped at 0 when the frame is larger than the
    // screen: for a 1920-pixel-wide screen and an 810-pixel frame, x is 555.
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint(screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
                     screen.y() + std::max(0, (screen.height() - outer.height()) / 2)));
}

// The readout fills its own background; it must not show as a patch inside its box.
TEST(Window, ReadoutBackgroundIsSeamless)
{
    FakeInventory inventory;
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    const QImage shot = window.grab().toImage();
    // Three pixels must match: one inside the readout, one 4 pixels to its left inside the box,
    // and one near the box's bottom edge.
    const QColor label = shot.pixelColor(window.freqlbl->mapTo(&window, QPoint(2, 2)));
    const QRect box = window.GroupBox3->geometry();
    EXPECT_EQ(label, shot.pixelColor(window.freqlbl->mapTo(&window, QPoint(-4, 30))));
    EXPECT_EQ(label, shot.pixelColor(QPoint(box.center().x(), box.bottom() - 4)));
}

// A picture of the window with both charts running, for a person to look at.
TEST(Window, Screenshot)
{
    QLocale::setDefault(QLocale(QLocale::German));
    FakeInventory inventory;
    inventory.ports = std::vector<PortInfo>{{"COM3", "USB Serial Port", "USB"}};
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    const std::vector<std::uint8_t> telegram = encodeTelegram(39990, false);
    // Each of the 60 telegrams is followed by a short-chart sample, and the long chart samples
    // when i is 0, 8 and so on up to 56, which is 8 samples.
    for (int i = 0; i < 60; ++i) {
        monitor.stream().receive(QByteArray(reinterpret_cast<const char *>(telegram.data()),
                                            static_cast<qsizetype>(telegram.size())));
        window.scope->sample();
        if (i % 8 == 0)
            window.scope2->sample();
    }
    const QImage shot = window.grab().toImage();
    // The grab is in device pixels, so the expected size scales with the device pixel ratio.
    EXPECT_EQ(shot.size(), QSize(802, 442) * window.devicePixelRatioF());
    EXPECT_TRUE(shot.save(QStringLiteral(TAVELKORN_SCREENSHOT)));
    // The EXPECT macros do not return early, so the locale is reset even if saving fails.
    QLocale::setDefault(QLocale::c());
}

} // namespace
