/*
 * Tests what parseCommandLine makes of each set of options: whether to exit at once, with which
 * code and message start, and which record path, open path, station and show name it took. It
 * checks that --help names every configuration key and that --version gives the project's version.
 * The built program is also run without a display or platform, to show that help, version and an
 * unknown option are answered on the expected stream with the expected exit code.
 */
#include "core/commandline.h"
#include "core/tavelkorn_version.h"
#include "tests/support/namedrow.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Thirty seconds for the started program to finish.
constexpr int kExitWaitMs = 30000;

struct ParseCase : NamedRow
{
    QStringList arguments;
    bool exitNow;
    int exitCode;
    const char *messageStart; // nullptr: no message
    // Expected record path; an empty string when none is given.
    const char *recordPath;
    // The last three default to empty, so a case that sets none of them can leave them out.
    const char *openPath = "";
    const char *station = "";
    const char *show = "";
};

class ParseCommandLine : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCommandLine, TellsWhatToDo)
{
    const CommandLine result =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/tavelkorn")} + GetParam().arguments);
    EXPECT_EQ(result.exitNow, GetParam().exitNow);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    // Only the start of the message is compared, since help text runs long.
    if (GetParam().messageStart)
        EXPECT_TRUE(result.message.startsWith(QString::fromUtf8(GetParam().messageStart)))
            << result.message.toStdString();
    else
        EXPECT_TRUE(result.message.isEmpty()) << result.message.toStdString();
    EXPECT_EQ(result.recordPath, QString::fromUtf8(GetParam().recordPath));
    EXPECT_EQ(result.openPath, QString::fromUtf8(GetParam().openPath));
    EXPECT_EQ(result.station, QString::fromUtf8(GetParam().station));
    EXPECT_EQ(result.show, QString::fromUtf8(GetParam().show));
}

// The help names every key the window's file may hold, the alarm levels' too.
TEST(CommandLineHelp, NamesTheConfigFilesKeys)
{
    const CommandLine result =
        parseCommandLine({QStringLiteral("tavelkorn"), QStringLiteral("--help")});
    ASSERT_TRUE(result.exitNow);
    for (const char *key : {"mqtt", "mqtt_cafile", "mqtt_password_file", "station", "show",
                            "publish", "homeassistant", "nominal", "alarm_NAME"}) {
        // A key must follow a space or comma and end at a comma or newline, so "mqtt" is not
        // matched inside "mqtt_cafile"; escaping keeps a key's characters literal.
        EXPECT_TRUE(result.message.contains(QRegularExpression(
            QStringLiteral("[ ,]%1[,\\n]").arg(QRegularExpression::escape(QLatin1String(key))))))
            << key;
    }
}

// Even when --open and --record clash with exit code 2, both paths are still filled in. Qt's
// -platform with its value and -reverse are passed over without error.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseCommandLine,
    ::testing::Values(
        ParseCase{"Nothing", {}, false, 0, nullptr, ""},
        ParseCase{"Help", {"--help"}, true, 0, "Aufruf: tavelkorn [--record PFAD]", ""},
        ParseCase{"ShortHelp", {"-h"}, true, 0, "Aufruf: tavelkorn", ""},
        ParseCase{"Version", {"--version"}, true, 0, "tavelkorn ", ""},
        ParseCase{"Record", {"--record", "/tmp/netz.csv"}, false, 0, nullptr, "/tmp/netz.csv"},
        ParseCase{"RecordWithEquals", {"--record=/tmp/netz"}, false, 0, nullptr, "/tmp/netz"},
        ParseCase{"RecordWithoutPath",
                  {"--record"},
                  true,
                  2,
                  "tavelkorn: --record braucht einen PFAD",
                  ""},
        ParseCase{"MqttWithoutUrl",
                  {"--record", "r.csv", "--mqtt"},
                  true,
                  2,
                  "tavelkorn: --mqtt braucht eine URL",
                  ""},
        ParseCase{"Network",
                  {"--mqtt", "mqtt://broker/netz", "--station", "stube", "--show", "keller",
                   "--record", "r.csv"},
                  false,
                  0,
                  nullptr,
                  "r.csv",
                  "",
                  "stube",
                  "keller"},
        ParseCase{"ShowWithoutName",
                  {"--mqtt", "mqtt://broker/netz", "--show"},
                  true,
                  2,
                  "tavelkorn: --show braucht einen NAMEN",
                  ""},
        ParseCase{"Open", {"--open", "/tmp/netz"}, false, 0, nullptr, "", "/tmp/netz"},
        ParseCase{
            "OpenWithoutPath", {"--open"}, true, 2, "tavelkorn: --open braucht einen PFAD", ""},
        ParseCase{"OpenAndRecord",
                  {"--open", "/tmp/a", "--record", "/tmp/b"},
                  true,
                  2,
                  "tavelkorn: --open und --record schließen einander aus",
                  "/tmp/b",
                  "/tmp/a"},
        ParseCase{
            "UnknownOption", {"--bogus"}, true, 2, "tavelkorn: unbekannte Option „--bogus“", ""},
        ParseCase{"UnknownShortOption", {"-x"}, true, 2, "tavelkorn: unbekannte Option „-x“", ""},
        ParseCase{
            "StrayArgument", {"COM3"}, true, 2, "tavelkorn: unerwartetes Argument „COM3“", ""},
        // Qt's own options are Qt's to take.
        ParseCase{"QtPlatformOption",
                  {"-platform", "offscreen", "--record", "r.csv"},
                  false,
                  0,
                  nullptr,
                  "r.csv"},
        ParseCase{"QtFlagOption", {"-reverse"}, false, 0, nullptr, ""}),
    rowName);

TEST(ParseCommandLine, VersionIsTheProjects)
{
    const CommandLine result =
        parseCommandLine({QStringLiteral("tavelkorn"), QStringLiteral("--version")});
    // The version message is the program name, a space, the version and a newline.
    EXPECT_EQ(result.message,
              QStringLiteral("tavelkorn %1\n").arg(QLatin1String(kTavelkornVersion)));
}

struct RunCase : NamedRow
{
    QStringList arguments;
    int exitCode;
    bool onStandardOutput;
    const char *start;
};

class ProgramCommandLine : public ::testing::TestWithParam<RunCase>
{
};

// Without a display and without a platform, so a program that went past its command line would
// stop at the display check (exit 1) and never reach a port.
TEST_P(ProgramCommandLine, AnswersBeforeAnyWindowOrPort)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With display and platform variables removed, a program that went on to open windows would
    // fail at the display check instead.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    // TAVELKORN_PROGRAM is a string literal macro holding the path of the program to run.
    process.start(QStringLiteral(TAVELKORN_PROGRAM), GetParam().arguments);
    // The test fails if the process has not ended within kExitWaitMs.
    ASSERT_TRUE(process.waitForFinished(kExitWaitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().exitCode);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Picks the stream expected to carry the text; the other one must stay empty.
    const QString &said = GetParam().onStandardOutput ? out : err;
    const QString &quiet = GetParam().onStandardOutput ? err : out;
    EXPECT_TRUE(said.startsWith(QString::fromUtf8(GetParam().start))) << said.toStdString();
    EXPECT_TRUE(quiet.isEmpty()) << quiet.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramCommandLine,
    ::testing::Values(
        RunCase{"Help", {"--help"}, 0, true, "Aufruf: tavelkorn"},
        RunCase{"Version", {"--version"}, 0, true, "tavelkorn " TAVELKORN_VERSION},
        RunCase{"UnknownOption", {"--bogus"}, 2, false, "tavelkorn: unbekannte Option „--bogus“"}),
    rowName);

} // namespace
