#include "acquisition/eventwatch.h"
#include "acquisition/monitor.h"
#include "acquisition/ownstationfeed.h"
#include "acquisition/publishing.h"
#include "core/commandline.h"
#include "core/config-tavelkorn.h"
#include "core/programinfo.h"
#include "core/windowconfig.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#if TAVELKORN_HAVE_DBUS
#include "gui/desktopnotifier.h"
#include "gui/eventnotifications.h"
#endif
#include "gui/displaycheck.h"
#include "gui/historywindow.h"
#include "recording/recorder.h"
#include "serial/portinventory.h"
#if TAVELKORN_HAVE_MQTT
#include "publish/windownetwork.h"
#endif
#if TAVELKORN_HAVE_METRICS
#include "publish/windowdatabase.h"
#endif

#include <QIcon>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

void say(const QString &line)
{
    std::fputs(QStringLiteral("tavelkorn: %1\n").arg(line).toLocal8Bit().constData(), stderr);
}

int failWith(const QString &message)
{
    say(message);
    return kUsageError;
}

} // namespace

int main(int argc, char **argv)
{
    // --help, --version and a wrong option answer before any window or port exists.
    const CommandLine options = parseCommandLine(argumentsOf(argc, argv));
    if (options.exitNow) {
        std::fputs(options.message.toLocal8Bit().constData(),
                   options.exitCode == 0 ? stdout : stderr);
        return options.exitCode;
    }
    QString error;
    const auto settings = loadWindowConfig(options, error);
    if (!settings)
        return failWith(error);
    if (reportMissingDisplay(argc, argv))
        return 1;
    TavelkornApplication app(argc, argv);
    app.setWindowIcon(QIcon(QString::fromLatin1(kProgramIconPath)));
    // A recording shown without any device: no inventory, no stream, no port.
    if (!options.openPath.isEmpty()) {
        HistoryWindow history;
        history.openRecording(options.openPath);
        history.show();
        return app.exec();
    }
    const auto inventory = createSystemPortInventory();
    // The readings and the recording live apart from the window, which is one view of them.
    Monitor monitor(*inventory);
    monitor.events().setLevels(settings->alarmLevels);
#if TAVELKORN_HAVE_MQTT
    // Outlives the window: at the end what runs is ended and published, then offline is said.
    std::optional<WindowNetwork> network;
    if (!settings->mqtt.url.isEmpty()) {
        network = joinNetwork(monitor, *settings, error);
        if (!network)
            return failWith(QStringLiteral("mqtt=%1").arg(error));
        if (auto *stations = qobject_cast<RemoteStations *>(monitor.remote()))
            QObject::connect(stations, &RemoteStations::logLine, stations, say);
        if (network->publisher)
            QObject::connect(network->publisher.get(), &MonitorPublisher::logLine,
                             network->publisher.get(), say);
    }
    const Publishing *publishing = network ? network->publisher.get() : nullptr;
#else
    if (!settings->mqtt.url.isEmpty())
        return failWith(QStringLiteral("ohne MQTT gebaut; --mqtt geht hier nicht"));
    const Publishing *publishing = nullptr;
#endif
#if TAVELKORN_HAVE_METRICS
    // Outlives the window as the broker's publisher does: what runs is ended and written first.
    const std::unique_ptr<MonitorPublisher> database = writeToDatabase(monitor, *settings);
    if (database)
        QObject::connect(database.get(), &MonitorPublisher::logLine, database.get(), say);
#else
    if (settings->tsdb.url)
        return failWith(QStringLiteral("ohne Qt Network gebaut; tsdb= geht hier nicht"));
#endif
#if TAVELKORN_HAVE_DBUS
    // Events reach the desktop as notifications, also while the window is minimised.
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    notifyEvents(monitor.events(), notifier);
#endif
    // What "Vergleich…" sets side by side without a broker: the own device alone.
    OwnStationFeed ownFeed(monitor);
    Tconfig config(monitor);
    config.showPublishing(publishing);
    config.setStationFeed(&ownFeed);
#if TAVELKORN_HAVE_MQTT
    if (network && network->stations) {
        config.setStationFeed(&network->stations->feed);
        QObject::connect(&network->stations->gridEvents, &WindowGridEvents::gridEventFound, &config,
                         [&config](const QString &, const GridEvent &event) {
                             config.showGridEvent(event);
                         });
    }
#endif
    if (!settings->show.isEmpty())
        config.showStationWhenListed(settings->show);
    // After the window, so a file that cannot be opened is shown in its error box.
    if (!options.recordPath.isEmpty())
        monitor.recorder().start(options.recordPath);
    // After the recording began, so its first state is beside it.
    monitor.hostClock().start();
    config.show();
    return app.exec();
}
