#include "core/brokerkeys.h"
#include "core/commandline.h"
#include "core/windowconfig.h"
#include "tests/support/namedrow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

struct ConfigCase : NamedRow
{
    const char *file; // nullptr: no file at the usual place
    QStringList arguments;
    const char *environmentPassword; // nullptr: unset
    bool ok;
    const char *mqttUrl = "";
    const char *password = "";
    const char *station = "HOST-fenster"; // HOST: this machine's name
    const char *errorPart = "";
    const char *show = "";
    bool publish = true;
    const char *discoveryPrefix = "homeassistant";
    double stepThresholdHz = StepDetector::kDefaultThresholdHz;
};

class WindowConfigs : public ::testing::TestWithParam<ConfigCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        QFile secret(home.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("aus-der-datei\nzweite Zeile\n");
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv(kMqttPasswordVariable);
    }

    QTemporaryDir home;
};

TEST_P(WindowConfigs, ComeFromTheFileThenTheCommandLine)
{
    const ConfigCase &row = GetParam();
    if (row.file) {
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("tavelkorn")));
        QFile file(defaultWindowConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromUtf8(row.file)
                       .replace(QStringLiteral("HOME"), home.path())
                       .toUtf8());
    }
    if (row.environmentPassword)
        qputenv(kMqttPasswordVariable, row.environmentPassword);
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("HOME"), home.path());
    const CommandLine options = parseCommandLine(QStringList{QStringLiteral("tavelkorn")} + arguments);
    ASSERT_FALSE(options.exitNow) << options.message.toStdString();
    QString error;
    const auto config = loadWindowConfig(options, error);
    ASSERT_EQ(config.has_value(), row.ok) << error.toStdString();
    if (!config) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.errorPart))) << error.toStdString();
        // Not even a file named by mistake shows a password it holds.
        EXPECT_FALSE(error.contains(QStringLiteral("aus-der-datei"))) << error.toStdString();
        return;
    }
    EXPECT_EQ(config->mqtt.url, QString::fromUtf8(row.mqttUrl));
    EXPECT_EQ(config->mqtt.password, QString::fromUtf8(row.password));
    EXPECT_EQ(config->mqtt.station,
              QString::fromUtf8(row.station)
                  .replace(QStringLiteral("HOST"), QSysInfo::machineHostName()));
    EXPECT_EQ(config->show, QString::fromUtf8(row.show));
    EXPECT_EQ(config->publish, row.publish);
    EXPECT_EQ(config->mqtt.discoveryPrefix, QString::fromUtf8(row.discoveryPrefix));
    EXPECT_DOUBLE_EQ(config->stepThresholdHz, row.stepThresholdHz);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, WindowConfigs,
    ::testing::Values(
        ConfigCase{"NoFileNoOptions", nullptr, {}, nullptr, true},
        ConfigCase{"File",
                   "# der Broker\nmqtt = mqtt://ops@broker/netz\nmqtt_password_file = "
                   "HOME/secret\nstation=keller\n",
                   {},
                   "aus-der-umgebung",
                   true,
                   "mqtt://ops@broker/netz",
                   "aus-der-datei",
                   "keller"},
        ConfigCase{"CommandLineWins",
                   "mqtt = mqtt://broker/netz\nstation = keller\nshow = dach\n",
                   {"--mqtt", "mqtt://other/netz", "--station", "stube", "--show", "keller"},
                   nullptr,
                   true,
                   "mqtt://other/netz",
                   "",
                   "stube",
                   "",
                   "keller"},
        ConfigCase{"ViewOnlyWithoutDiscovery",
                   "mqtt = mqtt://broker/netz\npublish = no\nhomeassistant = off\n",
                   {},
                   nullptr,
                   true,
                   "mqtt://broker/netz",
                   "",
                   "HOST-fenster",
                   "",
                   "",
                   false,
                   ""},
        ConfigCase{"DiscoveryPrefix",
                   "homeassistant = ha\npublish = Ja\n",
                   {},
                   nullptr,
                   true,
                   "",
                   "",
                   "HOST-fenster",
                   "",
                   "",
                   true,
                   "ha"},
        ConfigCase{"StationNoTopicHolds",
                   "mqtt = mqtt://broker/netz\nstation = keller/ost\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "tavelkorn.conf:2: station=keller/ost ist als Stationsname nicht möglich"},
        ConfigCase{"StationOnTheCommandLineNoTopicHolds",
                   nullptr,
                   {"--mqtt", "mqtt://broker/netz", "--station", "a+b"},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "--station a+b ist als Stationsname nicht möglich"},
        ConfigCase{"PublishNeitherYesNorNo",
                   "publish = vielleicht\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "tavelkorn.conf:1: publish=vielleicht ist weder yes noch no"},
        ConfigCase{"DiscoveryPrefixNoTopicHolds",
                   "homeassistant = ha/x\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "homeassistant=ha/x ist weder no noch ein Präfix"},
        ConfigCase{"StepThreshold",
                   "step_mhz = 35.5\n",
                   {},
                   nullptr,
                   true,
                   "",
                   "",
                   "HOST-fenster",
                   "",
                   "",
                   true,
                   "homeassistant",
                   0.0355},
        ConfigCase{"StepThresholdBeyondTheBound",
                   "step_mhz = 0\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "tavelkorn.conf:1: step_mhz=0 ist keine Zahl von 1 bis 1000 (mHz)"},
        ConfigCase{"StepThresholdNoNumber",
                   "step_mhz = viel\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "step_mhz=viel ist keine Zahl von 1 bis 1000 (mHz)"},
        ConfigCase{"PasswordFromTheEnvironment",
                   nullptr,
                   {"--mqtt", "mqtt://ops@broker/netz"},
                   "aus-der-umgebung",
                   true,
                   "mqtt://ops@broker/netz",
                   "aus-der-umgebung"},
        ConfigCase{"NamedFile",
                   nullptr,
                   {"--config", "HOME/secret"},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "keine Zeile der Form"},
        ConfigCase{"NamedFileMissing",
                   nullptr,
                   {"--config", "HOME/nirgends.conf"},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "kann nicht gelesen werden"},
        ConfigCase{"UnknownKey",
                   "port = COM3\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "tavelkorn.conf:1: port ist kein bekannter Schlüssel"},
        ConfigCase{"MissingPasswordFile",
                   "mqtt_password_file = HOME/fehlt\n",
                   {},
                   nullptr,
                   false,
                   "",
                   "",
                   "",
                   "kann nicht gelesen werden"}),
    rowName);

// The window watches for the events the station's keys describe: the levels go on the
// defaults for the nominal frequency, wherever its line stands; a bad one names its line.
TEST(WindowConfigAlarms, LevelsAndNominalFromTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fenster.conf"));
    const auto load = [&](const char *text, QString &error) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const CommandLine options = parseCommandLine(
            {QStringLiteral("tavelkorn"), QStringLiteral("--config"), path});
        return loadWindowConfig(options, error);
    };
    QString error;
    const auto config = load("alarm_band = 59.85 60.15 1000 0.005\nnominal = 60\n", error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    EXPECT_EQ(config->nominalHz, kNominal60Hz);
    std::vector<AlarmLevel> expected = defaultAlarmLevels(kNominal60Hz);
    expected[0] = {"Band", 59.85, 60.15, 1000, 0.005};
    EXPECT_EQ(config->alarmLevels, expected);

    const auto plain = load("mqtt = mqtt://broker/netz\n", error);
    ASSERT_TRUE(plain.has_value()) << error.toStdString();
    EXPECT_EQ(plain->alarmLevels, defaultAlarmLevels());

    EXPECT_FALSE(load("mqtt = mqtt://broker/netz\nalarm_band = 50.2 49.8 0 0\n", error));
    EXPECT_TRUE(error.contains(QStringLiteral("fenster.conf:2: alarm_band=50.2 49.8 0 0")))
        << error.toStdString();
}

struct StartCase : NamedRow
{
    const char *file;       // the --config file's lines; DIR: the test's folder
    const char *configPath; // given by --config instead of the file, when not null
    const char *message;    // what the window says after its name
};

class WindowStart : public ::testing::TestWithParam<StartCase>
{
};

// A FIFO or a device named as a file must not hold the window's start, nor a password it was
// given show: the real program, without a display, so that nothing beyond reading its settings
// can run; the wait is bounded, and the program killed when it runs on.
TEST_P(WindowStart, EndsWithTwoAndTheReasonAtOnce)
{
    constexpr int kExitWaitMs = 10'000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto withDir = [&dir](const char *text) {
        return QString::fromUtf8(text).replace(QStringLiteral("DIR"), dir.path());
    };
    QString config = withDir(GetParam().configPath);
    if (!GetParam().configPath) {
        QFile file(dir.filePath(QStringLiteral("fenster.conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withDir(GetParam().file).toUtf8());
        config = file.fileName();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(TAVELKORN_PROGRAM), {QStringLiteral("--config"), config});
    const bool ended = window.waitForFinished(kExitWaitMs);
    if (!ended) {
        window.kill();
        window.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(window.exitCode(), 2);
    const QString text = QString::fromUtf8(window.readAllStandardError());
    EXPECT_TRUE(text.startsWith(QStringLiteral("tavelkorn: ") + withDir(GetParam().message)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("geheim"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, WindowStart,
    ::testing::Values(
        StartCase{"PasswordFileIsTheZeroDevice",
                  "mqtt = mqtt://127.0.0.1/netz\nmqtt_password_file = /dev/zero\n",
                  nullptr,
                  "DIR/fenster.conf:2: mqtt_password_file=/dev/zero ist keine gewöhnliche Datei"},
        StartCase{"PasswordFileIsAFifo",
                  "mqtt_password_file = DIR/fifo\n",
                  nullptr,
                  "DIR/fenster.conf:1: mqtt_password_file=DIR/fifo ist keine gewöhnliche Datei"},
        StartCase{"ConfigurationIsAFifo", nullptr, "DIR/fifo",
                  "DIR/fifo: ist keine gewöhnliche Datei"},
        StartCase{"PasswordInTheUrl",
                  "mqtt = mqtt://ops:geheim@127.0.0.1/netz\n",
                  nullptr,
                  "DIR/fenster.conf:1: mqtt=mqtt://ops:***@127.0.0.1/netz enthält ein Passwort"}),
    rowName);

} // namespace
