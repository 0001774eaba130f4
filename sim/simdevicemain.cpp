/*
 * Parses and range-checks the options, builds a SimulatedDevice on a fresh pseudo-terminal,
 * applies the seed, crystal offset, adapter hold, byte loss and optional truth file, then starts
 * sending and prints the device path on stdout. A bad option ends the program with a message on
 * stderr and exit code 1 before the device is made. Termination and hang-up signals both leave the
 * event loop, and the device's destructor then closes the pty and removes its link.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cmath>

#include "core/signalnotifier.h"
#include "sim/simulateddevice.h"

namespace {

// These are upper limits; each lower bound is checked next to its option below.
constexpr int kMaxRate = 1000; // telegrams per second
constexpr double kMaxCrystalPpm = 1000.0;
constexpr int kMaxAdapterMs = 1000;
constexpr int kMaxLostByteEvery = 1000000;

// Prefixes the program name, writes the message to stderr and returns exit status 1, so main can
// return the result directly.
int fail(const QString &message)
{
    QTextStream(stderr) << "tavelkorn-simdevice: " << message << Qt::endl;
    return 1;
}

} // namespace

// One simulated measuring device on a pseudo-terminal, for a station to read as its serial
// port: prints the device's path, then sends until SIGTERM, SIGINT or SIGHUP, and removes its
// link on the way out.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated mains-frequency device on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Telegrams per second (default %1).")
                                      .arg(SimulatedDevice::kDefaultRate),
                                  QStringLiteral("n"),
                                  QString::number(SimulatedDevice::kDefaultRate));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the frequency model."),
                                  QStringLiteral("n"),
                                  QString::number(FrequencyModel::kDefaultSeed));
    const QCommandLineOption crystal(
        QStringLiteral("crystal-ppm"),
        QStringLiteral("The device's crystal off by this many ppm; a fast one counts more."),
        QStringLiteral("ppm"), QStringLiteral("0"));
    const QCommandLineOption adapter(
        QStringLiteral("adapter-ms"),
        QStringLiteral("An adapter that holds the bytes and releases them every n ms (0: none)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption loseByte(
        QStringLiteral("lose-byte-every"),
        QStringLiteral("One byte of every n-th telegram is lost on the line (0: none)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption truth(
        QStringLiteral("truth-file"),
        QStringLiteral("Writes each telegram's true send time there, wall-clock microseconds, "
                       "one per line."),
        QStringLiteral("path"));
    parser.addOptions({rate, seed, crystal, adapter, loseByte, truth});
    // process() handles --help itself and stops the program on an unknown option, before any of
    // the checks below.
    parser.process(app);

    bool rateOk = false;
    const int telegramsPerSecond = parser.value(rate).toInt(&rateOk);
    if (!rateOk || telegramsPerSecond < 1 || telegramsPerSecond > kMaxRate)
        return fail(QStringLiteral("--rate wants 1 to %1").arg(kMaxRate));
    bool seedOk = false;
    // seedOk is false for any text that is not an unsigned number fitting the 32-bit seed.
    const quint32 modelSeed = parser.value(seed).toUInt(&seedOk);
    if (!seedOk)
        return fail(QStringLiteral("--seed wants a number"));

    bool crystalOk = false;
    const double crystalPpm = parser.value(crystal).toDouble(&crystalOk);
    // The check is written as !(|x| <= limit) so that a NaN, for which every comparison is false,
    // is rejected as well.
    if (!crystalOk || !(std::abs(crystalPpm) <= kMaxCrystalPpm))
        return fail(QStringLiteral("--crystal-ppm wants -%1 to %1").arg(kMaxCrystalPpm));
    bool adapterOk = false;
    const int adapterMs = parser.value(adapter).toInt(&adapterOk);
    if (!adapterOk || adapterMs < 0 || adapterMs > kMaxAdapterMs)
        return fail(QStringLiteral("--adapter-ms wants 0 to %1").arg(kMaxAdapterMs));
    bool loseOk = false;
    const int loseEvery = parser.value(loseByte).toInt(&loseOk);
    if (!loseOk || loseEvery < 0 || loseEvery > kMaxLostByteEvery)
        return fail(QStringLiteral("--lose-byte-every wants 0 to %1").arg(kMaxLostByteEvery));

    SignalNotifier termination;
    QObject::connect(&termination, &SignalNotifier::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });
    QObject::connect(&termination, &SignalNotifier::hangUp, &app, [] { QCoreApplication::quit(); });
    SimulatedDevice device;
    if (!device.isPresent())
        return fail(QStringLiteral("could not create a pseudo-terminal"));
    // The whole model is replaced, so this has to happen before start(), which already advances
    // the model to schedule the first telegram.
    device.model() = FrequencyModel(modelSeed);
    device.setCrystalPpm(crystalPpm);
    device.setAdapterBurstMs(adapterMs);
    device.setLostByteEvery(loseEvery);
    // The truth file is opened only when the option is given; if it cannot be opened, the run ends
    // before any telegram is sent.
    if (parser.isSet(truth) && !device.setTruthFile(parser.value(truth)))
        return fail(QStringLiteral("cannot write the truth file %1").arg(parser.value(truth)));
    device.start(telegramsPerSecond);
    // Qt::endl flushes, so a process reading this output gets the path at once.
    QTextStream(stdout) << device.devicePath() << Qt::endl;
    // Runs until a signal quits the loop, and the return value of exec() becomes the exit code.
    return app.exec();
}
