#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Tells systemd how the service stands (Type=notify): ready once the port has been tried, a
// status line for `systemctl status`, and the watchdog's keep-alive from the event loop, so a
// hung loop gets the service restarted. Does nothing outside systemd, or when built without
// libsystemd.
class SystemdNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SystemdNotifier(QObject *parent = nullptr);

    void ready();
    // Sent only when it changed.
    void status(const QString &text);
    void stopping();

    bool watchdogEnabled() const { return m_watchdog.isActive(); }

private:
    void notify(const QByteArray &state);

    QTimer m_watchdog;
    QString m_status;
};
