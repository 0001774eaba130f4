#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long an open link has gone without a valid telegram: the commonest fault, a wrong baud
// rate or port, looks connected but brings nothing. Counts in whole seconds from kSilenceMs on,
// looking once a second, so the hint comes within a second of it. A telegram costs one clock
// read.
class SilenceWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSilenceMs = 2000;

    explicit SilenceWatch(QObject *parent = nullptr);

    // The link opened: the wait for the first telegram begins.
    void start();
    // The link closed: nothing to wait for.
    void stop();
    void telegramArrived();

    // Whole seconds without a telegram, from kSilenceMs on; 0 otherwise.
    int silentSeconds() const { return m_silentSeconds; }

Q_SIGNALS:
    void silentSecondsChanged();

private:
    void check();
    void setSilentSeconds(int seconds);

    QElapsedTimer m_sinceTelegram;
    QTimer m_timer;
    int m_silentSeconds = 0;
};
