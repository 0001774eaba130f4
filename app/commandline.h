#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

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
    // --open PATH: a recorded file or folder shown in the history window; no port is opened.
    QString openPath;
};

// tavelkorn [--record PATH] | --open PATH | --help | --version; Qt's own options (-platform, -display, …)
// pass untouched. arguments[0] is the program.
CommandLine parseCommandLine(const QStringList &arguments);

// The --record option, for every program that shows the window.
QCommandLineOption recordOption();

// The option as the user wrote it ("--bogus", "-x"), found by the name a parser gives.
QString writtenOption(const QStringList &arguments, const QString &name);

// The process's arguments as text, before a QCoreApplication exists to give them.
QStringList argumentsOf(int argc, char **argv);
