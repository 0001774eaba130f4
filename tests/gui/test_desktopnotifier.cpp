/*
 * Tests DesktopNotifier against a private dbus-daemon started for each test. SetUp reads the
 * daemon's address, registers a NotificationServer on one named connection and opens a second,
 * client connection, and the notifier sends over the client. The server records each Notify call
 * in order, and tests poll its list with waitUntil. The tests cover an event watch raising one
 * notification at an event's start and replacing it at the end, a key's last notification, and a
 * server that is missing at first and registered later.
 */
#include "acquisition/eventwatch.h"
#include "gui/desktopnotifier.h"
#include "gui/eventnotifications.h"
#include "measurement/frequency.h"
#include "tests/support/qtprinters.h"
#include "tests/support/waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Upper bound in milliseconds for waiting on the daemon's start, its exit and on expected calls.
constexpr int kWaitMs = 10'000;

// The arguments of one Notify call that the tests check; the icon, actions and timeout are
// dropped.
struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The test's notification server: records each Notify and answers with a new id.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<NotifyCall> calls;

public Q_SLOTS:
    // The slot's parameters follow the org.freedesktop.Notifications Notify call, and
    // ExportAllSlots publishes it. A nonzero replacesId is answered with that same id; otherwise a
    // new id is given, 1 for the first call, which the tests expect.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        calls.push_back({appName, replacesId, summary, body, hints});
        return replacesId != 0 ? replacesId : ++m_lastId;
    }

private:
    // Starts at 0 so ids handed out begin at 1 and are never 0, the value the calls use for
    // replacing nothing.
    uint m_lastId = 0;
};

// A private session bus in a temporary folder, its server registered on a connection of its
// own; the notifier under test gets another connection to the same bus.
class DesktopNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The notifications' numbers follow the locale, as the window's readout does.
        QLocale::setDefault(QLocale(QLocale::German));
        ASSERT_TRUE(dir.isValid());
        // The bus socket lives in the temporary folder, so it is private to this test and goes
        // when the folder does.
        const QString address = QStringLiteral("unix:path=%1").arg(dir.filePath("bus"));
        // --nofork keeps the daemon as this QProcess's child so terminate() reaches it, and
        // --print-address=1 writes the address to stdout as one line.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address,
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted())
            << "dbus-daemon: " << daemon.errorString().toStdString();
        // The address line is written only once the daemon is up, so waiting for it also waits for
        // the bus.
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }, kWaitMs))
            << daemon.readAllStandardError().toStdString();
        busAddress = QString::fromUtf8(daemon.readLine().trimmed());
        // Separate connection names give the server and the notifier different bus peers, so the
        // notifier's calls go through the daemon.
        QDBusConnection server = QDBusConnection::connectToBus(busAddress, serverName);
        ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
        ASSERT_TRUE(server.registerObject(QLatin1String(DesktopNotifier::kPath), &notifications,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QLatin1String(DesktopNotifier::kService)));
        // Held by pointer so TearDown can drop the client before disconnecting its name.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, clientName));
        ASSERT_TRUE(client->isConnected());
    }
    // Both connections are closed before the daemon is stopped; if it does not end within kWaitMs
    // it is killed, and the final wait collects it.
    void TearDown() override
    {
        client.reset();
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(serverName);
        daemon.terminate();
        if (!daemon.waitForFinished(kWaitMs))
            daemon.kill();
        daemon.waitForFinished();
        QLocale::setDefault(QLocale::c());
    }

    const QString serverName = QStringLiteral("notification-server");
    const QString clientName = QStringLiteral("notifier");
    QTemporaryDir dir;
    QProcess daemon;
    QString busAddress;
    NotificationServer notifications;
    std::unique_ptr<QDBusConnection> client;
};

// 2026-12-16T00:00:00Z
constexpr std::int64_t kStartMs = 1'797'379'200'000;

// Each reading advances timeMs by 20, so 50 readings make one second and 150 make three. timeMs is
// passed by reference, so successive calls continue one timeline.
std::vector<Reading> constant(std::int64_t &timeMs, double hz, int telegrams)
{
    std::vector<Reading> readings;
    for (int i = 0; i < telegrams; ++i) {
        timeMs += 20;
        readings.push_back(Reading::fromMs(timeMs, countFromFrequency(hz)));
    }
    return readings;
}

TEST_F(DesktopNotifierTest, AnEventIsOneNotificationAtItsStartReplacedAtItsEnd)
{
    EventWatch watch;
    DesktopNotifier notifier(*client);
    notifyEvents(watch, notifier);
    std::int64_t timeMs = kStartMs;
    // One second at 50 Hz and then three seconds at 49.7 Hz, below 49.8, start one band event.
    watch.take(constant(timeMs, 50.0, 50));
    watch.take(constant(timeMs, 49.7, 150));
    ASSERT_TRUE(waitUntil([&] { return notifications.calls.size() == 1; }, kWaitMs));
    const NotifyCall &start = notifications.calls[0];
    EXPECT_EQ(start.appName, QStringLiteral("Tavelkorn"));
    EXPECT_EQ(start.replacesId, 0u);
    EXPECT_EQ(start.summary, QStringLiteral("Netzfrequenz-Ereignis: Band"));
    EXPECT_TRUE(start.body.startsWith(QStringLiteral("Band: unter 49,800 Hz seit ")))
        << start.body.toStdString();
    EXPECT_EQ(start.hints.value(QStringLiteral("urgency")).toInt(),
              static_cast<int>(DesktopNotifier::Urgency::Critical));

    // Give the server's answer time to come back, as an event lasting seconds does.
    runFor(200);
    // Returning to 50 Hz ends the event, and the end replaces id 1 with a body giving the event's
    // 3,0 s.
    watch.take(constant(timeMs, 50.0, 50));
    ASSERT_TRUE(waitUntil([&] { return notifications.calls.size() == 2; }, kWaitMs));
    const NotifyCall &end = notifications.calls[1];
    EXPECT_EQ(end.replacesId, 1u) << "takes the start's place";
    EXPECT_EQ(end.summary, QStringLiteral("Ereignis vorbei: Band"));
    EXPECT_TRUE(end.body.contains(QStringLiteral(" (3,0 s), tiefster Wert ")))
        << end.body.toStdString();

    // The next event is a notification of its own.
    watch.take(constant(timeMs, 50.3, 150));
    ASSERT_TRUE(waitUntil([&] { return notifications.calls.size() == 3; }, kWaitMs));
    EXPECT_EQ(notifications.calls[2].replacesId, 0u);
    EXPECT_TRUE(notifications.calls[2].body.contains(QStringLiteral("über 50,200 Hz")));
}

// What ends a key is its last: the notifier keeps nothing of it, and a later one under the same
// key is new.
TEST_F(DesktopNotifierTest, AKeysLastNotificationIsItsEnd)
{
    DesktopNotifier notifier(*client);
    const QString key = QStringLiteral("a");
    // "eins" is new and gets id 1, "zwei" replaces it and ends the key, and "drei" is sent as new.
    notifier.notify(key, QStringLiteral("eins"), QString(), DesktopNotifier::Urgency::Normal);
    runFor(200);
    notifier.notify(key, QStringLiteral("zwei"), QString(), DesktopNotifier::Urgency::Normal,
                    DesktopNotifier::Then::Last);
    runFor(200);
    notifier.notify(key, QStringLiteral("drei"), QString(), DesktopNotifier::Urgency::Normal);
    ASSERT_TRUE(waitUntil([&] { return notifications.calls.size() == 3; }, kWaitMs));
    EXPECT_EQ(notifications.calls[1].replacesId, 1u);
    EXPECT_EQ(notifications.calls[2].replacesId, 0u);
}

// No notification server on the bus: the call fails without an answer to wait for, and the
// next one is tried as ever.
TEST_F(DesktopNotifierTest, WithoutAServerNothingHangsAndALaterServerIsUsed)
{
    // connectToBus with a name already in use returns that connection, so this unregisters the
    // server's service while its object stays registered.
    QDBusConnection::connectToBus(busAddress, serverName)
        .unregisterService(QLatin1String(DesktopNotifier::kService));
    DesktopNotifier notifier(*client);
    notifier.notify(QStringLiteral("a"), QStringLiteral("eins"), QString(),
                    DesktopNotifier::Urgency::Normal);
    runFor(300);
    EXPECT_TRUE(notifications.calls.empty());
    // The second call is sent with replacesId 0, because the failed first call got no id.
    ASSERT_TRUE(QDBusConnection::connectToBus(busAddress, serverName)
                    .registerService(QLatin1String(DesktopNotifier::kService)));
    notifier.notify(QStringLiteral("a"), QStringLiteral("zwei"), QString(),
                    DesktopNotifier::Urgency::Normal);
    ASSERT_TRUE(waitUntil([&] { return notifications.calls.size() == 1; }, kWaitMs));
    EXPECT_EQ(notifications.calls[0].summary, QStringLiteral("zwei"));
    EXPECT_EQ(notifications.calls[0].replacesId, 0u);
}

} // namespace

#include "test_desktopnotifier.moc"
