#include "core/commandline.h"
#include "core/linktexts.h"
#include "core/signalnotifier.h"
#include "serial/sysfsportinventory.h"
#include "station/portlisting.h"
#include "station/station.h"
#include "station/stationoptions.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

// Where sysfs and the device nodes are; tests point these at a fake tree.
QString rootFromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

void print(const QString &text, std::FILE *out)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
}

} // namespace

int main(int argc, char **argv)
{
    // A reader that goes away, or a file grown past its limit, are failed writes to handle,
    // not reasons to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    const QString sysRoot = rootFromEnvironment("TAVELKORN_SYSFS_ROOT", "/sys");
    const QString devRoot = rootFromEnvironment("TAVELKORN_DEV_ROOT", "/dev");
    const StationCommand command = parseStationCommandLine(argumentsOf(argc, argv), devRoot);
    if (command.exitNow) {
        print(command.message, command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }

    // Qt's own event dispatcher wakes for the polls without glib's bookkeeping (its locks, its
    // prepare/query/check round on every wakeup); a user's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    SysfsPortInventory inventory(sysRoot.toStdString(), devRoot.toStdString());
    if (command.options.listPorts) {
        const QStringList lines = portListing(inventory, devRoot, sysRoot);
        // An empty list would read as no ports.
        if (const std::error_code error = inventory.scanError()) {
            print(inventoryErrorHint(error) + QLatin1Char('\n'), stderr);
            return 1;
        }
        for (const QString &line : lines)
            print(line + QLatin1Char('\n'), stdout);
        return 0;
    }

    Station station(command.options, inventory, sysRoot);
    SignalNotifier signalNotifier;
    QObject::connect(&signalNotifier, &SignalNotifier::terminationRequested, &station,
                     [&station] { station.stop(0); });
    QObject::connect(&signalNotifier, &SignalNotifier::hangUp, &station, &Station::reopenRecording);
    QObject::connect(&station, &Station::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    if (const auto exitCode = station.start())
        return *exitCode;
    return app.exec();
}
