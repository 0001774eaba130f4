#include "silencewatch.h"

namespace {
constexpr int kMsPerSecond = 1000;
} // namespace

SilenceWatch::SilenceWatch(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    // Coarse, so it may share a wakeup with the serial link's poll.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SilenceWatch::check);
}

void SilenceWatch::start()
{
    m_sinceTelegram.start();
    m_timer.start(kSilenceMs);
    setSilentSeconds(0);
}

void SilenceWatch::stop()
{
    m_timer.stop();
    m_sinceTelegram.invalidate();
    setSilentSeconds(0);
}

void SilenceWatch::telegramArrived()
{
    if (!m_sinceTelegram.isValid())
        return;
    m_sinceTelegram.restart();
    setSilentSeconds(0);
    // The timer keeps its time: when it fires it looks again from the latest telegram.
    if (!m_timer.isActive())
        m_timer.start(kSilenceMs);
}

void SilenceWatch::check()
{
    const qint64 quietMs = m_sinceTelegram.elapsed();
    if (quietMs < kSilenceMs) {
        m_timer.start(static_cast<int>(kSilenceMs - quietMs));
        return;
    }
    setSilentSeconds(static_cast<int>(quietMs / kMsPerSecond));
    // Again when the count goes up by one.
    m_timer.start(static_cast<int>(kMsPerSecond - quietMs % kMsPerSecond));
}

void SilenceWatch::setSilentSeconds(int seconds)
{
    if (seconds == m_silentSeconds)
        return;
    m_silentSeconds = seconds;
    Q_EMIT silentSecondsChanged();
}
