#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class CommPortDriver;

// Waits for a vanished port to come back and reopens the link on it: once a second it looks
// for the link's device path and, when it is there, tries Open(). It only ever opens the port
// that vanished; it never chooses another.
class PortReconnector : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 1000;

    explicit PortReconnector(CommPortDriver &link, QObject *parent = nullptr);

    // Starts waiting for the link's current device path. Does nothing while the link is open
    // or has no port.
    void watch();
    void stop();
    bool watching() const;
    // The path being waited for; empty when not watching.
    QString watchedPath() const { return m_path; }

Q_SIGNALS:
    // The link is open again on the port that had vanished; the watch has ended.
    void reopened();

private:
    void check();

    CommPortDriver &m_link;
    QTimer m_timer;
    QString m_path;
};
