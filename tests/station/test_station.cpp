#include "history/eventrows.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "measurement/telegram.h"
#include "tests/support/fakesysfs.h"
#include "tests/support/namedrow.h"
#include "tests/support/stationundertest.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10'000;
// The station looks for a missing or vanished port once a second.
constexpr int kPortWaitMs = 6000;
// It tries a file that failed again every 10 s.
constexpr int kRetryWaitMs = 25'000;

QByteArray header()
{
    return QByteArray(kRecordingHeader.data(), static_cast<qsizetype>(kRecordingHeader.size()));
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The count field of each row after the header.
std::vector<int> countsOf(const QByteArray &csv)
{
    std::vector<int> counts;
    const QList<QByteArray> lines = linesOf(csv);
    for (qsizetype i = 1; i < lines.size(); ++i)
        counts.push_back(lines[i].split(',').value(1).toInt());
    return counts;
}

// A row is whole: a time, a count and a frequency with its six decimals, and a line end.
bool everyRowIsWhole(const QByteArray &csv)
{
    if (!csv.startsWith(header()) || !csv.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = linesOf(csv);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        if (fields.size() != 3 || !fields[0].endsWith('Z') || fields[2].indexOf('.') < 0 ||
            fields[2].size() - fields[2].indexOf('.') != 7)
            return false;
    }
    return true;
}

// The station program on a fake sysfs tree whose ports are pseudo-terminals; no real port is
// ever in its reach.
class StationProcess : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void start(const QStringList &arguments) { ASSERT_TRUE(run.start(arguments)); }
    bool logSays(const QString &text, int timeoutMs = kWaitMs)
    {
        return run.logSays(text, timeoutMs);
    }
    bool send(const char *kernelName, int from, int n) { return run.send(kernelName, from, n); }
    // n telegrams of one frequency.
    bool sendHz(const char *kernelName, double hz, int n)
    {
        const int master = sysfs.masterOf(kernelName);
        const std::vector<std::uint8_t> bytes = encodeTelegram(countFromFrequency(hz), true);
        for (int i = 0; i < n; ++i) {
            if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                return false;
            if (i % 5 == 4)
                runFor(20);
        }
        return true;
    }
    bool logMatches(const QString &pattern)
    {
        const QRegularExpression expression(pattern);
        return waitUntil([&] { return expression.match(run.log()).hasMatch(); },
                         kWaitMs);
    }
    bool printed(std::size_t rows, int timeoutMs = kWaitMs)
    {
        return waitUntil([&] { return countsOf(run.out()).size() >= rows; }, timeoutMs);
    }
    void terminate(int signalNumber = SIGTERM) { run.signal(signalNumber); }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    StationUnderTest run;
    FakeSysfs &sysfs = run.sysfs();
    QProcess &station = run.process();
};

std::vector<int> range(int from, int n)
{
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(from + i);
    return values;
}

TEST_F(StationProcess, EveryTelegramIsOneRowInTheFileAndOnStandardOutput)
{
    constexpr int kTelegrams = 120;
    sysfs.addUsbSerial("ttyUSB0");
    start({QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--record"),
           path("r.csv"), QStringLiteral("--print")});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 geöffnet, 38400 Baud"))) << run.err().toStdString();
    ASSERT_TRUE(send("ttyUSB0", 40000, kTelegrams));
    ASSERT_TRUE(printed(kTelegrams));

    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << run.err().toStdString();
    EXPECT_EQ(countsOf(run.out()), range(40000, kTelegrams));
    EXPECT_EQ(contents(path("r.csv")), run.out());
    EXPECT_TRUE(run.log().contains(QStringLiteral("Aufzeichnung beendet")));
}

// A folder found with finished days: yesterday is compressed while the station records today,
// and a day keep_days no longer keeps is removed.
TEST_F(StationProcess, CompressesFinishedDaysAndKeepsTheDaysAskedFor)
{
    sysfs.addUsbSerial("ttyUSB0");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rec")));
    constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const auto name = [](std::int64_t timeMs) {
        return QStringLiteral("rec/%1-%2.csv")
            .arg(QLatin1String(kRecordingFileStem), QString::fromStdString(utcDate(timeMs)));
    };
    const QByteArray yesterday =
        QByteArray(kRecordingHeader.data()) + recordingRow(now - kDay, 40000).c_str();
    for (const std::int64_t day : {now - kDay, now - 5 * kDay}) {
        QFile file(dir.filePath(name(day)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(yesterday);
    }
    start({QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--record"),
           dir.filePath(QStringLiteral("rec")), QStringLiteral("--keep-days"),
           QStringLiteral("3")});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 geöffnet"))) << run.err().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            return QFile::exists(dir.filePath(name(now - kDay) + QStringLiteral(".gz"))) &&
                   !QFile::exists(dir.filePath(name(now - kDay))) &&
                   !QFile::exists(dir.filePath(name(now - 5 * kDay)));
        },
        kWaitMs))
        << QDir(dir.filePath(QStringLiteral("rec")))
               .entryList(QDir::Files)
               .join(u' ')
               .toStdString();
    // Today's file, being recorded, stays plain.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("rec")))
                  .entryList({QStringLiteral("*.csv")}, QDir::Files)
                  .size(),
              1);
    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 0) << run.err().toStdString();
}

// A level from the file that needs no minimum duration: an event at the first reading below,
// logged as it starts and ends, and one still running when the station stops has its end
// unknown; both are rows beside the recording.
TEST_F(StationProcess, LogsEachEventsStartAndEndAndWritesThemBesideTheRecording)
{
    sysfs.addUsbSerial("ttyUSB0");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rec")));
    QFile config(path("station.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("port = COM3\nrecord = " + path("rec").toUtf8() +
                 "\nalarm_Sofort = 49.9 - 0 0.01\n");
    config.close();
    start({QStringLiteral("--config"), config.fileName()});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 geöffnet"))) << run.err().toStdString();

    const QString time = QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
    // As the device reports it, in the log's German form.
    const auto shown = [](double hz) {
        return QString::number(frequencyHz(countFromFrequency(hz)), 'f', 3)
            .replace(QLatin1Char('.'), QLatin1Char(','));
    };
    ASSERT_TRUE(sendHz("ttyUSB0", 49.7, 10));
    ASSERT_TRUE(logMatches(QStringLiteral("Ereignis Sofort: unter 49,900 Hz seit %1 UTC, "
                                          "tiefster Wert %2 Hz\n")
                               .arg(time, shown(49.7))))
        << run.err().toStdString();
    ASSERT_TRUE(sendHz("ttyUSB0", 50.0, 10));
    ASSERT_TRUE(logMatches(QStringLiteral("Ereignis vorbei Sofort: unter 49,900 Hz von %1 bis %1 "
                                          "UTC \\(\\d+,\\d s\\), tiefster Wert %2 Hz um "
                                          "%1 UTC\n")
                               .arg(time, shown(49.7))))
        << run.err().toStdString();
    ASSERT_TRUE(sendHz("ttyUSB0", 49.6, 10));
    ASSERT_TRUE(logSays(QStringLiteral("tiefster Wert %1 Hz\n").arg(shown(49.6))))
        << run.err().toStdString();
    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 0) << run.err().toStdString();
    EXPECT_TRUE(logMatches(QStringLiteral("Ereignis vorbei Sofort: unter 49,900 Hz seit %1 UTC, "
                                          "Ende unbekannt: keine Messwerte nach %1 UTC")
                               .arg(time)))
        << run.err().toStdString();
    // Told before the recording ends.
    EXPECT_LT(run.err().indexOf("Ende unbekannt"), run.err().indexOf("Aufzeichnung beendet"));

    const QList<QByteArray> rows =
        contents(QDir(path("rec")).filePath(QLatin1String(kEventsFileName))).split('\n');
    ASSERT_EQ(rows.size(), 4) << rows.join('\n').toStdString();
    EXPECT_EQ(rows[0] + '\n', QByteArray(kEventsHeader.data(), kEventsHeader.size()));
    const QList<QByteArray> ended = rows[1].split(',');
    const QList<QByteArray> open = rows[2].split(',');
    ASSERT_EQ(ended.size(), 6);
    ASSERT_EQ(open.size(), 6);
    EXPECT_EQ(ended[0], "Sofort");
    EXPECT_FALSE(ended[2].isEmpty());
    EXPECT_EQ(open[2], "") << "the end unknown";
    EXPECT_NEAR(open[4].toDouble(), frequencyHz(countFromFrequency(49.6)), 1e-6);
    EXPECT_TRUE(rows[3].isEmpty());
}

// How soon it ends is measured by the station's bench.
TEST_F(StationProcess, SigtermMidStreamLeavesEveryRowWholeAndEndsWithZero)
{
    sysfs.addUsbSerial("ttyUSB0");
    start({QStringLiteral("--record"), dir.path()});
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    int next = 40000;
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &device, [&] { send("ttyUSB0", next++, 1); });
    device.start(5);
    runFor(700);

    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    device.stop();
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << run.err().toStdString();

    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.csv")});
    ASSERT_EQ(files.size(), 1);
    const QByteArray csv = contents(dir.filePath(files.first()));
    EXPECT_TRUE(everyRowIsWhole(csv)) << csv.right(200).toStdString();
    const std::vector<int> counts = countsOf(csv);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts, range(40000, static_cast<int>(counts.size())));
}

TEST_F(StationProcess, SighupAfterARenameStartsANewFile)
{
    sysfs.addUsbSerial("ttyUSB0");
    start({QStringLiteral("--record"), path("r.csv"), QStringLiteral("--print")});
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    ASSERT_TRUE(send("ttyUSB0", 40000, 5));
    ASSERT_TRUE(printed(5));
    ASSERT_TRUE(QFile::rename(path("r.csv"), path("r.csv.1")));
    terminate(SIGHUP);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("r.csv")); }, kWaitMs));
    ASSERT_TRUE(send("ttyUSB0", 40005, 4));
    ASSERT_TRUE(printed(9));
    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));

    EXPECT_EQ(countsOf(contents(path("r.csv.1"))), range(40000, 5));
    EXPECT_EQ(countsOf(contents(path("r.csv"))), range(40005, 4));
    EXPECT_TRUE(contents(path("r.csv")).startsWith(header()));
}

TEST_F(StationProcess, APortThatAppearsLaterIsOpened)
{
    start({QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--print")});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 ist nicht vorhanden")));
    runFor(3000);
    EXPECT_EQ(station.state(), QProcess::Running);
    sysfs.addUsbSerial("ttyUSB0");
    ASSERT_TRUE(logSays(QStringLiteral("COM3 geöffnet"), kPortWaitMs)) << run.err().toStdString();
    ASSERT_TRUE(send("ttyUSB0", 40000, 3));
    ASSERT_TRUE(printed(3));
    // Said once, not once a second.
    EXPECT_EQ(run.log().count(QStringLiteral("nicht vorhanden")), 1);
}

TEST_F(StationProcess, AnUnpluggedAdapterIsReopenedWhenItComesBack)
{
    const FakeSysfs::UsbAdapter adapter{.serial = "A1"};
    sysfs.addUsbAdapter(adapter, {"ttyUSB0"});
    start({QStringLiteral("--print")});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 geöffnet")));
    ASSERT_TRUE(send("ttyUSB0", 40000, 2));
    ASSERT_TRUE(printed(2));

    sysfs.unplug("ttyUSB0");
    ASSERT_TRUE(logSays(QStringLiteral("Verbindung zu COM3 verloren"), kPortWaitMs));
    // Back under another kernel name; the same adapter keeps COM3.
    sysfs.addUsbAdapter(adapter, {"ttyUSB1"});
    ASSERT_TRUE(logSays(QStringLiteral("COM3 wieder geöffnet"), kPortWaitMs))
        << run.err().toStdString();
    runFor(100);
    ASSERT_TRUE(send("ttyUSB1", 40002, 2));
    ASSERT_TRUE(printed(4));
    EXPECT_EQ(countsOf(run.out()), range(40000, 4));
}

TEST_F(StationProcess, AFullDiskStopsOnlyTheFileWhichResumesLater)
{
    sysfs.addUsbSerial("ttyUSB0");
    start({QStringLiteral("--record"), path("r.csv"), QStringLiteral("--print")});
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    ASSERT_TRUE(send("ttyUSB0", 40000, 3));
    ASSERT_TRUE(printed(3));
    ASSERT_TRUE(waitUntil([&] { return countsOf(contents(path("r.csv"))).size() == 3; }, kWaitMs));
    const QByteArray before = contents(path("r.csv"));

    // No more room in the file, as on a full disk.
    const auto pid = static_cast<pid_t>(station.processId());
    rlimit full{static_cast<rlim_t>(before.size()), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &full, nullptr), 0);
    ASSERT_TRUE(send("ttyUSB0", 40003, 60));
    ASSERT_TRUE(logSays(QStringLiteral("Die Datei ist zu groß geworden.")));
    ASSERT_TRUE(printed(63)) << run.err().toStdString();
    EXPECT_EQ(station.state(), QProcess::Running);

    const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &room, nullptr), 0);
    ASSERT_TRUE(logSays(QStringLiteral("Aufzeichnung fortgesetzt"), kRetryWaitMs));
    ASSERT_TRUE(send("ttyUSB0", 40063, 2));
    ASSERT_TRUE(printed(65));
    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));

    const QByteArray after = contents(path("r.csv"));
    EXPECT_TRUE(after.startsWith(before));
    const std::vector<int> counts = countsOf(after);
    ASSERT_GE(counts.size(), 5u);
    EXPECT_EQ(std::vector<int>(counts.end() - 2, counts.end()), range(40063, 2));
    // What could not be written is counted, and what was written is all there is.
    const QString log = run.log();
    const qsizetype at = log.indexOf(QStringLiteral("Telegramme konnten nicht"));
    ASSERT_GT(at, 0);
    const int unwritten = log.left(at).section(QLatin1Char(' '), -2, -2).toInt();
    EXPECT_EQ(static_cast<int>(counts.size()) + unwritten, 65) << log.toStdString();
}

TEST_F(StationProcess, APipeClosedByItsReaderEndsTheStationQuietly)
{
    sysfs.addUsbSerial("ttyUSB0");
    QProcess pipeline;
    pipeline.setProcessEnvironment(station.processEnvironment());
    pipeline.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("\"$0\" --print | head -3; echo \"status ${PIPESTATUS[0]}\""),
                    StationUnderTest::program()});
    ASSERT_TRUE(pipeline.waitForStarted());
    QTimer device;
    int next = 40000;
    QObject::connect(&device, &QTimer::timeout, &device, [&] { send("ttyUSB0", next++, 1); });
    runFor(500);
    device.start(20);
    ASSERT_TRUE(waitUntil([&] { return pipeline.state() == QProcess::NotRunning; }, kWaitMs));
    device.stop();
    const QList<QByteArray> lines = linesOf(pipeline.readAllStandardOutput());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0] + '\n', header());
    EXPECT_EQ(lines[3], QByteArray("status 0"));
    EXPECT_FALSE(pipeline.readAllStandardError().contains("Standardausgabe"));
}

TEST_F(StationProcess, ListsThePortsAsTheWindowNumbersThem)
{
    sysfs.addPnpUart("ttyS0");
    sysfs.addPnpUart("ttyS1");
    sysfs.setConsoleAttribute("ttyS1", "Y");
    sysfs.addUsbSerial("ttyUSB0");
    sysfs.setLatencyTimer("ttyUSB0", "16");
    const fs::path byId = sysfs.devRoot() / "serial" / "by-id";
    fs::create_directories(byId);
    fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    start({QStringLiteral("--list-ports")});
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 0);
    const QString dev = QString::fromStdString(sysfs.devRoot().string());
    EXPECT_EQ(QString::fromUtf8(run.out()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("COM1 (16550A UART – ttyS0, ACPI)  %1/ttyS0").arg(dev),
                           QStringLiteral("COM3 (FT232R USB UART – ttyUSB0, USB)  %1/ttyUSB0  "
                                          "%1/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"
                                          "  latency_timer 16 ms")
                               .arg(dev)}));
}

// An unreadable inventory is no empty list: the station says why and fails.
TEST_F(StationProcess, ListingPortsOfAnUnreadableTreeSaysWhy)
{
    sysfs.replaceClassTtyWithFile();
    start({QStringLiteral("--list-ports")});
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 1);
    EXPECT_TRUE(run.out().isEmpty());
    EXPECT_EQ(run.log(), QStringLiteral("Die Liste der seriellen Anschlüsse (/sys/class/tty) kann "
                                        "nicht gelesen werden: Dort liegt kein Ordner.\n"));
}

struct ConsoleRow : NamedRow
{
    bool byPath;
};

class ConsolePort : public StationProcess, public ::testing::WithParamInterface<ConsoleRow>
{
};

TEST_P(ConsolePort, IsNeverOpenedEvenWhenNamed)
{
    sysfs.addPnpUart("ttyS0");
    sysfs.setConsoleAttribute("ttyS0", "Y");
    const QString name = GetParam().byPath
                             ? QString::fromStdString((sysfs.devRoot() / "ttyS0").string())
                             : QStringLiteral("ttyS0");
    start({QStringLiteral("--port"), name});
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 2);
    EXPECT_TRUE(run.log().contains(QStringLiteral("Konsole des Systems")))
        << run.err().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Station, ConsolePort,
                         ::testing::Values(ConsoleRow{"ByKernelName", false},
                                           ConsoleRow{"ByPath", true}),
                         rowName);

TEST_F(StationProcess, TheConsoleHasNoNumberToBeOpenedUnder)
{
    sysfs.addPnpUart("ttyS0");
    sysfs.setConsoleAttribute("ttyS0", "Y");
    start({QStringLiteral("--port"), QStringLiteral("COM1")});
    ASSERT_TRUE(logSays(QStringLiteral("COM1 ist nicht vorhanden")));
    runFor(1500);
    const fs::path slave = fs::read_symlink(sysfs.devRoot() / "ttyS0");
    const fs::path fds = fs::path("/proc") / std::to_string(station.processId()) / "fd";
    for (const auto &fd : fs::directory_iterator(fds)) {
        std::error_code error;
        EXPECT_NE(fs::read_symlink(fd.path(), error), slave);
    }
}

struct BadStartRow : NamedRow
{
    QByteArray config;
    QStringList arguments;
    const char *message;
};

class BadStart : public StationProcess, public ::testing::WithParamInterface<BadStartRow>
{
};

// A FIFO or a device named as a file must not hold the start: the wait is bounded, and the
// station is killed at the end if it still runs.
TEST_P(BadStart, ExitsWithTwoAndNamesTheValue)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    const auto withDir = [this](const QString &text) {
        return QString(text).replace(QStringLiteral("DIR"), dir.path());
    };
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    if (!GetParam().config.isNull()) {
        QFile file(path("station.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withDir(QString::fromUtf8(GetParam().config)).toUtf8());
        arguments << QStringLiteral("--config") << file.fileName();
    }
    start(arguments);
    ASSERT_TRUE(station.waitForFinished(kWaitMs)) << "still running";
    EXPECT_EQ(station.exitCode(), 2);
    EXPECT_TRUE(run.log().contains(withDir(QString::fromUtf8(GetParam().message))))
        << run.err().toStdString();
    EXPECT_FALSE(run.log().contains(QStringLiteral("geheim"))) << run.err().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Station, BadStart,
    ::testing::Values(BadStartRow{"Option",
                                  QByteArray(),
                                  {QStringLiteral("--baud"), QStringLiteral("3840")},
                                  "--baud 3840 ist keine der Baudraten"},
                      BadStartRow{"ConfigValue",
                                  "baud = 3840\n",
                                  {},
                                  "station.conf:1: baud=3840 ist keine der Baudraten"},
                      BadStartRow{"AlarmValue",
                                  "port = COM3\nalarm_band = 49.8 50,2 2000 0.01\n",
                                  {},
                                  "station.conf:2: alarm_band=49.8 50,2 2000 0.01 enthält etwas"},
                      // Addresses that would listen on every interface if taken as none.
                      BadStartRow{"MetricsAddressWithFiveParts",
                                  "metrics = 127.0.0.1.1:9464\n",
                                  {},
                                  "station.conf:1: metrics=127.0.0.1.1:9464 ist weder ein Port"},
                      BadStartRow{"MetricsAddressPartTooLarge",
                                  QByteArray(),
                                  {QStringLiteral("--metrics"), QStringLiteral("127.0.0.256:9464")},
                                  "--metrics 127.0.0.256:9464 ist weder ein Port (9464) noch "
                                  "ADRESSE:PORT mit einer numerischen Adresse: „127.0.0.256“ ist "
                                  "keine IPv4-Adresse"},
                      BadStartRow{"MetricsAddressHexWord",
                                  QByteArray(),
                                  {QStringLiteral("--metrics"), QStringLiteral("beef:9464")},
                                  "„beef“ ist keine IPv4-Adresse"},
                      BadStartRow{"PasswordInTheUrl",
                                  QByteArray(),
                                  {QStringLiteral("--mqtt"),
                                   QStringLiteral("mqtt://ops:geheim@127.0.0.1/netz")},
                                  "--mqtt mqtt://ops:***@127.0.0.1/netz enthält ein Passwort"},
                      BadStartRow{"PasswordFileIsTheZeroDevice",
                                  "mqtt = mqtt://127.0.0.1/netz\nmqtt_password_file = /dev/zero\n",
                                  {},
                                  "station.conf:2: mqtt_password_file=/dev/zero ist keine "
                                  "gewöhnliche Datei"},
                      BadStartRow{"PasswordFileIsAFifo",
                                  "mqtt = mqtt://127.0.0.1/netz\nmqtt_password_file = DIR/fifo\n",
                                  {},
                                  "station.conf:2: mqtt_password_file=DIR/fifo ist keine "
                                  "gewöhnliche Datei"},
                      BadStartRow{"ConfigurationIsAFifo",
                                  QByteArray(),
                                  {QStringLiteral("--config"), QStringLiteral("DIR/fifo")},
                                  "DIR/fifo: ist keine gewöhnliche Datei"}),
    rowName);

// What systemd hears, on a socket of the test's own.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::copy(name.begin(), name.end(), address.sun_path);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }

    bool isBound() const { return m_bound; }
    QList<QByteArray> messages()
    {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            m_messages << QByteArray(buffer, got);
        return m_messages;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    QList<QByteArray> m_messages;
};

TEST_F(StationProcess, TellsSystemdItIsReadyHowItStandsAndThatItLives)
{
    NotifySocket systemd(path("notify"));
    ASSERT_TRUE(systemd.isBound());
    QProcessEnvironment environment = station.processEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), path("notify"));
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
    station.setProcessEnvironment(environment);
    sysfs.addUsbSerial("ttyUSB0");
    start({});
    const auto heard = [&](const QByteArray &message) {
        return waitUntil([&] { return systemd.messages().contains(message); }, kWaitMs);
    };
    ASSERT_TRUE(heard("READY=1"));
    ASSERT_TRUE(heard("STATUS=COM3 @ 38400, noch kein Messwert"));
    ASSERT_TRUE(send("ttyUSB0", 40001, 1));
    ASSERT_TRUE(heard("STATUS=COM3 @ 38400, 49,999 Hz"))
        << systemd.messages().join('|').toStdString();
    ASSERT_TRUE(heard("WATCHDOG=1"));
    terminate();
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_TRUE(systemd.messages().contains("STOPPING=1"));
}

// A station that only records maps neither graphics nor network libraries: those come with the
// network module, when a broker or /metrics is asked for.
TEST_F(StationProcess, LoadsNoGuiAndNoNetworkLibraryToRecord)
{
    sysfs.addUsbSerial("ttyUSB0");
    start({QStringLiteral("--record"), dir.path()});
    ASSERT_TRUE(logSays(QStringLiteral("geöffnet")));
    const QByteArray maps = contents(QStringLiteral("/proc/%1/maps").arg(station.processId()));
    ASSERT_TRUE(maps.contains("libQt6Core"));
    for (const char *library :
         {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libGL", "libEGL", "libOpenGL",
          "libmosquitto", "libssl", "libQt6Network", "libQt6HttpServer", "station-network"})
        EXPECT_FALSE(maps.contains(library)) << library;
}

// Without its network module beside it the station says what is missing and does not start.
TEST_F(StationProcess, AMissingNetworkModuleIsSaidAndEndsTheStart)
{
    // A wrapper (the emulator's script) starts the built program where it is, beside its
    // module: only the program itself can be moved away from it.
    QFile program(StationUnderTest::program());
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    if (program.read(2) == "#!")
        GTEST_SKIP() << "the station under test is started by a script";
    // Alone in a folder of the test's own, so the module is looked for below it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString alone = path("bin/tavelkorn-station");
    ASSERT_TRUE(QFile::copy(StationUnderTest::program(), alone));
    sysfs.addUsbSerial("ttyUSB0");
    ASSERT_TRUE(
        run.start(alone, {QStringLiteral("--record"), path("r.csv"), QStringLiteral("--mqtt"),
                          QStringLiteral("mqtt://127.0.0.1/tk")}));
    ASSERT_TRUE(station.waitForFinished(kWaitMs));
    EXPECT_EQ(station.exitCode(), 1);
    EXPECT_TRUE(run.log().contains(QStringLiteral("brauchen das Modul %1/").arg(dir.path())) &&
                run.log().contains(QStringLiteral("das fehlt")))
        << run.err().toStdString();
    EXPECT_FALSE(run.log().contains(QStringLiteral("geöffnet"))) << run.err().toStdString();
}

} // namespace
