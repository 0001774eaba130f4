#include "station/stationoptions.h"
#include "tests/support/namedrow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr char kDev[] = "/fake/dev";

class StationOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString configFile(const QByteArray &text)
    {
        const QString path = dir.filePath(QStringLiteral("station.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    StationCommand parse(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("tavelkorn-station"));
        return parseStationCommandLine(arguments, QString::fromLatin1(kDev));
    }

    QTemporaryDir dir;
};

TEST_F(StationOptionsTest, DefaultsAreTheWindowsStart)
{
    const StationCommand command = parse({});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.port.number, 3);
    EXPECT_EQ(command.options.port.label, QStringLiteral("COM3"));
    EXPECT_EQ(command.options.baudRate, 38400u);
    EXPECT_TRUE(command.options.recordPath.isEmpty());
    EXPECT_FALSE(command.options.print);
}

struct PortRow : NamedRow
{
    const char *text;
    int number;
    const char *devicePath;
};

class PortForms : public StationOptionsTest, public ::testing::WithParamInterface<PortRow>
{
};

TEST_P(PortForms, NameTheDeviceToOpen)
{
    const StationCommand command =
        parse({QStringLiteral("--port"), QString::fromUtf8(GetParam().text)});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.port.number, GetParam().number);
    EXPECT_EQ(command.options.port.devicePath, QString::fromUtf8(GetParam().devicePath));
}

INSTANTIATE_TEST_SUITE_P(
    Station, PortForms,
    ::testing::Values(PortRow{"ComNumber", "COM7", 7, ""}, PortRow{"LowerCase", "com12", 12, ""},
                      PortRow{"BareNumber", "4", 4, ""},
                      PortRow{"KernelName", "ttyUSB0", 0, "/fake/dev/ttyUSB0"},
                      PortRow{"ByIdLink", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", 0,
                              "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"}),
    rowName);

TEST_F(StationOptionsTest, TheCommandLineWinsOverTheFile)
{
    const QString path = configFile("# the station\n"
                                    "[station]\n"
                                    "port = ttyACM0\n"
                                    "baud=9600\n"
                                    "; recordings\n"
                                    "record = /var/lib/tavelkorn\n"
                                    "print = no\n");
    const StationCommand command =
        parse({QStringLiteral("--config"), path, QStringLiteral("--baud"), QStringLiteral("115200"),
               QStringLiteral("--print")});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.port.devicePath, QStringLiteral("/fake/dev/ttyACM0"));
    EXPECT_EQ(command.options.baudRate, 115200u);
    EXPECT_EQ(command.options.recordPath, QStringLiteral("/var/lib/tavelkorn"));
    EXPECT_TRUE(command.options.print);
}

// The days a folder keeps and the free space it leaves: from the file, the option winning.
TEST_F(StationOptionsTest, KeepDaysAndMinFree)
{
    StationCommand command = parse({});
    EXPECT_EQ(command.options.keepDays, 0);
    EXPECT_EQ(command.options.minFreeMb, 200u);
    const QString path = configFile("keep_days = 30\nmin_free_mb = 0\n");
    command = parse({QStringLiteral("--config"), path});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.keepDays, 30);
    EXPECT_EQ(command.options.minFreeMb, 0u);
    command = parse(
        {QStringLiteral("--config"), path, QStringLiteral("--keep-days"), QStringLiteral("365")});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.keepDays, 365);
}

// The file's name and password file stand; the host name and the environment only fill in.
TEST_F(StationOptionsTest, TheFilesStationAndPasswordAreKept)
{
    QFile secret(dir.filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("aus-der-datei\n");
    secret.close();
    qputenv(kMqttPasswordVariable, "aus-der-umgebung");
    const QString path = configFile("mqtt = mqtt://keller@broker/netz\n"
                                    "station = keller\n"
                                    "mqtt_password_file = " +
                                    secret.fileName().toUtf8() + "\n");
    const StationCommand command = parse({QStringLiteral("--config"), path});
    qunsetenv(kMqttPasswordVariable);
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.mqtt.station, QStringLiteral("keller"));
    EXPECT_EQ(command.options.mqtt.password, QStringLiteral("aus-der-datei"));
}

// The database: its URL from the file or the command line, which wins; its password from the
// file, else the environment; its spool and bound.
TEST_F(StationOptionsTest, TheDatabasesUrlPasswordAndSpool)
{
    QFile secret(dir.filePath(QStringLiteral("tsdb-secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("aus-der-datei\n");
    secret.close();
    qputenv(kTsdbPasswordVariable, "aus-der-umgebung");
    const QString path = configFile("tsdb = http://ops@db.lan:8086?db=netz\n"
                                    "tsdb_spool = /var/spool/netz\n"
                                    "tsdb_spool_mb = 8\n"
                                    "station = keller\n"
                                    "tsdb_password_file = " +
                                    secret.fileName().toUtf8() + "\n");
    StationCommand command = parse({QStringLiteral("--config"), path});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    ASSERT_TRUE(command.options.tsdb.url);
    EXPECT_EQ(command.options.tsdb.url->display(),
              QStringLiteral("http://ops@db.lan:8086?db=netz"));
    EXPECT_EQ(command.options.tsdb.password, QStringLiteral("aus-der-datei"));
    EXPECT_EQ(command.options.tsdb.spool, QStringLiteral("/var/spool/netz"));
    EXPECT_EQ(command.options.tsdb.spoolMb, 8u);
    EXPECT_EQ(command.options.mqtt.station, QStringLiteral("keller"));

    command = parse({QStringLiteral("--tsdb"), QStringLiteral("http://127.0.0.1:8428"),
                     QStringLiteral("--record"), dir.path()});
    qunsetenv(kTsdbPasswordVariable);
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.tsdb.url->writeUrl().toString(),
              QStringLiteral("http://127.0.0.1:8428/write?precision=ms"));
    EXPECT_EQ(command.options.tsdb.password, QStringLiteral("aus-der-umgebung"));
    EXPECT_EQ(command.options.tsdb.spoolMb, TsdbKeys::kDefaultSpoolMb);
    EXPECT_FALSE(parse({}).options.tsdb.url);
}

// The help names every key a file may hold, the alarm levels' too.
TEST_F(StationOptionsTest, HelpNamesTheFilesKeys)
{
    const StationCommand command = parse({QStringLiteral("--help")});
    ASSERT_TRUE(command.exitNow);
    for (const char *key : {"port", "baud", "record", "print", "mqtt", "mqtt_cafile",
                            "mqtt_password_file", "station", "homeassistant", "metrics", "web",
                            "nominal", "keep_days", "min_free_mb", "tsdb", "tsdb_password_file",
                            "tsdb_spool", "tsdb_spool_mb", "alarm_NAME"}) {
        EXPECT_TRUE(command.message.contains(QRegularExpression(
            QStringLiteral("[ ,]%1[,\\n]").arg(QRegularExpression::escape(QLatin1String(key))))))
            << key;
    }
}

// Levels from the file: on the defaults for its nominal frequency, wherever that stands, in
// the order of their lines.
TEST_F(StationOptionsTest, AlarmLevelsFromTheFile)
{
    const QString path = configFile("alarm_band = 59.85 60.15 1000 0.005\n"
                                    "alarm_lastabwurf = off\n"
                                    "alarm_Netzwarnung = 59.5 - 0 0.02\n"
                                    "nominal = 60\n");
    const StationCommand command = parse({QStringLiteral("--config"), path});
    ASSERT_FALSE(command.exitNow) << command.message.toStdString();
    EXPECT_EQ(command.options.nominalHz, kNominal60Hz);
    std::vector<AlarmLevel> expected = defaultAlarmLevels(kNominal60Hz);
    expected[0] = {"Band", 59.85, 60.15, 1000, 0.005};
    expected.erase(expected.begin() + 2);
    expected.push_back({"Netzwarnung", 59.5, std::nullopt, 0, 0.02});
    EXPECT_EQ(command.options.alarmLevels, expected);

    const StationCommand plain = parse({});
    EXPECT_EQ(plain.options.nominalHz, kNominal50Hz);
    EXPECT_EQ(plain.options.alarmLevels, defaultAlarmLevels());
}

struct BadRow : NamedRow
{
    QByteArray config; // written to station.conf and given by --config when not null
    QStringList arguments;
    const char *message; // what the first line of the message says after the program's name
};

class BadInput : public StationOptionsTest, public ::testing::WithParamInterface<BadRow>
{
};

TEST_P(BadInput, EndsWithExitTwoAndSaysWhatAndWhere)
{
    QStringList arguments = GetParam().arguments;
    QString path;
    if (!GetParam().config.isNull()) {
        path = configFile(GetParam().config);
        arguments.prepend(path);
        arguments.prepend(QStringLiteral("--config"));
    }
    const StationCommand command = parse(arguments);
    EXPECT_TRUE(command.exitNow);
    EXPECT_EQ(command.exitCode, 2);
    const QString expected =
        QString::fromUtf8(GetParam().message).replace(QStringLiteral("FILE"), path);
    EXPECT_EQ(command.message.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("tavelkorn-station: ") + expected);
}

INSTANTIATE_TEST_SUITE_P(
    Station, BadInput,
    ::testing::Values(
        BadRow{"UnknownOption",
               QByteArray(),
               {QStringLiteral("--bogus")},
               "unbekannte Option „--bogus“"},
        BadRow{"StrayArgument",
               QByteArray(),
               {QStringLiteral("COM3")},
               "unerwartetes Argument „COM3“"},
        BadRow{"BaudNotOfTheList",
               QByteArray(),
               {QStringLiteral("--baud"), QStringLiteral("3840")},
               "--baud 3840 ist keine der Baudraten 115200, 57600, 38400, 19200, 9600"},
        BadRow{"PortOfNoForm",
               QByteArray(),
               {QStringLiteral("--port"), QStringLiteral("usb0")},
               "--port usb0 ist weder eine COM-Nummer (COM3), ein Gerätename (ttyUSB0) noch ein "
               "Pfad (/dev/serial/by-id/…)"},
        BadRow{"PortNumberZero",
               QByteArray(),
               {QStringLiteral("--port"), QStringLiteral("COM0")},
               "--port COM0 ist weder eine COM-Nummer (COM3), ein Gerätename (ttyUSB0) noch ein "
               "Pfad (/dev/serial/by-id/…)"},
        BadRow{"BaudInTheFile",
               "port=COM3\nbaud=3840\n",
               {},
               "FILE:2: baud=3840 ist keine der Baudraten 115200, 57600, 38400, 19200, 9600"},
        BadRow{"UnknownKey",
               "bauds=9600\n",
               {},
               "FILE:1: bauds ist kein bekannter Schlüssel (baud, homeassistant, keep_days, metrics, min_free_mb, mqtt, mqtt_cafile, mqtt_password_file, nominal, port, print, record, station, tsdb, tsdb_password_file, tsdb_spool, tsdb_spool_mb, web, alarm_NAME)"},
        BadRow{"AlarmWithThreeValues",
               "port=COM3\nalarm_band = 49.8 50.2 2000\n",
               {},
               "FILE:2: alarm_band=49.8 50.2 2000 braucht vier Werte: untere und obere Grenze in "
               "Hz (- für keine), Mindestdauer in ms, Hysterese in Hz; oder off"},
        BadRow{"AlarmWithADecimalComma",
               "alarm_Netzwarnung = 49,5 - 0 0.02\n",
               {},
               "FILE:1: alarm_Netzwarnung=49,5 - 0 0.02 enthält etwas, das keine Zahl ist "
               "(Dezimalpunkt, ohne Einheit)"},
        BadRow{"AlarmLowAboveHigh",
               "alarm_alarm = 50.8 49.2 500 0.01\n",
               {},
               "FILE:1: alarm_alarm=50.8 49.2 500 0.01 hat die untere Grenze nicht unter der "
               "oberen"},
        BadRow{"AlarmWithoutLimits",
               "alarm_band = - - 500 0.01\n",
               {},
               "FILE:1: alarm_band=- - 500 0.01 braucht eine untere oder eine obere Grenze"},
        BadRow{"AlarmNegativeDuration",
               "alarm_band = 49.8 50.2 -5 0.01\n",
               {},
               "FILE:1: alarm_band=49.8 50.2 -5 0.01 hat eine negative Mindestdauer oder "
               "Hysterese"},
        BadRow{"NominalNeither50Nor60", "nominal = 55\n", {}, "FILE:1: nominal=55 ist weder 50 noch 60"},
        BadRow{"PrintNeitherYesNorNo",
               "print=maybe\n",
               {},
               "FILE:1: print=maybe ist weder yes noch no"},
        BadRow{"EmptyRecord", "record=\n", {}, "FILE:1: record= braucht einen Pfad"},
        BadRow{"KeepDaysNegative",
               "keep_days = -1\n",
               {},
               "FILE:1: keep_days=-1 ist keine Zahl von Tagen von 0 (alle) bis 36500"},
        BadRow{"KeepDaysPastTheBound",
               QByteArray(),
               {QStringLiteral("--keep-days"), QStringLiteral("36501")},
               "--keep-days 36501 ist keine Zahl von Tagen von 0 (alle) bis 36500"},
        BadRow{"MinFreeNotANumber",
               "min_free_mb = 200MB\n",
               {},
               "FILE:1: min_free_mb=200MB ist keine Zahl von MB von 0 (nie löschen) bis 1048576"},
        BadRow{"TsdbPasswordInTheUrl",
               "tsdb = http://ops:geheim@db.lan:8086?db=netz\n",
               {},
               "FILE:1: tsdb=http://ops:***@db.lan:8086?db=netz enthält ein Passwort; es gehört "
               "in tsdb_password_file= oder TAVELKORN_TSDB_PASSWORD"},
        BadRow{"TsdbPasswordInTheQuery",
               QByteArray(),
               {QStringLiteral("--tsdb"), QStringLiteral("http://db.lan:8086?db=netz&p=geheim")},
               "--tsdb http://db.lan:8086?db=netz&p=*** enthält ein Passwort; es gehört in "
               "tsdb_password_file= oder TAVELKORN_TSDB_PASSWORD"},
        BadRow{"TsdbOfAnotherScheme",
               "tsdb = udp://db.lan:8089\n",
               {},
               "FILE:1: tsdb=udp://db.lan:8089 ist keine URL der Form "
               "http://host[:port][/pfad][?db=name] oder https://…"},
        BadRow{"TsdbWithoutASpool",
               QByteArray(),
               {QStringLiteral("--tsdb"), QStringLiteral("http://127.0.0.1:8428")},
               "tsdb= braucht einen Zwischenspeicher auf der Platte: record= oder tsdb_spool="},
        BadRow{"TsdbSpoolOfNoMegabytes",
               "tsdb_spool_mb = 0\n",
               {},
               "FILE:1: tsdb_spool_mb=0 ist keine Zahl von MB von 1 bis 1048576"},
        BadRow{"LineWithoutEquals",
               "port COM3\n",
               {},
               "FILE:1: keine Zeile der Form schlüssel = wert"},
        BadRow{"MissingFile",
               QByteArray(),
               {QStringLiteral("--config"), QStringLiteral("/nonexistent/station.conf")},
               "/nonexistent/station.conf: kann nicht gelesen werden (No such file or directory)"}),
    rowName);

} // namespace
