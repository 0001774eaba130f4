/*
 * Drives the port window against the sysfs inventory over a fake tree whose serial devices are
 * pseudo-terminals, and checks what the rescan button lists and opens. Each test changes the tree,
 * clicks rescan, picks an entry, and then reads the combo box, the opened port's device path, the
 * frequency readout or the status label's tooltip. The fixture sets a German default locale for
 * the readout's decimal comma and resets it to C afterwards. A parameterised suite breaks the tty
 * class folder in two ways and checks that the reason stays shown until a rescan can read the tree
 * again.
 */
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "measurement/telegram.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "serial/sysfsportinventory.h"
#include "tests/support/fakesysfs.h"
#include "tests/support/namedrow.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;

// Collects every item text in list order, so a whole combo box compares against one QStringList.
QStringList entries(const QComboBox &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

bool send(int master, std::uint16_t count)
{
    // Writes one encoded telegram to the pseudo-terminal master, so the window reads it on the
    // other side as if from an adapter. The result is true only if the whole telegram went out in
    // this single write; a short write or -1 gives false.
    const std::vector<std::uint8_t> bytes = encodeTelegram(count, true);
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The window over the Linux inventory itself, on a fake sysfs tree whose ports are
// pseudo-terminals: what the rescan lists is what sysfs holds at the time of the click.
class RescanOverSysfs : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void rescanAndPick(WindowUnderTest &window, int index)
    {
        window->Button1->click();
        window->portchange->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the
        // signal is emitted by hand to make the window open the picked port.
        Q_EMIT window->portchange->activated(index);
    }

    FakeSysfs sysfs;
    // Reads the fake tree's sys and dev roots, so whatever a test adds or unplugs is seen at the
    // next scan.
    SysfsPortInventory inventory{sysfs.sysRoot(), sysfs.devRoot()};
};

TEST_F(RescanOverSysfs, FindsAnAdapterPluggedInAfterStartUpAndReadsIt)
{
    WindowUnderTest window(inventory);
    // No adapter exists at start, so the port list is hidden until a rescan finds one.
    EXPECT_FALSE(window->portchange->isVisibleTo(window.get()));

    sysfs.addUsbSerial("ttyUSB0");
    rescanAndPick(window, 0);
    EXPECT_EQ(entries(*window->portchange), QStringList{QStringLiteral("COM3")});
    ASSERT_TRUE(window->comport->IsOpen());
    // The entry named COM3 opens the device node under the fake dev root.
    EXPECT_EQ(window->comport->portName().toStdString(), (sysfs.devRoot() / "ttyUSB0").string());

    // Waits for the driver's next poll before writing, so the telegram arrives while the port is
    // being read.
    ASSERT_TRUE(waitForNextPoll(*window->comport, kWaitMs));
    ASSERT_TRUE(send(sysfs.masterOf("ttyUSB0"), 40000));
    // The expected readout has the German decimal comma set in SetUp.
    ASSERT_TRUE(
        waitUntil([&] { return window->freqlbl->text() == QStringLiteral("50,000 Hz"); }, kWaitMs));
}

TEST_F(RescanOverSysfs, ListsWhatIsThereNowUnderTheNumbersOfTheRun)
{
    sysfs.addUsbSerial("ttyUSB0");
    WindowUnderTest window(inventory);
    ASSERT_TRUE(window->comport->IsOpen());

    // Pulled out, and a second adapter plugged in: the first keeps COM3 for its return.
    sysfs.unplug("ttyUSB0");
    // The new adapter gets COM4 because COM3 stays with the unplugged one. The list holds only
    // what is present now, so COM3 is missing from it.
    sysfs.addUsbAdapter({.serial = "B"}, {"ttyUSB1"});
    rescanAndPick(window, 0);
    EXPECT_EQ(entries(*window->portchange), QStringList{QStringLiteral("COM4")});
    ASSERT_TRUE(window->comport->IsOpen());
    EXPECT_EQ(window->comport->portName().toStdString(), (sysfs.devRoot() / "ttyUSB1").string());
}

struct BrokenTreeRow : NamedRow
{
    // Puts the fake tree into its broken state before the window is built.
    std::function<void(FakeSysfs &)> breakTree;
    // The start of the tooltip expected while the tree cannot be read.
    const char *hint;
};

class BrokenInventory : public RescanOverSysfs, public ::testing::WithParamInterface<BrokenTreeRow>
{
};

// The list keeps the layout's rows and the tooltip says why; a rescan once the tree reads
// again lists the ports and the reason goes.
TEST_P(BrokenInventory, TheStatusSaysWhyUntilARescanReadsIt)
{
    GetParam().breakTree(sysfs);
    WindowUnderTest window(inventory);
    // With no readable tree, the combo box keeps the fixed count of classic port rows.
    EXPECT_EQ(window->portchange->count(), kLastClassicPort);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Nicht verbunden..."));
    EXPECT_TRUE(window->statuslabel->toolTip().startsWith(QString::fromUtf8(GetParam().hint)))
        << window->statuslabel->toolTip().toStdString();

    window->Button1->click();
    // A rescan while the tree is still broken keeps the same reason.
    EXPECT_TRUE(window->statuslabel->toolTip().startsWith(QString::fromUtf8(GetParam().hint)));

    sysfs.restoreClassTty();
    sysfs.addUsbSerial("ttyUSB0");
    window->Button1->click();
    EXPECT_EQ(entries(*window->portchange), QStringList{QStringLiteral("COM3")});
    // Once the tree reads again, the reason, which named the /sys/class/tty path, is gone from the
    // tooltip.
    EXPECT_FALSE(window->statuslabel->toolTip().contains(u"/sys/class/tty"))
        << window->statuslabel->toolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Window, BrokenInventory,
    ::testing::Values(
        BrokenTreeRow{"NoClassTty", [](FakeSysfs &tree) { tree.removeClassTty(); },
                      "Die Liste der seriellen Anschlüsse (/sys/class/tty) kann nicht gelesen "
                      "werden: Der Ordner fehlt."},
        BrokenTreeRow{"ClassTtyIsAFile", [](FakeSysfs &tree) { tree.replaceClassTtyWithFile(); },
                      "Die Liste der seriellen Anschlüsse (/sys/class/tty) kann nicht gelesen "
                      "werden: Dort liegt kein Ordner."}),
    rowName);

} // namespace
