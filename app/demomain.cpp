/*
 * Runs the program's window against a simulated measuring device on a pseudo-terminal instead of a
 * real serial port. It checks the options, starts the device with the chosen seed, scenario and
 * rate, and builds a Monitor over a DemoInventory that lists the device. With --mqtt it also adds
 * a broker's stations and their grid events beside the device. It then shows the window, and can
 * either write yesterday as a recording and open it in the history window or take a screenshot and
 * quit.
 */
#include <QCommandLineParser>
#include <QDateTime>
#include <QIcon>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "acquisition/combinedstationfeed.h"
#include "acquisition/monitor.h"
#include "acquisition/ownstationfeed.h"
#include "acquisition/remotesource.h"
#include "core/commandline.h"
#include "core/config-tavelkorn.h"
#include "core/programinfo.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#if TAVELKORN_HAVE_DBUS
#include "gui/desktopnotifier.h"
#include "gui/eventnotifications.h"
#endif
#include "gui/displaycheck.h"
#include "gui/historywindow.h"
#include "history/timeindex.h"
#include "recording/recorder.h"
#include "sim/demoinventory.h"
#include "sim/simulatedday.h"
#include "sim/simulateddevice.h"
#if TAVELKORN_HAVE_MQTT
#include "core/brokerkeys.h"
#include "core/signalnotifier.h"
#include "publish/brokerstationfeed.h"
#include "publish/remotestations.h"
#include "publish/windowgridevents.h"
#endif

#include <memory>

namespace {

// The charts run this long before --screenshot takes the window, unless --screenshot-delay says
// otherwise.
constexpr int kScreenshotDelaySeconds = 3; // let the charts draw a few strips first
// Capping the delay at an hour keeps delaySeconds * 1000 within an int: at most 3,600,000 ms for
// the single-shot timer.
constexpr int kMaxScreenshotDelaySeconds = 3600;
constexpr int kMaxRate = 1000; // telegrams per second
// The history window's picture: the whole simulated day, once it has been read.
constexpr QSize kHistoryPictureSize{1280, 560};
// Time the history window gets to draw after it reports the recording shown, before it is grabbed.
constexpr int kHistorySettleMs = 500;

// SIGTERM, SIGINT and SIGHUP end the event loop, so the device removes its symlink and Qt
// Serial Port its lock file, even when the demo is ended with `timeout`.
void quitCleanlyOnTermination(QObject *context)
{
    // Given context as its parent, the notifier lives as long as the application object it is
    // handed.
    auto *notifier = new SignalNotifier(context);
    QObject::connect(notifier, &SignalNotifier::terminationRequested, context,
                     [] { QCoreApplication::exit(0); });
    // A hang-up also ends the program with code 0, the same as a termination request.
    QObject::connect(notifier, &SignalNotifier::hangUp, context, [] { QCoreApplication::exit(0); });
}

// Returns 1 so that main can leave with `return fail(...)` after writing the message to stderr.
int fail(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 1;
}

} // namespace

// The program's window over one simulated measuring device on a pseudo-terminal, listed as
// COM3; no real serial device is touched.
int main(int argc, char **argv)
{
    // Leaves before the application object exists when there is no display to open a window on.
    if (reportMissingDisplay(argc, argv))
        return 1;
    TavelkornApplication app(argc, argv, QString::fromLatin1(kProgramFileName));
    quitCleanlyOnTermination(&app);
    app.setWindowIcon(QIcon(QString::fromLatin1(kProgramIconPath)));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tavelkorn with a simulated mains-frequency device."));
    parser.addHelpOption();
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Telegrams per second (default %1).").arg(SimulatedDevice::kDefaultRate),
        QStringLiteral("n"), QString::number(SimulatedDevice::kDefaultRate));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"),
        QStringLiteral("What the device does: %1.")
            .arg(SimulatedDevice::scenarioNames().join(QStringLiteral(", "))),
        QStringLiteral("name"), QStringLiteral("normal"));
    const QCommandLineOption seed(
        QStringLiteral("seed"), QStringLiteral("Seed of the frequency model."), QStringLiteral("n"),
        QString::number(FrequencyModel::kDefaultSeed));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window, then quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption screenshotDelay(
        QStringLiteral("screenshot-delay"),
        QStringLiteral("Seconds the charts run before the picture (default %1).")
            .arg(kScreenshotDelaySeconds),
        QStringLiteral("seconds"), QString::number(kScreenshotDelaySeconds));
    const QCommandLineOption record = recordOption();
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Also list the stations on this broker (mqtt://[user@]host[:port]/prefix)."),
        QStringLiteral("url"));
    const QCommandLineOption show(QStringLiteral("show"),
                                  QStringLiteral("Show this station once the broker lists it."),
                                  QStringLiteral("name"));
    const QCommandLineOption historyDay(
        QStringLiteral("history-day"),
        QStringLiteral("Write yesterday (UTC) as the simulated device would have recorded it and "
                       "show it in the history window; --screenshot then takes that window."));
    parser.addOptions(
        {rate, scenario, seed, screenshot, screenshotDelay, record, mqtt, show, historyDay});
    parser.process(app);

    // toInt fails on text that is not a number; 0 or 1001, for example, are numbers but outside 1
    // to kMaxRate and are refused too.
    bool rateOk = false;
    const int telegramsPerSecond = parser.value(rate).toInt(&rateOk);
    if (!rateOk || telegramsPerSecond < 1 || telegramsPerSecond > kMaxRate)
        return fail(QStringLiteral("--rate wants 1 to %1").arg(kMaxRate));
    // The result is an empty optional for an unknown name, so it is dereferenced below only after
    // this check.
    const auto chosen = SimulatedDevice::scenarioFromName(parser.value(scenario));
    if (!chosen)
        return fail(QStringLiteral("unknown scenario; one of: %1")
                        .arg(SimulatedDevice::scenarioNames().join(QStringLiteral(", "))));
    bool seedOk = false;
    // toUInt refuses a negative number as well as anything that is not a number.
    const quint32 modelSeed = parser.value(seed).toUInt(&seedOk);
    if (!seedOk)
        return fail(QStringLiteral("--seed wants a number"));
    bool delayOk = false;
    // A delay of 0 is allowed: the screenshot timer then fires as soon as the event loop runs.
    const int delaySeconds = parser.value(screenshotDelay).toInt(&delayOk);
    if (!delayOk || delaySeconds < 0 || delaySeconds > kMaxScreenshotDelaySeconds)
        return fail(
            QStringLiteral("--screenshot-delay wants 0 to %1").arg(kMaxScreenshotDelaySeconds));

    // Nothing else is built until the pseudo-terminal exists, since the inventory needs its path
    // and name.
    SimulatedDevice device;
    if (!device.isPresent())
        return fail(QStringLiteral("could not create a pseudo-terminal"));
    // The seeded model goes in before start, so the first telegram the device sends already comes
    // from this seed.
    device.model() = FrequencyModel(modelSeed);
    device.setScenario(*chosen);
    device.start(telegramsPerSecond);

    DemoInventory inventory(device.devicePath(), device.ptyName());
    Monitor monitor(inventory);
    std::unique_ptr<RemoteSource> stations;
    // "Vergleich…" sets the simulated device beside the broker's stations, whose grid events the
    // demo takes as they are published, since it publishes nothing itself.
    OwnStationFeed ownFeed(monitor);
    // The comparison starts with the device alone; with --mqtt the broker's feed is added beside
    // it.
    CombinedStationFeed compared;
    compared.add(ownFeed);
#if TAVELKORN_HAVE_MQTT
    std::unique_ptr<BrokerStationFeed> brokerFeed;
    WindowGridEvents gridEvents(monitor.recorder());
    // Alone, the demo finds its own device's events itself, each one "lokal".
    gridEvents.addFeed(ownFeed);
    // With a broker the demo takes the grid events it publishes, so it finds none of its own then.
    gridEvents.setComputing(!parser.isSet(mqtt));
#endif
    if (parser.isSet(mqtt)) {
#if TAVELKORN_HAVE_MQTT
        QString why;
        const QString password = qEnvironmentVariable(kMqttPasswordVariable);
        // On failure this returns nothing and leaves the reason in why.
        stations = watchStations(parser.value(mqtt), password, QString(), why);
        if (!stations)
            return fail(QStringLiteral("--mqtt: %1").arg(why));
        // The URL was read just now.
        brokerFeed = std::make_unique<BrokerStationFeed>(*parseBrokerUrl(parser.value(mqtt), why),
                                                         password, QString());
        // A broker feed that cannot start ends the program before any window is shown.
        if (!brokerFeed->start(why))
            return fail(QStringLiteral("--mqtt: %1").arg(why));
        compared.add(*brokerFeed);
        gridEvents.setBroker(brokerFeed.get());
#else
        return fail(QStringLiteral("built without MQTT"));
#endif
    }
    // Without --mqtt stations is still empty, so the monitor gets no remote source.
    monitor.setRemote(std::move(stations));
#if TAVELKORN_HAVE_DBUS
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    notifyEvents(monitor.events(), notifier);
#endif
    Tconfig window(monitor);
    window.setStationFeed(&compared);
#if TAVELKORN_HAVE_MQTT
    QObject::connect(&gridEvents, &WindowGridEvents::gridEventFound, &window,
                     [&window](const QString &, const GridEvent &event) {
                         window.showGridEvent(event);
                     });
#endif
    if (parser.isSet(show))
        window.showStationWhenListed(parser.value(show));
    // The recording starts only when --record is given.
    if (parser.isSet(record))
        monitor.recorder().start(parser.value(record));
    // As the real window: after the recording began, so its first state is beside it.
    monitor.hostClock().start();
    window.show();

    // Kept until main returns, so the history window can go on reading the day written into it.
    QTemporaryDir dayFolder;
    if (parser.isSet(historyDay)) {
        // Midnight UTC of today: with now = 2.5 days of ms, floorDiv gives 2 and today is 2 *
        // kDayMs; yesterday then starts at today - kDayMs.
        const std::int64_t today = floorDiv(QDateTime::currentMSecsSinceEpoch(), kDayMs) * kDayMs;
        // An invalid temporary folder gives nullopt without writing, which ends in the same
        // failure as a day that could not be written.
        const auto events = dayFolder.isValid()
                                ? writeSimulatedDay(dayFolder.path(), today - kDayMs, modelSeed)
                                : std::nullopt;
        if (!events)
            return fail(QStringLiteral("could not write the simulated day"));
        HistoryWindow &history = window.openRecording(dayFolder.path());
        history.setEvents(*events);
        history.resize(kHistoryPictureSize);
        history.setSpan(kDayMs);
        if (parser.isSet(screenshot)) {
            const QString file = parser.value(screenshot);
            // The picture waits until the recording is shown, sets the whole day as span once
            // more, then lets the window settle for kHistorySettleMs.
            QObject::connect(&history, &HistoryWindow::recordingShown, &history, [&history, file] {
                history.setSpan(kDayMs);
                QTimer::singleShot(kHistorySettleMs, &history, [&history, file] {
                    const bool saved = history.grab().save(file);
                    if (!saved)
                        QTextStream(stderr) << "could not save " << file << Qt::endl;
                    // Exit code 1 when the picture could not be saved, 0 when it was.
                    QCoreApplication::exit(saved ? 0 : 1);
                });
            });
        }
    } else if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The main window is grabbed after the charts have run for delaySeconds.
        QTimer::singleShot(delaySeconds * 1000, &window, [&window, file] {
            const bool saved = window.grab().save(file);
            if (!saved)
                QTextStream(stderr) << "could not save " << file << Qt::endl;
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    // Without --screenshot the demo runs until the window closes or a termination signal arrives.
    return app.exec();
}
