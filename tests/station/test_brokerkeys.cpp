#include "core/commandline.h"
#include "core/configfile.h"
#include "core/windowconfig.h"
#include "station/stationoptions.h"
#include "tests/support/namedrow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The window and the station read the broker keys and the alarm levels through one table:
// each row goes through both programs' readers, which must give the same verdict and, when
// they refuse, the same reason for the same line.

namespace {

constexpr char kSecret[] = "geheim";

struct KeysRow : NamedRow
{
    QByteArray config; // the file given by --config; DIR: the test's folder
    QStringList arguments;
    const char *reason; // nullptr: accepted; else what the message says after the program name
    const char *password = "";
};

class BothReaders : public ::testing::TestWithParam<KeysRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // No window configuration of this machine's user is read.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        qunsetenv(kMqttPasswordVariable);
        write(QStringLiteral("secret"), "aus-der-datei\nzweite Zeile\n");
        write(QStringLiteral("big"), QByteArray(kMaxPasswordFileBytes + 1, 'x'));
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QString write(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    QString withDir(const char *text) const
    {
        return QString::fromUtf8(text).replace(QStringLiteral("DIR"), dir.path());
    }

    QTemporaryDir dir;
};

// What a program's list of known keys says differs by program; the reason before it not.
QString withoutKeyList(QString message)
{
    const QString unknown = QStringLiteral("ist kein bekannter Schlüssel");
    if (const qsizetype at = message.indexOf(unknown); at >= 0)
        message.truncate(at + unknown.size());
    return message;
}

TEST_P(BothReaders, GiveTheSameVerdictAndReason)
{
    const KeysRow &row = GetParam();
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    QString path;
    if (!row.config.isNull()) {
        path = write(QStringLiteral("tavelkorn.conf"), withDir(row.config.constData()).toUtf8());
        arguments = QStringList{QStringLiteral("--config"), path} + arguments;
    }

    const StationCommand station = parseStationCommandLine(
        QStringList{QStringLiteral("tavelkorn-station")} + arguments, QStringLiteral("/fake/dev"));
    const CommandLine windowLine =
        parseCommandLine(QStringList{QStringLiteral("tavelkorn")} + arguments);
    ASSERT_FALSE(windowLine.exitNow) << windowLine.message.toStdString();
    QString windowError;
    const auto window = loadWindowConfig(windowLine, windowError);

    if (!row.reason) {
        ASSERT_FALSE(station.exitNow) << station.message.toStdString();
        ASSERT_TRUE(window.has_value()) << windowError.toStdString();
        const BrokerKeys &a = station.options.mqtt;
        const BrokerKeys &b = window->mqtt;
        EXPECT_EQ(a.url, b.url);
        EXPECT_EQ(a.broker.has_value(), b.broker.has_value());
        if (a.broker && b.broker) {
            EXPECT_EQ(a.broker->display(), b.broker->display());
        }
        EXPECT_EQ(a.caFile, b.caFile);
        EXPECT_EQ(a.password, QString::fromUtf8(row.password));
        EXPECT_EQ(b.password, QString::fromUtf8(row.password));
        // Unless named, each program has its own default.
        if (row.config.contains("station") || arguments.contains(QStringLiteral("--station"))) {
            EXPECT_EQ(a.station, b.station);
        }
        EXPECT_EQ(a.discoveryPrefix, b.discoveryPrefix);
        EXPECT_EQ(station.options.alarmLevels, window->alarmLevels);
        return;
    }
    ASSERT_TRUE(station.exitNow);
    EXPECT_EQ(station.exitCode, kStationUsageError);
    ASSERT_FALSE(window.has_value());
    const QString expected = withDir(row.reason).replace(QStringLiteral("FILE"), path);
    const QString stationLine = station.message.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(stationLine.startsWith(QStringLiteral("tavelkorn-station: ") + expected))
        << stationLine.toStdString();
    EXPECT_EQ(withoutKeyList(stationLine),
              QStringLiteral("tavelkorn-station: ") + withoutKeyList(windowError));
    for (const QString &message : {station.message, windowError}) {
        EXPECT_FALSE(message.contains(QLatin1String(kSecret))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("aus-der-datei"))) << message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BothReaders,
    ::testing::Values(
        KeysRow{"Broker",
                "mqtt = mqtt://ops@broker:1884/netz\nmqtt_password_file = DIR/secret\n"
                "station = keller\nhomeassistant = ha\n",
                {},
                nullptr,
                "aus-der-datei"},
        KeysRow{"CaFileAndCommandLine",
                "mqtt = mqtt://broker/netz\nmqtt_cafile = DIR/secret\n",
                {QStringLiteral("--mqtt"), QStringLiteral("mqtts://ops@other/netz"),
                 QStringLiteral("--station"), QStringLiteral("stube")},
                nullptr},
        KeysRow{"AlarmLevelsAtTheirBounds",
                "alarm_band = 40 70 3600000 1\nalarm_Netzwarnung = 49.5 - 0 0\n",
                {},
                nullptr},
        KeysRow{"PasswordInTheFilesUrl",
                "mqtt = mqtt://ops:geheim@broker/netz\n",
                {},
                "FILE:1: mqtt=mqtt://ops:***@broker/netz enthält ein Passwort"},
        KeysRow{"PasswordInAUrlOfNoForm",
                "mqtt = mqtt://ops:geh/eim@broker/netz\n",
                {},
                "FILE:1: mqtt=mqtt://ops:***@broker/netz ist keine URL der Form"},
        KeysRow{"PasswordInTheCommandLinesUrl",
                QByteArray(),
                {QStringLiteral("--mqtt"), QStringLiteral("mqtt://ops:geheim@broker/netz")},
                "--mqtt mqtt://ops:***@broker/netz enthält ein Passwort"},
        KeysRow{"UnknownKeyOfASecret",
                "mqtt_password = geheim\n",
                {},
                "FILE:1: mqtt_password ist kein bekannter Schlüssel ("},
        KeysRow{"LineOfNoFormIsNotShown", "geheim\n", {}, "FILE:1: keine Zeile der Form"},
        KeysRow{"KeyGivenTwice",
                "mqtt = mqtt://a/netz\nstation = keller\nmqtt = mqtt://b/netz\n",
                {},
                "FILE:3: mqtt steht schon in Zeile 1; jeder Schlüssel gilt nur einmal"},
        KeysRow{"AlarmLevelGivenTwice",
                "alarm_band = 49.8 50.2 2000 0.01\nalarm_Band = 49.9 50.1 2000 0.01\n",
                {},
                "FILE:2: alarm_Band nennt dieselbe Stufe wie alarm_band in Zeile 1"},
        KeysRow{"PortZero",
                "mqtt = mqtt://broker:0/netz\n",
                {},
                "FILE:1: mqtt=mqtt://broker:0/netz nennt einen Port außerhalb von 1 bis 65535"},
        KeysRow{"PortAbove65535",
                QByteArray(),
                {QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker:65536/netz")},
                "--mqtt mqtt://broker:65536/netz nennt einen Port außerhalb von 1 bis 65535"},
        KeysRow{"StationNoTopicHolds",
                "mqtt = mqtt://broker/netz\nstation = keller/ost\n",
                {},
                "FILE:2: station=keller/ost ist als Stationsname nicht möglich"},
        KeysRow{"PasswordFileTooLarge",
                "mqtt_password_file = DIR/big\n",
                {},
                "FILE:1: mqtt_password_file=DIR/big ist größer als 4096 Bytes"},
        KeysRow{"PasswordFileIsAFolder",
                "mqtt_password_file = DIR\n",
                {},
                "FILE:1: mqtt_password_file=DIR ist keine gewöhnliche Datei"},
        KeysRow{"CaFileIsAFolder",
                "mqtt_cafile = DIR\n",
                {},
                "FILE:1: mqtt_cafile=DIR ist keine gewöhnliche Datei"},
        KeysRow{"ConfigurationFileTooLarge",
                QByteArray(kMaxConfigFileBytes / 8 + 1, '\0').replace('\0', "#-----\n\n"),
                {},
                "FILE: ist größer als 65536 Bytes"},
        KeysRow{"LineTooLong",
                "station = " + QByteArray(kMaxConfigLineLength, 'x') + "\n",
                {},
                "FILE:1: die Zeile ist länger als 4096 Zeichen"},
        KeysRow{"AlarmLimitsInfinite",
                "alarm_band = -inf inf 2000 0.01\n",
                {},
                "FILE:1: alarm_band=-inf inf 2000 0.01 hat eine Grenze außerhalb von 40 bis 70 "
                "Hz"},
        KeysRow{"AlarmLimitNotANumber",
                "alarm_Netzwarnung = nan - 0 0.01\n",
                {},
                "FILE:1: alarm_Netzwarnung=nan - 0 0.01 hat eine Grenze außerhalb von 40 bis 70 "
                "Hz"},
        KeysRow{"AlarmLimitFarFromAnyGrid",
                "alarm_alarm = 0.5 50.8 500 0.01\n",
                {},
                "FILE:1: alarm_alarm=0.5 50.8 500 0.01 hat eine Grenze außerhalb von 40 bis 70 "
                "Hz"},
        KeysRow{"AlarmDurationAboveAnHour",
                "alarm_band = 49.8 50.2 3600001 0.01\n",
                {},
                "FILE:1: alarm_band=49.8 50.2 3600001 0.01 hat eine Mindestdauer über 3600000 ms"},
        KeysRow{"AlarmHysteresisNotANumber",
                "alarm_band = 49.8 50.2 2000 nan\n",
                {},
                "FILE:1: alarm_band=49.8 50.2 2000 nan hat eine Hysterese über 1 Hz"},
        KeysRow{"AlarmHysteresisWiderThanTheBand",
                "alarm_band = 49.8 50.2 2000 0.5\n",
                {},
                "FILE:1: alarm_band=49.8 50.2 2000 0.5 hat eine Hysterese über 1 Hz oder nicht "
                "unter dem Abstand der Grenzen"}),
    rowName);

} // namespace
