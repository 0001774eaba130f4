#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <set>

// The stations a broker says are online, from their retained statuses under <prefix>/+/status.
// Anyone on the broker can announce names: at most kMaxStations are kept, this program's own
// not counted and one the caller lets in (the one it shows) always kept; later ones are left
// out until one of those has gone. The roster stays across a reconnect: a station whose
// retained status does not come again within kRetainedWaitMs of it is gone. A burst of changes
// is told as one listChanged at most every kListChangeMs.
class StationRoster : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxStations = 500;
    static constexpr int kRetainedWaitMs = 5000;
    static constexpr int kListChangeMs = 200;

    explicit StationRoster(QObject *parent = nullptr);

    // This program's own name, which the caller leaves out of what it lists.
    void setOwn(const QString &station);
    const QString &own() const { return m_own; }
    const std::set<QString> &online() const { return m_online; }
    bool isOnline(const QString &station) const { return m_online.contains(station); }

    // The broker is there again: what it does not confirm in time is forgotten.
    void reconnected();
    // The broker is gone: nothing is forgotten while it is away.
    void disconnected() { m_retainedWait.stop(); }
    // A station's retained status; letIn is never left out for a full roster. False when the
    // station was left out.
    bool statusReceived(const QString &station, const QByteArray &payload,
                        const QString &letIn = {});
    // How many times a new station's online was left out, the roster being full.
    qint64 leftOut() const { return m_leftOut; }
    // What the log says when the roster of a broker is full.
    static QString fullText(const QString &broker);
    // listChanged soon, with whatever else changes until then.
    void tellChange();

Q_SIGNALS:
    void listChanged();
    // The stations not confirmed after a reconnect were forgotten.
    void forgotten();
    // Said once, the first time a station is left out.
    void fullOnce();

private:
    void forgetUnconfirmed();

    std::set<QString> m_online;      // the stations that say they are online
    std::set<QString> m_unconfirmed; // known before a reconnect, not heard of since
    QTimer m_retainedWait;
    QTimer m_listChange;
    QString m_own;
    qint64 m_leftOut = 0;
};
