// Many stations, one broker: 100 publishers (the station's MqttPublisher, each with its own
// libmosquitto thread, all in this one process: 100 station processes and their devices do not
// fit beside the rest on two cores) send their telegrams at the device's rate into a mosquitto
// on 127.0.0.1, and one subscriber to all of them counts what arrives, in order, and how long
// each telegram took from its write to the subscriber. Then what publishing adds to one real
// station's CPU: two tavelkorn-station processes on simulated devices side by side, one
// publishing, one not, with the publishing one's threads apart and each station's wakeups.
// --station-cost-only runs only that second part.

#include "bench/devicechild.h"
#include "bench/handovercost.h"
#include "bench/options.h"
#include "bench/processcost.h"
#include "bench/report.h"
#include "core/brokerurl.h"
#include "core/commandline.h"
#include "publish/mqttpublisher.h"
#include "publish/payloads.h"
#include "serial/commportdriver.h"
#include "tests/support/testbroker.h"
#include "tests/support/waiting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kStations = 100;
constexpr int kConnectWaitMs = 30'000;
constexpr int kDrainWaitMs = 10'000;
constexpr int kWarmUpMs = 3000;
constexpr int kKeepAliveSeconds = 30;
constexpr double kLostTarget = 0;
constexpr double kLatencyP99TargetMs = 100;
constexpr double kAddedCpuTargetPercent = 10;
constexpr double kPercentile = 0.99;
constexpr char kPrefix[] = "bench";
constexpr double kUsPerSecond = 1e6;
constexpr double kPollsPerSecond = 1000.0 / CommPortDriver::kPollingDelayMs;

// Every message of <prefix>/+/telegrams with its arrival time, kept raw on libmosquitto's
// thread so the subscriber acknowledges as fast as the broker sends; read afterwards: per
// station the counts in order, and each telegram's age on arrival.
class AllStations
{
public:
    explicit AllStations(int port)
    {
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(m_client, TestBroker::kUser, TestBroker::kPassword);
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *self, int result) {
            if (result != 0)
                return;
            const QByteArray filter = QByteArray(kPrefix) + "/+/telegrams";
            mosquitto_subscribe(client, nullptr, filter.constData(), 1);
            static_cast<AllStations *>(self)->setConnected();
        });
        mosquitto_message_callback_set(
            m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
                static_cast<AllStations *>(self)->received(message);
            });
        mosquitto_connect_async(m_client, "127.0.0.1", port, kKeepAliveSeconds);
        mosquitto_loop_start(m_client);
    }
    ~AllStations()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    bool connected() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_connected;
    }
    qsizetype messages() const
    {
        const QMutexLocker lock(&m_mutex);
        return static_cast<qsizetype>(m_arrived.size());
    }
    // From now on the ages count: the ones before came while the publishers were starting.
    void startMeasuring()
    {
        const QMutexLocker lock(&m_mutex);
        m_measuredFrom = m_arrived.size();
    }

    struct Tally
    {
        std::uint64_t telegrams = 0;
        std::uint64_t outOfOrder = 0; // a count that does not follow its station's last one
        std::vector<std::int64_t> latenciesMs;

        double percentileMs(double fraction)
        {
            if (latenciesMs.empty())
                return -1;
            const auto at =
                latenciesMs.begin() +
                static_cast<std::ptrdiff_t>(fraction * static_cast<double>(latenciesMs.size() - 1));
            std::nth_element(latenciesMs.begin(), at, latenciesMs.end());
            return static_cast<double>(*at);
        }
    };
    Tally tally() const
    {
        const QMutexLocker lock(&m_mutex);
        Tally tally;
        std::map<QByteArray, int> lastCount;
        for (std::size_t i = 0; i < m_arrived.size(); ++i) {
            const Arrival &arrival = m_arrived[i];
            const auto telegrams = readTelegramsPayload(arrival.payload);
            if (!telegrams)
                continue;
            auto [last, first] = lastCount.try_emplace(arrival.topic, -1);
            for (const Reading &telegram : *telegrams) {
                if (last->second >= 0 &&
                    telegram.count != static_cast<std::uint16_t>(last->second + 1))
                    ++tally.outOfOrder;
                last->second = telegram.count;
                ++tally.telegrams;
                if (i >= m_measuredFrom)
                    tally.latenciesMs.push_back(arrival.atMs - telegram.timeMs());
            }
        }
        return tally;
    }

private:
    struct Arrival
    {
        std::int64_t atMs = 0;
        QByteArray topic;
        QByteArray payload;
    };

    void setConnected()
    {
        const QMutexLocker lock(&m_mutex);
        m_connected = true;
    }
    void received(const mosquitto_message *message)
    {
        Arrival arrival{
            QDateTime::currentMSecsSinceEpoch(), QByteArray(message->topic),
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen)};
        const QMutexLocker lock(&m_mutex);
        m_arrived.push_back(std::move(arrival));
    }

    mosquitto *m_client = nullptr;
    mutable QMutex m_mutex;
    bool m_connected = false;
    std::size_t m_measuredFrom = 0;
    std::vector<Arrival> m_arrived;
};

// A station's device and poll without the serial line: a telegram written every mains period
// at the rate, handed to the publisher at each poll, as the station's stream hands them on.
struct SimulatedPublisher
{
    std::unique_ptr<MqttPublisher> publisher;
    std::vector<Reading> written;
    std::uint16_t nextCount = 0;
};

BrokerUrl brokerUrl(int port)
{
    QString why;
    return *parseBrokerUrl(QStringLiteral("mqtt://%1@127.0.0.1:%2/%3")
                               .arg(QLatin1String(TestBroker::kUser))
                               .arg(port)
                               .arg(QLatin1String(kPrefix)),
                           why);
}

void runEventLoop(QCoreApplication &app, int ms)
{
    QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    app.exec();
}

// Phase one: the many publishers and the one subscriber. False when the run could not be made.
bool measureManyStations(QCoreApplication &app, TestBroker &broker, const BenchOptions &options,
                         Report &report)
{
    AllStations subscriber(broker.port());
    std::vector<SimulatedPublisher> stations(kStations);
    for (int i = 0; i < kStations; ++i) {
        PublishSettings settings;
        settings.broker = brokerUrl(broker.port());
        settings.password = QLatin1String(TestBroker::kPassword);
        settings.station = QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
        settings.discoveryPrefix.clear();
        stations[static_cast<std::size_t>(i)].publisher = std::make_unique<MqttPublisher>(settings);
        if (!stations[static_cast<std::size_t>(i)].publisher->start())
            return false;
    }
    const bool allConnected = waitUntil(
        [&] {
            return subscriber.connected() &&
                   std::all_of(stations.begin(), stations.end(), [](const SimulatedPublisher &s) {
                       return s.publisher->isConnected();
                   });
        },
        kConnectWaitMs);
    if (!allConnected) {
        std::fputs("bench_network: not every client reached the broker\n", stderr);
        return false;
    }
    runEventLoop(app, 300); // the subscription's acknowledgement follows the connection

    std::uint64_t sent = 0;
    qsizetype messagesSent = 0;
    QTimer device;
    device.setTimerType(Qt::PreciseTimer);
    device.setInterval(1000 / options.rate);
    QObject::connect(&device, &QTimer::timeout, &app, [&] {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        for (SimulatedPublisher &station : stations)
            station.written.push_back(Reading::fromMs(now, station.nextCount++));
        sent += stations.size();
    });
    QTimer poll;
    poll.setInterval(CommPortDriver::kPollingDelayMs);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (SimulatedPublisher &station : stations) {
            if (station.written.empty())
                continue;
            station.publisher->publish(station.written);
            station.written.clear();
            ++messagesSent;
        }
    });
    device.start();
    poll.start();
    runEventLoop(app, kWarmUpMs);
    subscriber.startMeasuring();
    const double brokerBefore = cpuSecondsPrecise(broker.processId());
    const double selfBefore = cpuSecondsPrecise(QCoreApplication::applicationPid());
    runEventLoop(app, options.seconds * 1000);
    const double brokerCpu = cpuSecondsPrecise(broker.processId()) - brokerBefore;
    const double selfCpu = cpuSecondsPrecise(QCoreApplication::applicationPid()) - selfBefore;
    device.stop();
    runEventLoop(app, CommPortDriver::kPollingDelayMs * 2); // the last poll takes the rest
    poll.stop();
    (void)waitUntil([&] { return subscriber.messages() >= messagesSent; }, kDrainWaitMs);

    AllStations::Tally tally = subscriber.tally();
    const double received = static_cast<double>(tally.telegrams);
    report.setInfo(QStringLiteral("stations"), kStations);
    report.setInfo(QStringLiteral("stations as"),
                   QStringLiteral("MqttPublisher objects in one process, a thread each"));
    report.add(QStringLiteral("100 publishers in one process: telegrams sent"),
               static_cast<double>(sent), QString());
    report.add(QStringLiteral("100 publishers in one process: telegrams lost"),
               std::max(0.0, static_cast<double>(sent) - received), QString(), kLostTarget);
    report.add(QStringLiteral("100 publishers in one process: telegrams out of order"),
               static_cast<double>(tally.outOfOrder), QString(), kLostTarget);
    report.add(QStringLiteral("device write to subscriber latency p50"), tally.percentileMs(0.5),
               QStringLiteral("ms"));
    report.add(QStringLiteral("device write to subscriber latency p99"),
               tally.percentileMs(kPercentile), QStringLiteral("ms"), kLatencyP99TargetMs);
    report.add(QStringLiteral("broker CPU (mosquitto), 100 stations"),
               100.0 * brokerCpu / options.seconds, QStringLiteral("%"));
    report.add(QStringLiteral("publishers and subscriber CPU (this process)"),
               100.0 * selfCpu / options.seconds, QStringLiteral("%"));
    for (SimulatedPublisher &station : stations)
        station.publisher->stop();
    return true;
}

// What a station process used over a stretch of time.
struct StationCost
{
    double cpu = 0;        // seconds, every thread
    double mainThread = 0; // seconds, the event loop's thread
    long sleeps = 0;

    static StationCost of(qint64 pid)
    {
        return {cpuSecondsPrecise(pid), mainThreadCpuSecondsPrecise(pid), sleepsOf(pid)};
    }
    StationCost operator-(const StationCost &before) const
    {
        return {cpu - before.cpu, mainThread - before.mainThread, sleeps - before.sleeps};
    }
};

// The telegrams the messages of a topic carried.
std::uint64_t telegramsIn(const QList<QByteArray> &payloads)
{
    std::uint64_t telegrams = 0;
    for (const QByteArray &payload : payloads)
        if (const auto read = readTelegramsPayload(payload))
            telegrams += read->size();
    return telegrams;
}

// Phase two: a real station publishing beside one that does not, on devices of their own. A
// subscriber counts what the publishing one delivered, so a station that published nothing
// cannot look cheap.
bool measureStationCost(QCoreApplication &app, TestBroker &broker, const BenchOptions &options,
                        DeviceChild &plainDevice, DeviceChild &publishingDevice, Report &report)
{
    // Before the stations start, so they do not share the machine with it.
    const HandOverCost handOver = measureHandOverCost();
    const QString station = QStringLiteral("cost");
    const QString topicPrefix = QStringLiteral("%1/%2/").arg(QLatin1String(kPrefix), station);
    TestSubscriber subscriber(broker.port(), topicPrefix + QLatin1Char('#'));
    if (!subscriber.waitConnected(kConnectWaitMs)) {
        std::fputs("bench_network: the counting subscriber did not reach the broker\n", stderr);
        return false;
    }
    QTemporaryDir roots;
    // Empty sysfs and /dev trees: the stations see no port of this machine.
    if (!roots.isValid() || !QDir(roots.path()).mkpath(QStringLiteral("sys/class/tty")) ||
        !QDir(roots.path()).mkpath(QStringLiteral("dev")))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVELKORN_SYSFS_ROOT"),
                       roots.filePath(QStringLiteral("sys")));
    environment.insert(QStringLiteral("TAVELKORN_DEV_ROOT"), roots.filePath(QStringLiteral("dev")));
    environment.insert(QStringLiteral("TAVELKORN_MQTT_PASSWORD"),
                       QLatin1String(TestBroker::kPassword));
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    QProcess plain;
    QProcess publishing;
    for (QProcess *process : {&plain, &publishing}) {
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    plain.start(QStringLiteral(TAVELKORN_STATION),
                {QStringLiteral("--port"), plainDevice.devicePath()});
    publishing.start(QStringLiteral(TAVELKORN_STATION),
                     {QStringLiteral("--port"), publishingDevice.devicePath(),
                      QStringLiteral("--mqtt"), brokerUrl(broker.port()).display(),
                      QStringLiteral("--station"), station});
    if (!plain.waitForStarted() || !publishing.waitForStarted())
        return false;
    const QString telegramsTopic = topicPrefix + QStringLiteral("telegrams");
    // The warm-up begins once the station publishes: its start-up and connection are not
    // what publishing costs.
    if (!waitUntil([&] { return !subscriber.payloadsOf(telegramsTopic).isEmpty(); },
                   kConnectWaitMs)) {
        std::fputs("bench_network: the publishing station sent no telegrams\n", stderr);
        stopChild(publishing);
        stopChild(plain);
        return false;
    }
    runEventLoop(app, kWarmUpMs);
    const std::uint64_t deliveredBefore = telegramsIn(subscriber.payloadsOf(telegramsTopic));
    const StationCost plainBefore = StationCost::of(plain.processId());
    const StationCost publishingBefore = StationCost::of(publishing.processId());
    runEventLoop(app, options.seconds * 1000);
    const StationCost plainCost = StationCost::of(plain.processId()) - plainBefore;
    const StationCost publishingCost = StationCost::of(publishing.processId()) - publishingBefore;
    const bool ran = plain.state() == QProcess::Running && publishing.state() == QProcess::Running;
    stopChild(publishing);
    stopChild(plain);
    const std::uint64_t delivered =
        telegramsIn(subscriber.payloadsOf(telegramsTopic)) - deliveredBefore;

    const auto percent = [&](double seconds) {
        return 100.0 * seconds / options.seconds;
    };
    const auto perSecond = [&](long count) {
        return static_cast<double>(count) / options.seconds;
    };
    report.add(QStringLiteral("station CPU, not publishing"), percent(plainCost.cpu),
               QStringLiteral("%"));
    report.add(QStringLiteral("station CPU, publishing to the broker"), percent(publishingCost.cpu),
               QStringLiteral("%"));
    report.add(QStringLiteral("what publishing adds to the station's CPU"),
               plainCost.cpu > 0 ? 100.0 * (publishingCost.cpu - plainCost.cpu) / plainCost.cpu
                                 : -1,
               QStringLiteral("%"), kAddedCpuTargetPercent);
    report.add(QStringLiteral("what publishing adds, in CPU of one core"),
               percent(publishingCost.cpu - plainCost.cpu), QStringLiteral("%"));
    report.add(QStringLiteral("what publishing adds per poll"),
               kUsPerSecond * (publishingCost.cpu - plainCost.cpu) /
                   (options.seconds * kPollsPerSecond),
               QStringLiteral("us"));
    report.add(QStringLiteral("this machine: a wakeup from a poll-long sleep"),
               handOver.idleWakeupUs, QStringLiteral("us"));
    report.add(QStringLiteral("this machine: hand-over to a sleeping thread, writer"),
               handOver.writerUs, QStringLiteral("us"));
    report.add(QStringLiteral("this machine: hand-over to a sleeping thread, woken"),
               handOver.wokenUs, QStringLiteral("us"));
    report.add(QStringLiteral("publishing station: its main thread"),
               percent(publishingCost.mainThread), QStringLiteral("%"));
    report.add(QStringLiteral("publishing station: libmosquitto's thread"),
               percent(publishingCost.cpu - publishingCost.mainThread), QStringLiteral("%"));
    report.add(QStringLiteral("station wakeups, not publishing"), perSecond(plainCost.sleeps),
               QStringLiteral("/s"));
    report.add(QStringLiteral("station wakeups, publishing"), perSecond(publishingCost.sleeps),
               QStringLiteral("/s"));
    report.add(QStringLiteral("telegrams the publishing station delivered, per second"),
               static_cast<double>(delivered) / options.seconds, QStringLiteral("/s"));
    if (!ran)
        std::fputs("bench_network: a station ended during the run\n", stderr);
    if (delivered == 0)
        std::fputs("bench_network: the publishing station delivered nothing while measured\n",
                   stderr);
    return ran && delivered > 0;
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(argumentsOf(argc, argv));
    if (parsed.endsHere()) {
        std::fputs(qPrintable(parsed.exitMessage), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const BenchOptions &options = parsed.options;

    // Forked before Qt or libmosquitto starts a thread.
    DeviceChild plainDevice;
    DeviceChild publishingDevice;
    if (!plainDevice.start(options.rate) || !publishingDevice.start(options.rate)) {
        std::fputs("bench_network: the simulated devices did not start\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_network: mosquitto did not start\n%s\n",
                     qPrintable(broker.log()));
        return 1;
    }
    std::printf("bench_network: %d s per part at %d telegrams/s per station, broker on "
                "127.0.0.1:%d\n",
                options.seconds, options.rate, broker.port());
    std::fflush(stdout);

    Report report;
    report.setInfo(QStringLiteral("seconds"), options.seconds);
    report.setInfo(QStringLiteral("rate"), options.rate);
    const bool many = options.stationCostOnly || measureManyStations(app, broker, options, report);
    const bool cost =
        many && measureStationCost(app, broker, options, plainDevice, publishingDevice, report);
    broker.stop();
    // The later child was forked holding the earlier one's quit pipe: it ends first, or the
    // earlier one never hears its pipe close.
    publishingDevice.stop();
    plainDevice.stop();
    report.print();
    if (!options.jsonPath.isEmpty())
        report.writeJson(options.jsonPath);
    if (!many || !cost)
        return 1;
    return options.strict && !report.allMet() ? 1 : 0;
}
