#include "acquisition/silencewatch.h"

namespace {
constexpr int kMsPerSecond = 1000;
} // namespace

SilenceWatch::SilenceWatch(QObject *parent) : QObject(parent)
{
    // Coarse and once a second, like the long chart's timer, so Qt fires it in the same wakeup
    // as the serial link's poll and it adds none of its own.
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(kMsPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &SilenceWatch::check);
}

void SilenceWatch::start()
{
    m_sinceTelegram.start();
    m_timer.start();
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
}

void SilenceWatch::check()
{
    const qint64 quietMs = m_sinceTelegram.elapsed();
    setSilentSeconds(quietMs < kSilenceMs ? 0 : static_cast<int>(quietMs / kMsPerSecond));
}

void SilenceWatch::setSilentSeconds(int seconds)
{
    if (seconds == m_silentSeconds)
        return;
    m_silentSeconds = seconds;
    Q_EMIT silentSecondsChanged();
}
