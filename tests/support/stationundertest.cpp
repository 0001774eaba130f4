/*
 * Runs the station program as a child process with an environment that points it at a fake sysfs
 * tree. It collects the program's standard output and error as they arrive, and writes telegrams
 * into the master side of a port's pseudo-terminal. The destructor ends a still-running program
 * with SIGTERM and falls back to kill(), which also clears lock files left behind.
 */
#include "tests/support/stationundertest.h"

#include "measurement/telegram.h"
#include "tests/support/waiting.h"

#include <QObject>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace {

// The adapter's writes are this many telegrams apart, with a pause for the station's poll.
constexpr int kTelegramsPerWrite = 3;
constexpr int kPauseMs = 20;

} // namespace

StationUnderTest::StationUnderTest()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both roots come from the fake tree, so the program sees only its ports; LC_ALL fixes the
    // locale its messages use.
    environment.insert(QStringLiteral("TAVELKORN_SYSFS_ROOT"),
                       QString::fromStdString(m_sysfs.sysRoot().string()));
    environment.insert(QStringLiteral("TAVELKORN_DEV_ROOT"),
                       QString::fromStdString(m_sysfs.devRoot().string()));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Whatever runs the tests may be a systemd service itself.
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    m_process.setProcessEnvironment(environment);
    // The process object is the connections' context, so they end with it. Output is appended
    // whole, and log() decodes all of stderr each time.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_out += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_err += m_process.readAllStandardError(); });
}

StationUnderTest::~StationUnderTest()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // If SIGTERM does not end it within kWaitMs, kill() sends SIGKILL and removes the lock files
    // it left.
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs))
        kill();
}

QString StationUnderTest::program()
{
    return QStringLiteral(TAVELKORN_STATION);
}

void StationUnderTest::setEnvironment(const QString &name, const QString &value)
{
    // Read, modify and write back: the change applies to the next start only.
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

bool StationUnderTest::start(const QStringList &arguments)
{
    return start(program(), arguments);
}

bool StationUnderTest::start(const QString &program, const QStringList &arguments)
{
    m_process.start(program, arguments);
    return m_process.waitForStarted();
}

bool StationUnderTest::logSays(const QString &text, int timeoutMs)
{
    return waitUntil([&] { return log().contains(text); }, timeoutMs);
}

bool StationUnderTest::send(const char *kernelName, int from, int n)
{
    const int master = m_sysfs.masterOf(kernelName);
    for (int i = 0; i < n; ++i) {
        // Counts wrap to 16 bits, and the second flag alternates, starting true for the first
        // telegram.
        const std::vector<std::uint8_t> bytes =
            encodeTelegram(static_cast<std::uint16_t>(from + i), i % 2 == 0);
        if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return false;
        // After every third telegram (i = 2, 5, 8…) it pauses 20 ms, so each group of three
        // reaches the port apart from the next.
        if (i % kTelegramsPerWrite == kTelegramsPerWrite - 1)
            runFor(kPauseMs);
    }
    return true;
}

void StationUnderTest::signal(int signalNumber)
{
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
}

bool StationUnderTest::stopWith(int signalNumber, int timeoutMs)
{
    signal(signalNumber);
    return m_process.waitForFinished(timeoutMs);
}

void StationUnderTest::kill()
{
    m_process.kill();
    m_process.waitForFinished();
    m_sysfs.removeLeftLocks();
}
