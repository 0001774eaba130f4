#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

// The exit code of a command line or a setting that does not do.
inline constexpr int kUsageError = 2;

// What the command line asks of the program, read before any window or port exists.
struct CommandLine
{
    // --help, --version and an option that is wrong end the program at once, with this text on
    // standard output (exit code 0) or standard error (any other).
    bool exitNow = false;
    int exitCode = 0;
    QString message;
    // --record PATH: a file, or a folder for a file per UTC day.
    QString recordPath;
    // --mqtt URL: view the stations on this broker and publish to it, before the config file's
    // mqtt=.
    QString mqttUrl;
    // --config FILE: the window's settings from this file, not the usual one.
    QString configPath;
    // --station NAME: the name the window publishes under.
    QString station;
    // --show NAME: show this station as soon as the broker lists it.
    QString show;
    // --open PATH: a recorded file or folder shown in the history window; no port is opened.
    QString openPath;
};

// tavelkorn [--record PATH] [--mqtt URL] [--config FILE] [--station NAME] [--show NAME] |
// --open PATH | --help | --version; Qt's own options (-platform, -display, …) pass untouched.
// arguments[0] is the program.
CommandLine parseCommandLine(const QStringList &arguments);

// The --record option, for every program that shows the window.
QCommandLineOption recordOption();

// The option as the user wrote it ("--bogus", "-x"), found by the name a parser gives.
QString writtenOption(const QStringList &arguments, const QString &name);

// The process's arguments as text, before a QCoreApplication exists to give them.
QStringList argumentsOf(int argc, char **argv);
