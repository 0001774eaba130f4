#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

#include "history/alarmdetector.h"
#include "measurement/reading.h"

// The alarm levels watched on the stream of readings: every poll's telegrams go through the
// detector, and while an event runs the silence is looked at once a second, since a stream that
// stops brings no reading that would end it. Keeps the events that ended in this run, the
// oldest dropped beyond kMaxKeptEvents, and those running now.
class EventWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kGapCheckIntervalMs = 1000;
    static constexpr std::size_t kMaxKeptEvents = 10'000;
    // Milliseconds since the Unix epoch, as the stream's times; the system clock unless a test
    // sets another.
    using Clock = std::function<std::int64_t()>;

    explicit EventWatch(QObject *parent = nullptr);

    // Starts watching anew with these levels: what runs is ended, its end unknown.
    void setLevels(std::vector<AlarmLevel> levels);
    const std::vector<AlarmLevel> &levels() const { return m_detector.levels(); }
    void setClock(Clock clock);

    void take(const std::vector<Reading> &telegrams);
    // What the silence up to now ends; the timer calls it while an event runs.
    void checkGap();
    // Ends what runs, its end unknown: the readings stop for good.
    void finish();

    // Ended events of this run, oldest first.
    const std::vector<AlarmEvent> &events() const { return m_events; }
    // Events started and not yet ended, as they were at their start.
    const std::vector<AlarmEvent> &running() const { return m_running; }
    // The running events as finish() would end them now, their end unknown, while they go on
    // here: for a consumer whose part stops (a publisher going offline) and that ends them only
    // for itself.
    std::vector<AlarmEvent> unknownEnds() const { return m_detector.unknownEnds(); }

Q_SIGNALS:
    void eventStarted(const AlarmEvent &event);
    void eventEnded(const AlarmEvent &event);

private:
    void handOn(const std::vector<AlarmEvent> &changes);

    AlarmDetector m_detector;
    Clock m_clock;
    QTimer m_gapTimer;
    std::vector<AlarmEvent> m_events;
    std::vector<AlarmEvent> m_running;
};
