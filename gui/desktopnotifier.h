#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>

// Desktop notifications through the freedesktop Notifications interface on a D-Bus (the
// session's, unless given another). A notification sent under a key replaces the one before it
// under that key, so an event's end takes the place of its start. Without a bus, or without a
// notification server on it, nothing is shown and nothing waits: calls are asynchronous.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";

    enum class Urgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };
    // Last: nothing more comes under the key (an event's end), which is then forgotten.
    enum class Then { More, Last };

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject *parent = nullptr);

    void notify(const QString &key, const QString &summary, const QString &body, Urgency urgency,
                Then then = Then::More);

private:
    QDBusConnection m_bus;
    // The server's id of the last notification under each key still in use, once it has
    // answered.
    std::map<QString, uint> m_ids;
};
