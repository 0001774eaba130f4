#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <signal.h>

#include "gui/displaycheck.h"
#include "tests/support/namedrow.h"

namespace {

// Generous, for a sanitizer build on a loaded machine.
constexpr int kExitWaitMs = 30000;

struct DecisionCase : NamedRow
{
    DisplayEnvironment environment;
    bool lacks;
};

class DisplayDecision : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P(DisplayDecision, LacksADisplayOnlyWhenEveryPlatformNeedsOne)
{
    EXPECT_EQ(lacksDisplay(GetParam().environment), GetParam().lacks);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayDecision,
    ::testing::Values(DecisionCase{"NothingSet", {"", "", ""}, true},
                      DecisionCase{"X11", {"", ":0", ""}, false},
                      DecisionCase{"Wayland", {"", "", "wayland-0"}, false},
                      DecisionCase{"XcbNamed", {"xcb", "", ""}, true},
                      DecisionCase{"WaylandEglNamed", {"wayland-egl", "", ""}, true},
                      DecisionCase{"XcbWithDisplay", {"xcb", ":1", ""}, false},
                      DecisionCase{"Offscreen", {"offscreen", "", ""}, false},
                      DecisionCase{"Minimal", {"minimal", "", ""}, false},
                      DecisionCase{"VncWithOptions", {"vnc:size=800x600", "", ""}, false},
                      DecisionCase{"FallbackToOffscreen", {"wayland;offscreen", "", ""}, false},
                      DecisionCase{"OnlyDisplayServers", {"wayland;xcb", "", ""}, true},
                      DecisionCase{"EmptyEntries", {";;", "", ""}, true}),
    rowName);

struct ArgumentsCase : NamedRow
{
    std::vector<std::string> arguments;
    const char *platform; // nullptr: QT_QPA_PLATFORM as ctest sets it
    const char *x11Display;
};

class CommandLine : public ::testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(CommandLine, NamesThePlatformAndDisplayAsQtReadsThem)
{
    std::vector<std::string> arguments = GetParam().arguments;
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const DisplayEnvironment environment =
        displayEnvironment(static_cast<int>(arguments.size()), argv.data());
    const std::string platform =
        GetParam().platform ? GetParam().platform : qgetenv("QT_QPA_PLATFORM").toStdString();
    EXPECT_EQ(environment.platform, platform);
    EXPECT_EQ(environment.x11Display, GetParam().x11Display);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        ArgumentsCase{"None", {"tavelkorn"}, nullptr, ""},
        ArgumentsCase{"SingleDash", {"tavelkorn", "-platform", "minimal"}, "minimal", ""},
        ArgumentsCase{"DoubleDash", {"tavelkorn", "--platform", "vnc"}, "vnc", ""},
        ArgumentsCase{"Display", {"tavelkorn", "-display", ":7"}, nullptr, ":7"},
        ArgumentsCase{"OptionWithoutValue", {"tavelkorn", "-platform"}, nullptr, ""},
        ArgumentsCase{"LookalikeOption", {"tavelkorn", "-platforms", "minimal"}, nullptr, ""}),
    rowName);

// The environment of a session with no display: no X11 or Wayland display, no platform chosen.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

struct ProgramCase : NamedRow
{
    const char *path;
};

class ProgramWithoutDisplay : public ::testing::TestWithParam<ProgramCase>
{
};

// The real program is safe to start here only because the check comes first in main: without
// a platform, nothing after it could run (Qt would abort before the port inventory), and with
// the check it exits before the QApplication exists.
TEST_P(ProgramWithoutDisplay, SaysSoInOneLineAndExitsWithOne)
{
    const QProcessEnvironment environment = withoutDisplay();
    ASSERT_FALSE(environment.contains(QStringLiteral("QT_QPA_PLATFORM")));
    ASSERT_FALSE(environment.contains(QStringLiteral("DISPLAY")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(GetParam().path), {});
    ASSERT_TRUE(process.waitForFinished(kExitWaitMs));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit); // Qt's own message ends in abort()
    EXPECT_EQ(process.exitCode(), 1);
    const QString text = QString::fromUtf8(process.readAllStandardError());
    const QString program = QFileInfo(QString::fromUtf8(GetParam().path)).fileName();
    EXPECT_TRUE(text.startsWith(program + QStringLiteral(": Keine Anzeige gefunden")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("no display found"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramWithoutDisplay,
                         ::testing::Values(ProgramCase{"Tavelkorn", TAVELKORN_PROGRAM},
                                           ProgramCase{"Demo", TAVELKORN_DEMO}),
                         rowName);

// A platform that draws without a display passes the check: the demo runs and takes its
// picture.
TEST(DemoWithoutDisplay, RunsOnAPlatformThatNeedsNoneAndTakesItsScreenshot)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("demo.png"));
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVELKORN_DEMO),
                  {QStringLiteral("--screenshot"), file, QStringLiteral("--screenshot-delay"),
                   QStringLiteral("1")});
    ASSERT_TRUE(process.waitForFinished(kExitWaitMs));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage picture(file);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 400);
    EXPECT_GT(picture.height(), 200);
}

struct SignalCase : NamedRow
{
    int signalNumber;
};

class DemoSignal : public ::testing::TestWithParam<SignalCase>
{
};

// The demo ends on the signals the station ends on, through the event loop, so its device and
// its port are closed as at a normal end.
TEST_P(DemoSignal, EndsTheDemoNormally)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString recording = directory.filePath(QStringLiteral("demo.csv"));
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVELKORN_DEMO), {QStringLiteral("--record"), recording});
    ASSERT_TRUE(process.waitForStarted(kExitWaitMs));
    // The recording starts after the signals are taken over; its first rows say the demo runs.
    const QDeadlineTimer deadline(kExitWaitMs);
    while (QFileInfo(recording).size() < 200 && !deadline.hasExpired() &&
           process.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_GE(QFileInfo(recording).size(), 200) << process.readAllStandardError().toStdString();
    // The host clock is watched as in the real window: its state at start beside the recording.
    QFile clock(directory.filePath(QStringLiteral("demo.clock")));
    ASSERT_TRUE(clock.open(QIODevice::ReadOnly));
    EXPECT_TRUE(clock.readAll().startsWith("time_utc,synchronized,estimated_error_s\n20"));

    ::kill(static_cast<pid_t>(process.processId()), GetParam().signalNumber);
    ASSERT_TRUE(process.waitForFinished(kExitWaitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, DemoSignal,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         rowName);

} // namespace
