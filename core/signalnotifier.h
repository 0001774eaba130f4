#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as signals of the event loop. The handler only writes the signal's
// number into a socket pair, which is safe in a signal handler; everything else happens here,
// outside it. One instance per process.
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SignalNotifier(QObject *parent = nullptr);
    ~SignalNotifier() override;

    bool isValid() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);
    void hangUp();

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};
