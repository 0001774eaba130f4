/*
 * Tests the main configuration window, opened through WindowUnderTest over a FakeInventory whose
 * serial ports can be backed by simulated devices on pseudo-terminals. Some tests push raw bytes
 * straight into the stream the window's monitor reads. Others let a simulated device write
 * telegrams, hang up and come back. Each test then checks the frequency readout, both scope
 * positions, the port and baud lists, whether the port is open, and the status line's text, colour
 * and tooltip. Start-up port choice, picks through the lists' activated signal, rescans and the
 * modal error box for a bad entry are covered too, under a German locale.
 */
#include "acquisition/eventwatch.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "gui/statusline.h"
#include "measurement/frequency.h"
#include "measurement/telegram.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"
#include "sim/simulateddevice.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/qtprinters.h"
#include "tests/support/reportederrors.h"
#include "tests/support/statuscolor.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Generous, for a sanitizer build on a loaded machine.
constexpr int kWaitMs = 5000;
// Long enough for the link to have looked for a vanished port once or twice.
constexpr int kSeveralLooksMs = 3 * CommPortDriver::kReconnectIntervalMs / 2;

// The texts of all items in list order, so a whole combo box can be compared at once.
QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// A window over an inventory whose ports are simulated devices on pseudo-terminals.
class ConfigWindow : public ::testing::Test
{
protected:
    // German so the readout and status texts use a decimal comma. TearDown restores the C locale
    // for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Adds a simulated device and an inventory entry named after the port number, and maps that
    // number to the device's path so opening the port reaches the device. Devices are held by
    // unique_ptr, so the returned reference stays valid as later calls grow the vector.
    SimulatedDevice &addPort(int number, const std::string &description = "USB Serial Port",
                             const std::string &bus = "USB")
    {
        devices.push_back(std::make_unique<SimulatedDevice>());
        SimulatedDevice &device = *devices.back();
        ports().push_back({portName(number), description, bus});
        inventory.paths[number] = device.devicePath().toStdString();
        return device;
    }
    // Dereferences the inventory's port list, so it must not be called after
    // inventory.ports.reset().
    std::vector<PortInfo> &ports() { return *inventory.ports; }
    // Each call builds a new window over the inventory as it stands at that moment, so ports must
    // be added first.
    WindowUnderTest open() { return WindowUnderTest(inventory); }
    // A receive chunk as the link hands it to the stream the window views.
    static void receive(const WindowUnderTest &window, const Bytes &bytes)
    {
        // Copies the bytes into a QByteArray and hands them to the stream as one receive event,
        // without the serial port. Tests check right after the call without waiting.
        window.monitor().stream().receive(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                     static_cast<qsizetype>(bytes.size())));
    }
    static void pick(QComboBox *list, int index)
    {
        // A user's pick, through the list's own signal.
        list->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, the signal the window reacts to for a
        // user's choice.
        Q_EMIT list->activated(index);
    }

    FakeInventory inventory;
    std::vector<std::unique_ptr<SimulatedDevice>> devices;
};

// --- the readout and the charts --------------------------------------------------------------

TEST_F(ConfigWindow, TelegramSetsReadoutThenBothCharts)
{
    auto window = open();
    // A fresh window shows zero and the scope at its default position before any telegram.
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("0,000 Hz"));
    EXPECT_EQ(window->scope->position(), SimScope::kDefaultPosition);
    // One complete telegram moves the readout, both scopes and lastValue together.
    receive(window, {0x41, 0x36, 0x9C, 0x45, 0x0D});
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("50,013 Hz"));
    EXPECT_EQ(window->scope->position(), 59);
    EXPECT_EQ(window->scope2->position(), 59);
    // lastValue is the exact single-precision value, not the three-decimal text.
    EXPECT_EQ(window->lastValue(), 50.01250457763671875f);
}

TEST_F(ConfigWindow, ReadoutUsesTheRegionalDecimalSeparator)
{
    auto window = open();
    // The same telegram twice, once per locale. The readout uses the default locale at each
    // update, so no reopening is needed.
    const Bytes count40040{0x41, 0x68, 0x9C, 0x45, 0x0D, 0x0A};
    receive(window, count40040);
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("49,950 Hz"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    receive(window, count40040);
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("49.950 Hz"));
}

TEST_F(ConfigWindow, CountZeroMovesTheChartsButNotTheReadout)
{
    auto window = open();
    receive(window, {0x41, 0x40, 0x9C, 0x45, 0x0D});
    // A count of zero still moves both scopes and sets lastValue to 0, but the readout keeps the
    // last real frequency.
    receive(window, {0x41, 0x00, 0x00, 0x45, 0x0D});
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("50,000 Hz"));
    EXPECT_EQ(window->scope->position(), -37450);
    EXPECT_EQ(window->scope2->position(), -37450);
    EXPECT_EQ(window->lastValue(), 0.0f);
}

TEST_F(ConfigWindow, ChunkWithoutTelegramChangesNothing)
{
    auto window = open();
    receive(window, {0x41, 0x36, 0x9C, 0x45, 0x0D});
    // This chunk completes no telegram, so readout and scope keep the first one's values.
    receive(window, {0x0D, 0x0A, 0x41, 0x9C, 0x45, 0x0D});
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("50,013 Hz"));
    EXPECT_EQ(window->scope->position(), 59);
}

// The decoder keeps the head between receive events; its cases are in the decoder's table.
TEST_F(ConfigWindow, TelegramSplitAcrossReceiveEventsIsShown)
{
    auto window = open();
    // The first chunk carries only a telegram's head, and the second completes it.
    receive(window, {0x41, 0x0A});
    receive(window, {0x9C, 0x45, 0x0D}); // count 39946
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("50,068 Hz"));
    EXPECT_EQ(window->scope->position(), 101);
    EXPECT_EQ(window->scope2->position(), 101);
}

// An event that runs is named in the status line's tooltip, beside what the link says, and
// only while it lasts.
TEST_F(ConfigWindow, TheStatusLinesTooltipNamesARunningEvent)
{
    addPort(3);
    auto window = open();
    ASSERT_TRUE(window->statuslabel->toolTip().isEmpty());
    // n telegrams for the frequency hz, concatenated into one chunk.
    const auto telegrams = [](double hz, int n) {
        Bytes bytes;
        for (int i = 0; i < n; ++i) {
            const std::vector<std::uint8_t> telegram = encodeTelegram(countFromFrequency(hz), true);
            bytes.insert(bytes.end(), telegram.begin(), telegram.end());
        }
        return bytes;
    };
    // Three seconds below the band in one chunk: the stream dates them back from now.
    receive(window, telegrams(49.7, 150));
    // Exactly one event runs after the low chunk, and the tooltip names it with the band limit and
    // its start.
    ASSERT_EQ(window.monitor().events().running().size(), 1u);
    const QString tip = window->statuslabel->toolTip();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Ereignis läuft – Band: unter 49,800 Hz seit ")))
        << tip.toStdString();
    // Accessibility tools get the same text as the tooltip.
    EXPECT_EQ(window->statuslabel->accessibleDescription(), tip);
    // The status text itself still reports the link, not the event.
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM3 @ 38400"));

    // Five telegrams back in the band end the event, and the tooltip empties again.
    receive(window, telegrams(50.0, 5));
    EXPECT_TRUE(window.monitor().events().running().empty());
    EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
}

// Stations listed by a source the test sets, whenever it likes.
class ListedRemote : public RemoteSource
{
public:
    // Always the one station "keller", however often stationsChanged is emitted.
    QStringList stations() const override { return {QStringLiteral("keller")}; }
    // Only records the choice in the state that stationEntry formats.
    void choose(const QString &station) override { m_state.station = station; }
    RemoteState state() const override { return m_state; }

private:
    RemoteState m_state;
};

// A remote source set after the window was made is followed: its stations come after the local
// ports, and they leave with it.
TEST_F(ConfigWindow, FollowsARemoteSourceSetWhileItIsShown)
{
    addPort(3);
    auto window = open();
    // Whatever text the one local port gets, read from the list itself.
    const QString local = entries(window->portchange).value(0);
    ASSERT_EQ(entries(window->portchange), QStringList{local});

    auto remote = std::make_unique<ListedRemote>();
    ListedRemote &source = *remote;
    // Once the monitor has the source, its station follows the local port in the list.
    window.monitor().setRemote(std::move(remote));
    EXPECT_EQ(entries(window->portchange),
              (QStringList{local, stationEntry(QStringLiteral("keller"), source.state())}));
    // A repeated change signal re-reads the stations without listing them twice.
    Q_EMIT source.stationsChanged();
    EXPECT_EQ(entries(window->portchange).size(), 2);

    // Removing the source removes its entry and leaves the local port open.
    window.monitor().setRemote(nullptr);
    EXPECT_EQ(entries(window->portchange), QStringList{local});
    EXPECT_TRUE(window->comport->IsOpen());
}

// --- start-up --------------------------------------------------------------------------------

TEST_F(ConfigWindow, StartUpPrefersPortThree)
{
    addPort(1, "A");
    addPort(3, "B");
    addPort(12, "C", "ACPI");
    auto window = open();
    // Entries read "COMn (description, bus)". COM3 is chosen even though it is not first.
    EXPECT_EQ(entries(window->portchange),
              (QStringList{"COM1 (A, USB)", "COM3 (B, USB)", "COM12 (C, ACPI)"}));
    EXPECT_EQ(window->portchange->currentIndex(), 1);
    EXPECT_TRUE(window->comport->IsOpen());
    EXPECT_EQ(window->comport->portName(), QString::fromStdString(inventory.paths[3]));
    // Opened at kStartBaudRate, which the baud list shows as 38400, with the status in green.
    EXPECT_EQ(window->comport->baudRateValue(), kStartBaudRate);
    EXPECT_EQ(window->baudratechange->currentText(), QStringLiteral("38400"));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM3 @ 38400"));
    EXPECT_EQ(statusColor(*window), QColor(0, 128, 0));
    EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
}

TEST_F(ConfigWindow, StartUpTakesTheFirstPortWithoutPortThree)
{
    addPort(5);
    addPort(7);
    auto window = open();
    // Without COM3, start-up takes index 0, here COM5.
    EXPECT_EQ(window->portchange->currentIndex(), 0);
    EXPECT_EQ(window->portNumber(), 5);
    EXPECT_EQ(window->comport->portName(), QString::fromStdString(inventory.paths[5]));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM5 @ 38400"));
}

TEST_F(ConfigWindow, EmptyInventoryHidesTheListAndOpensNothing)
{
    auto window = open();
    // Shown so that isVisible reflects the window hiding the list in favour of Label4.
    window->show();
    EXPECT_FALSE(window->portchange->isVisible());
    EXPECT_TRUE(window->Label4->isVisible());
    EXPECT_FALSE(window->comport->IsOpen());
    // No port gives port number 0, while the baud rate is still the start rate.
    EXPECT_EQ(window->portNumber(), 0);
    EXPECT_EQ(window->baudRate(), static_cast<int>(kStartBaudRate));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    EXPECT_EQ(statusColor(*window), QColor(255, 0, 0));
}

TEST_F(ConfigWindow, FailedInventoryKeepsTheLayoutsRows)
{
    // No port list, only an error, so the tooltip carries the system's reason.
    inventory.ports.reset();
    inventory.error = std::make_error_code(std::errc::permission_denied);
    auto window = open();
    EXPECT_TRUE(window->statuslabel->toolTip().startsWith(
        QStringLiteral("Die Liste der seriellen Anschlüsse (/sys/class/tty) kann nicht gelesen "
                       "werden: Keine Berechtigung, ihn zu lesen.")))
        << window->statuslabel->toolTip().toStdString();
    // The list still gets kLastClassicPort items, none selected. With no baud selected, baudRate
    // reads 0.
    EXPECT_EQ(window->portchange->count(), kLastClassicPort);
    EXPECT_EQ(window->portchange->currentIndex(), -1);
    EXPECT_EQ(window->baudratechange->currentIndex(), -1);
    EXPECT_EQ(window->baudRate(), 0);
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
}

TEST_F(ConfigWindow, StartUpStopsAtAnEntryThatIsNoNumber)
{
    // Collects the reported error texts and captions for the checks below.
    ReportedErrors errors;
    // The bad entry is first, so start-up lands on it and stops there: one error captioned with
    // the application title, nothing opened and no baud selected.
    ports().push_back({"CNCA0", "com0com", "COM0COM"});
    addPort(3);
    auto window = open();
    EXPECT_EQ(errors.texts, QStringList{"'A0' ist kein gültiger Integerwert."});
    EXPECT_EQ(errors.captions, QStringList{ReportedErrors::app()->title()});
    EXPECT_EQ(window->portchange->currentIndex(), 0);
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(window->baudratechange->currentIndex(), -1);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    // The window stays usable: a later pick opens the port.
    pick(window->portchange, 1);
    EXPECT_TRUE(window->comport->IsOpen());
}

TEST_F(ConfigWindow, UnopenablePortAtStartUpIsRedWithReason)
{
    ports().push_back({"COM3", "gone", "USB"});
    // A path that does not exist. The port number is still recorded, the status turns red and the
    // tooltip says the device is missing.
    inventory.paths[3] = "/nonexistent/ttyTAVELKORN";
    auto window = open();
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(window->portNumber(), 3);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    EXPECT_TRUE(window->statuslabel->toolTip().contains(QStringLiteral("nicht vorhanden")));
}

// --- picks -----------------------------------------------------------------------------------

TEST_F(ConfigWindow, PickingABaudRateReopensAtThatRate)
{
    addPort(3);
    auto window = open();
    // findText locates 9600 among the baud entries. The pick reopens the same port at that rate.
    pick(window->baudratechange, window->baudratechange->findText(QStringLiteral("9600")));
    EXPECT_TRUE(window->comport->IsOpen());
    EXPECT_EQ(window->comport->baudRateValue(), 9600u);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM3 @ 9600"));
}

TEST_F(ConfigWindow, PickingAPortHeldElsewhereIsRedAndSaysWhy)
{
    addPort(3);
    SimulatedDevice &held = addPort(4);
    // Another QSerialPort holds COM4's device open before the window starts.
    QSerialPort other(held.devicePath());
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    auto window = open();
    pick(window->portchange, 1);
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(window->portNumber(), 4);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    EXPECT_EQ(statusColor(*window), QColor(255, 0, 0));
    // The tooltip explains that another program holds the port.
    EXPECT_TRUE(window->statuslabel->toolTip().contains(QStringLiteral("anderen Programm")));
    // A later baud pick tries that port again.
    other.close();
    // Index 0 of the baud list is 115200. A baud pick retries the port last picked, which now
    // opens.
    pick(window->baudratechange, 0);
    EXPECT_TRUE(window->comport->IsOpen());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM4 @ 115200"));
}

TEST_F(ConfigWindow, PortNumberIsReadInFull)
{
    addPort(3);
    SimulatedDevice &hundred = addPort(100);
    // Ports 3, 100 and 10 in that order. Picking index 1 must give 100, not a shorter prefix such
    // as 10 or 1.
    addPort(10);
    auto window = open();
    pick(window->portchange, 1);
    EXPECT_EQ(window->portNumber(), 100);
    EXPECT_EQ(window->comport->portName(), hundred.devicePath());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM100 @ 38400"));
}

TEST_F(ConfigWindow, PortNumberZeroOpensNothing)
{
    addPort(3);
    // COM0 is listed but treated as no port.
    ports().push_back({"COM0", "odd", "USB"});
    auto window = open();
    ASSERT_TRUE(window->comport->IsOpen());
    // Picking it closes the open COM3 and leaves nothing open.
    pick(window->portchange, 1);
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(window->portNumber(), 0);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    // Nor does a baud pick fall back to the port before.
    pick(window->baudratechange, 0);
    EXPECT_FALSE(window->comport->IsOpen());
}

// The default error box, as a user meets it; afterwards the window still reacts.
TEST_F(ConfigWindow, BadEntryShowsTheErrorBoxAndChangesNothing)
{
    addPort(3);
    ports().push_back({"CNCA0", "com0com", "COM0COM"});
    auto window = open();
    window->show();
    ASSERT_TRUE(window->comport->IsOpen());

    QString boxText, boxCaption;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    int boxes = 0;
    // A zero-interval timer keeps looking for a modal message box, records what it shows and
    // closes it with OK. The box's event loop runs inside keyClick and would otherwise block the
    // test.
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            boxText = box->text();
            boxCaption = box->windowTitle();
            boxIcon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start();
    // A pick by keyboard: the list's own event handling raises the error.
    window->portchange->setFocus();
    // Down moves from COM3 to the bad entry.
    QTest::keyClick(window->portchange, Qt::Key_Down);
    closer.stop();

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(boxText, QStringLiteral("'A0' ist kein gültiger Integerwert."));
    EXPECT_EQ(boxCaption, ReportedErrors::app()->title());
    EXPECT_EQ(boxIcon, QMessageBox::Critical);
    // The list stays on the bad entry, but port number, open port and status still belong to COM3.
    EXPECT_EQ(window->portchange->currentIndex(), 1);
    EXPECT_EQ(window->portNumber(), 3);
    EXPECT_TRUE(window->comport->IsOpen());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM3 @ 38400"));

    // Up returns to COM3; the port is still open and the scope still active.
    QTest::keyClick(window->portchange, Qt::Key_Up);
    EXPECT_EQ(window->portchange->currentIndex(), 0);
    EXPECT_TRUE(window->comport->IsOpen());
    EXPECT_TRUE(window->scope->active());
}

// --- rescan ----------------------------------------------------------------------------------

TEST_F(ConfigWindow, RescanWhileOpenListsTheFreedPortAndShowsClosed)
{
    addPort(3);
    addPort(5);
    auto window = open();
    ASSERT_TRUE(window->comport->IsOpen());
    // Rescan closes the open port first. It then probes kFirstClassicPort to kLastClassicPort and
    // lists what answers by name only, with nothing selected.
    window->Button1->click();
    EXPECT_FALSE(window->comport->IsOpen());
    EXPECT_EQ(entries(window->portchange), (QStringList{"COM3", "COM5"}));
    EXPECT_EQ(window->portchange->currentIndex(), -1);
    EXPECT_TRUE(window->portchange->currentText().isEmpty());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    EXPECT_EQ(statusColor(*window), QColor(255, 0, 0));
    EXPECT_EQ(inventory.probed.front(), kFirstClassicPort);
    EXPECT_EQ(inventory.probed.back(), kLastClassicPort);

    // A second rescan gives the same list.
    window->Button1->click();
    EXPECT_EQ(entries(window->portchange), (QStringList{"COM3", "COM5"}));
    // Probe entries read back like inventory entries.
    pick(window->portchange, 1);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Verbunden mit COM5 @ 38400"));
}

TEST_F(ConfigWindow, RescanShowsOrHidesTheListByWhatItFinds)
{
    auto window = open();
    window->show();
    ASSERT_FALSE(window->portchange->isVisible());
    addPort(3);
    window->Button1->click();
    EXPECT_TRUE(window->portchange->isVisible());
    // With probing failing, the list ends empty and hidden again, with Label4 in its place.
    inventory.probeResult = false;
    window->Button1->click();
    EXPECT_EQ(window->portchange->count(), 0);
    EXPECT_FALSE(window->portchange->isVisible());
    EXPECT_TRUE(window->Label4->isVisible());
}

// --- live data and a vanishing device --------------------------------------------------------

TEST_F(ConfigWindow, TelegramsFromTheDeviceReachTheWindow)
{
    SimulatedDevice &device = addPort(3);
    auto window = open();
    ASSERT_TRUE(window->comport->IsOpen());
    // The device writes a telegram over the pseudo-terminal. It arrives through the event loop,
    // hence the wait.
    device.writeTelegram(39990);
    EXPECT_TRUE(
        waitUntil([&] { return window->freqlbl->text() == QStringLiteral("50,013 Hz"); }, kWaitMs));
    EXPECT_EQ(window->scope->position(), 59);
}

TEST_F(ConfigWindow, VanishedDeviceTurnsRedAndComesBackGreen)
{
    SimulatedDevice &device = addPort(3);
    auto window = open();
    ASSERT_TRUE(window->comport->IsOpen());
    // The device vanishes. The window notices by itself and turns red with a reason in the
    // tooltip.
    device.hangUp();
    EXPECT_TRUE(waitUntil(
        [&] { return window->statuslabel->text() == QStringLiteral("Nicht verbunden..."); },
        kWaitMs));
    EXPECT_EQ(statusColor(*window), QColor(255, 0, 0));
    EXPECT_FALSE(window->statuslabel->toolTip().isEmpty());
    // After comeBack the window reconnects without user action, at the same port and rate.
    device.comeBack();
    EXPECT_TRUE(waitUntil(
        [&] { return window->statuslabel->text() == QStringLiteral("Verbunden mit COM3 @ 38400"); },
        kWaitMs));
    EXPECT_EQ(statusColor(*window), QColor(0, 128, 0));
}

TEST_F(ConfigWindow, APickEndsTheWaitForAVanishedDevice)
{
    SimulatedDevice &device = addPort(3);
    auto window = open();
    device.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !window->comport->IsOpen(); }, kWaitMs));
    // A baud pick while waiting for the device ends the wait. The port stays closed even after the
    // device returns.
    pick(window->baudratechange, 4);
    EXPECT_FALSE(window->comport->IsOpen());
    device.comeBack();
    // One and a half reconnect intervals, enough for the link to have reopened had it still been
    // looking.
    QTest::qWait(kSeveralLooksMs);
    EXPECT_FALSE(window->comport->IsOpen());
}

} // namespace
