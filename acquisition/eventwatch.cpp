/*
 * Feeds the stream's telegrams through an AlarmDetector, and handOn passes each start and end it
 * reports on as a signal. handOn also keeps the running and ended lists, and it keeps the gap
 * timer going only while something runs. setLevels() ends what runs before replacing the detector,
 * so no event outlives the levels that started it.
 */
#include "acquisition/eventwatch.h"

#include <QDateTime>

#include <algorithm>

EventWatch::EventWatch(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Coarse, so it shares the wakeups of the link's poll; it runs only while an event does.
    m_gapTimer.setTimerType(Qt::CoarseTimer);
    m_gapTimer.setInterval(kGapCheckIntervalMs);
    connect(&m_gapTimer, &QTimer::timeout, this, &EventWatch::checkGap);
}

void EventWatch::setLevels(std::vector<AlarmLevel> levels)
{
    finish();
    m_detector = AlarmDetector(std::move(levels));
}

void EventWatch::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void EventWatch::take(const std::vector<Reading> &telegrams)
{
    handOn(m_detector.feed(telegrams));
}

void EventWatch::checkGap()
{
    handOn(m_detector.checkGap(m_clock()));
}

void EventWatch::finish()
{
    handOn(m_detector.finish());
}

void EventWatch::handOn(const std::vector<AlarmEvent> &changes)
{
    for (const AlarmEvent &event : changes) {
        if (event.kind == AlarmEvent::Kind::Started) {
            m_running.push_back(event);
            Q_EMIT eventStarted(event);
            continue;
        }
        // An end removes its start by isSameEventAs; the ended list drops its oldest entry once it
        // holds kMaxKeptEvents.
        std::erase_if(m_running, [&](const AlarmEvent &e) { return e.isSameEventAs(event); });
        if (m_events.size() == kMaxKeptEvents)
            m_events.erase(m_events.begin());
        m_events.push_back(event);
        Q_EMIT eventEnded(event);
    }
    if (m_running.empty())
        m_gapTimer.stop();
    else if (!m_gapTimer.isActive())
        m_gapTimer.start();
}
