#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "core/signalnotifier.h"
#include "sim/simulateddevice.h"

namespace {

constexpr int kMaxRate = 1000; // telegrams per second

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
    parser.addOptions({rate, seed});
    parser.process(app);

    bool rateOk = false;
    const int telegramsPerSecond = parser.value(rate).toInt(&rateOk);
    if (!rateOk || telegramsPerSecond < 1 || telegramsPerSecond > kMaxRate)
        return fail(QStringLiteral("--rate wants 1 to %1").arg(kMaxRate));
    bool seedOk = false;
    const quint32 modelSeed = parser.value(seed).toUInt(&seedOk);
    if (!seedOk)
        return fail(QStringLiteral("--seed wants a number"));

    SignalNotifier termination;
    QObject::connect(&termination, &SignalNotifier::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });
    QObject::connect(&termination, &SignalNotifier::hangUp, &app, [] { QCoreApplication::quit(); });
    SimulatedDevice device;
    if (!device.isPresent())
        return fail(QStringLiteral("could not create a pseudo-terminal"));
    device.model() = FrequencyModel(modelSeed);
    device.start(telegramsPerSecond);
    QTextStream(stdout) << device.devicePath() << Qt::endl;
    return app.exec();
}
