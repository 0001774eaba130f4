#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/fakesysfs.h"

// The real station program on a fake sysfs tree whose ports are pseudo-terminals, so no real
// port is ever in its reach: its environment points at the tree, its standard output and error
// are collected as they come, and telegrams go in through an adapter's side of the terminal.
// Stopped at the end if still running, with SIGTERM so that it closes its port and Qt removes
// the port's lock file.
class StationUnderTest
{
public:
    static constexpr int kWaitMs = 10'000;

    StationUnderTest();
    ~StationUnderTest();
    StationUnderTest(const StationUnderTest &) = delete;
    StationUnderTest &operator=(const StationUnderTest &) = delete;

    // The station built beside the tests, or the one given to run them against.
    static QString program();

    FakeSysfs &sysfs() { return m_sysfs; }
    QProcess &process() { return m_process; }
    void setEnvironment(const QString &name, const QString &value);

    // False when it did not start.
    [[nodiscard]] bool start(const QStringList &arguments);
    [[nodiscard]] bool start(const QString &program, const QStringList &arguments);
    // Whether the log has said this, within the time.
    [[nodiscard]] bool logSays(const QString &text, int timeoutMs = kWaitMs);
    // Telegrams with counts from..from+n-1 through the adapter, a few per write, with and
    // without the optional line feed.
    [[nodiscard]] bool send(const char *kernelName, int from, int n);
    void signal(int signalNumber);
    // Sends the signal and waits for the end; false when it did not come.
    [[nodiscard]] bool stopWith(int signalNumber, int timeoutMs = kWaitMs);
    // SIGKILL, as a crash or the OOM killer ends it: no goodbye, and the lock file of its port
    // stays behind, so this removes it.
    void kill();

    const QByteArray &out() const { return m_out; }
    const QByteArray &err() const { return m_err; }
    QString log() const { return QString::fromUtf8(m_err); }

private:
    FakeSysfs m_sysfs;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
