// The window writing its own device's seconds to a time-series database, set up from its
// configuration file as the program sets it up, against a stand-in for the server on 127.0.0.1
// and a simulated device on a pseudo-terminal as COM3.

#include "core/commandline.h"
#include "core/windowconfig.h"
#include "gui/configfrm.h"
#include "publish/windowdatabase.h"
#include "serial/commportdriver.h"
#include "sim/simulateddevice.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/fakewriteserver.h"
#include "tests/support/qtprinters.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Upper bound, in milliseconds, on each waitUntil below; the server round trips and the spool make
// the waits longer than in the MQTT tests.
constexpr int kWaitMs = 15'000;

TEST(WindowDatabase, WritesItsDevicesSecondsUnderItsNameWhileItsLinkIsOpen)
{
    FakeWriteServer server;
    ASSERT_TRUE(server.listen());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SimulatedDevice device;
    FakeInventory inventory;
    // The inventory lists COM3 alone, and the path keyed 3 sends the window's open of COM3 to the
    // simulated device's pseudo-terminal.
    inventory.ports = std::vector<PortInfo>{{"COM3", "USB Serial Port", "USB"}};
    inventory.paths[3] = device.devicePath().toStdString();

    const QString path = dir.filePath(QStringLiteral("tavelkorn.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The db=netz query given with the tsdb URL shows up again in the write request's path checked
    // below; the spool directory lies inside the temporary directory, so it goes away with it.
    file.write(QStringLiteral("tsdb = %1?db=netz\ntsdb_spool = %2\nstation = stube\n")
                   .arg(server.url(), dir.filePath(QStringLiteral("spool")))
                   .toUtf8());
    file.close();
    QString error;
    const auto config = loadWindowConfig(
        parseCommandLine({QStringLiteral("tavelkorn"), QStringLiteral("--config"), path}), error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();

    MonitorPublisher *database = nullptr;
    // The factory runs while the window is built; the returned shared_ptr<void> is what keeps the
    // publisher alive, and database is only a raw view of it for the checks.
    WindowUnderTest window(inventory, [&](Monitor &monitor) -> std::shared_ptr<void> {
        std::shared_ptr<MonitorPublisher> kept = writeToDatabase(monitor, *config);
        database = kept.get();
        return kept;
    });
    ASSERT_TRUE(database);
    ASSERT_TRUE(window->comport->IsOpen());
    EXPECT_TRUE(database->state().active);

    constexpr int kTelegrams = 40;
    for (int i = 0; i < kTelegrams; ++i) {
        // The counts cycle through 39990..40009; every fifth telegram the loop is run for 100 ms
        // so the telegrams reach the window in several reads.
        ASSERT_TRUE(device.writeTelegram(static_cast<std::uint16_t>(39'990 + i % 20)));
        if (i % 5 == 4)
            runFor(100);
    }
    // Sums the count fields of every tavelkorn_frequency line, e.g. "...,count=17i ..." gives at +
    // 7 as the first digit and the 'i' as its end, so 17 is added; other measurements are skipped.
    const auto written = [&] {
        int telegrams = 0;
        for (const QByteArray &line : server.lines()) {
            if (!line.startsWith("tavelkorn_frequency,"))
                continue;
            EXPECT_TRUE(line.startsWith("tavelkorn_frequency,station=stube mean_hz="))
                << line.toStdString();
            const qsizetype at = line.indexOf(",count=");
            telegrams += line.mid(at + 7, line.indexOf('i', at) - at - 7).toInt();
        }
        return telegrams;
    };
    // The sum must reach exactly 40, so each telegram is counted once over all lines, none lost
    // and none twice.
    EXPECT_TRUE(waitUntil([&] { return written() == kTelegrams; }, kWaitMs)) << written();
    EXPECT_EQ(server.requests().front().path, QByteArray("/write?db=netz&precision=ms"));

    // A closed link writes nothing more: what gathered went to the spool on the way.
    window->comport->Close();
    // After Close the publisher must go inactive on its own.
    EXPECT_TRUE(waitUntil([&] { return !database->state().active; }, kWaitMs));
}

} // namespace
