/*
 * Turns one station's readings into start and end events, and groups those of many stations into
 * grid events. StationEvents runs an alarm detector, which works in milliseconds, and a step
 * detector over the same readings, and gives both as StationEvent in microseconds.
 * GridEventCorrelator keeps open grid events oldest first: take() attaches each station event to
 * one, advance() releases those no station can change any more, and finish() releases all of them.
 */
#include "acquisition/gridevents.h"

#include "measurement/reading.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr std::int64_t kUsPerMs = 1000;
constexpr double kUsPerMsDouble = 1000.0;

} // namespace

StationEvents::StationEvents(std::vector<AlarmLevel> levels, double stepThresholdHz)
    : m_alarms(std::move(levels)), m_steps(stepThresholdHz)
{}

std::vector<StationEvent> StationEvents::feed(std::span<const Reading> readings)
{
    std::vector<StationEvent> out;
    add(m_alarms.feed(readings), out);
    add(m_steps.feed(readings), out);
    return out;
}

std::vector<StationEvent> StationEvents::checkGap(std::int64_t nowUs)
{
    std::vector<StationEvent> out;
    // The alarm detector counts milliseconds, so the sub-millisecond part is dropped:
    // 1'700'000'000'123'456 µs becomes 1'700'000'000'123 ms.
    add(m_alarms.checkGap(nowUs / kUsPerMs), out);
    add(m_steps.checkGap(nowUs), out);
    return out;
}

std::vector<StationEvent> StationEvents::finish()
{
    std::vector<StationEvent> out;
    add(m_alarms.finish(), out);
    add(m_steps.finish(), out);
    return out;
}

void StationEvents::add(const std::vector<AlarmEvent> &alarms, std::vector<StationEvent> &out) const
{
    for (const AlarmEvent &alarm : alarms)
        out.push_back({alarm.kind == AlarmEvent::Kind::Started ? StationEvent::Change::Started
                                                               : StationEvent::Change::Ended,
                       QString::fromStdString(alarm.levelName), alarm.startMs * kUsPerMs,
                       alarm.endMs * kUsPerMs,
                       alarm.side == AlarmSide::Low ? StationEvent::Direction::Down
                                                    : StationEvent::Direction::Up});
}

void StationEvents::add(const std::vector<StepEvent> &steps, std::vector<StationEvent> &out)
{
    for (const StepEvent &step : steps)
        out.push_back({step.kind == StepEvent::Kind::Started ? StationEvent::Change::Started
                                                             : StationEvent::Change::Ended,
                       QLatin1String(kStepKind), step.startUs, step.endUs,
                       step.toHz < step.fromHz ? StationEvent::Direction::Down
                                               : StationEvent::Direction::Up});
}

GridEventCorrelator::GridEventCorrelator(GridEventTimes times) : m_times(times)
{}

bool GridEventCorrelator::runs(const Open &open)
{
    // running counts a station's starts minus its ends in this event; any count above zero keeps
    // the event open.
    return std::any_of(open.sightings.begin(), open.sightings.end(),
                       [](const Sighting &s) { return s.running > 0; });
}

std::int64_t GridEventCorrelator::closesAt(const Open &open) const
{
    std::int64_t firstUs = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastUs = std::numeric_limits<std::int64_t>::min();
    for (const Sighting &s : open.sightings) {
        firstUs = std::min(firstUs, s.startUs);
        lastUs = std::max(lastUs, s.lastUs);
    }
    // For example, with the first start at 0, the last end at 4 s, a 3 s window, a 10 s merge time
    // and a 2 s settle time, the event closes at max(3, 14) + 2 = 16 s.
    return std::max(firstUs + m_times.windowUs, lastUs + m_times.mergeUs) + m_times.settleUs;
}

std::optional<GridEvent>
GridEventCorrelator::take(const QString &station, const StationEvent &event, const ClockInfo &clock)
{
    // Only a clock known to be unsynchronised is unusable; an unknown state counts as usable.
    const bool usable = clock.hostSynchronized != false;
    const auto ofStation = [&](Open &open) {
        return std::find_if(open.sightings.begin(), open.sightings.end(),
                            [&](const Sighting &s) { return s.station == station; });
    };

    if (event.change == StationEvent::Change::Ended) {
        // The newest sighting of this station's kind: an end belongs to what it started last.
        for (auto open = m_open.rbegin(); open != m_open.rend(); ++open) {
            if (!open->isOf(event))
                continue;
            const auto sighting = ofStation(*open);
            // A sighting with nothing running is passed over, so an extra end cannot drive its
            // count negative; an end that matches no open start yields nothing.
            if (sighting == open->sightings.end() || sighting->running == 0)
                continue;
            --sighting->running;
            sighting->lastUs = std::max(sighting->lastUs, event.endUs);
            sighting->usableClock = usable;
            return shown(*open);
        }
        return std::nullopt;
    }

    // Again at a station that saw this grid event: chatter, or back after a dropout.
    for (auto open = m_open.rbegin(); open != m_open.rend(); ++open) {
        if (!open->isOf(event))
            continue;
        const auto sighting = ofStation(*open);
        if (sighting == open->sightings.end())
            continue;
        std::int64_t lastUs = std::numeric_limits<std::int64_t>::min();
        for (const Sighting &s : open->sightings)
            lastUs = std::max(lastUs, s.lastUs);
        // A grid event that no longer runs still takes the station back when the new start lies
        // within the merge time of any sighting's latest time. With the latest time at 4 s and a
        // 10 s merge time, a start at 13 s joins and one at 15 s does not.
        if (!runs(*open) && event.startUs - lastUs > m_times.mergeUs)
            continue;
        ++sighting->running;
        sighting->lastUs = std::max(sighting->lastUs, event.endUs);
        sighting->usableClock = usable;
        return shown(*open);
    }

    // A station new to a grid event whose starts, with this one, span no more than the window.
    for (auto open = m_open.rbegin(); open != m_open.rend(); ++open) {
        if (!open->isOf(event) || ofStation(*open) != open->sightings.end())
            continue;
        std::int64_t firstUs = event.startUs;
        std::int64_t lastStartUs = event.startUs;
        for (const Sighting &s : open->sightings) {
            firstUs = std::min(firstUs, s.startUs);
            lastStartUs = std::max(lastStartUs, s.startUs);
        }
        // The span covers all starts, the new one included: starts at 0 and 2 s plus a new one at
        // 3.5 s span 3.5 s, which exceeds a 3 s window.
        if (lastStartUs - firstUs > m_times.windowUs)
            continue;
        // A full grid event refuses the station here, without trying older events or opening a new
        // one.
        if (open->sightings.size() >= kMaxSightings)
            return std::nullopt;
        open->sightings.push_back(
            {station, event.startUs, std::max(event.startUs, event.endUs), 1, usable});
        return shown(*open);
    }

    // At kMaxOpen the oldest open event goes to m_early as it stands, to be handed out by the next
    // advance or finish.
    if (m_open.size() >= kMaxOpen) {
        m_early.push_back(shown(m_open.front()));
        m_open.erase(m_open.begin());
    }
    m_open.push_back({event.kind,
                      event.direction,
                      {{station, event.startUs, std::max(event.startUs, event.endUs), 1, usable}}});
    return shown(m_open.back());
}

std::vector<GridEvent> GridEventCorrelator::advance(std::int64_t nowUs)
{
    // Events made final early join the newly final ones, and all of them are sorted by first
    // start.
    std::vector<GridEvent> final = std::exchange(m_early, {});
    std::erase_if(m_open, [&](const Open &open) {
        if (runs(open) || nowUs < closesAt(open))
            return false;
        final.push_back(shown(open));
        return true;
    });
    std::sort(final.begin(), final.end(),
              [](const GridEvent &a, const GridEvent &b) { return a.startUs < b.startUs; });
    return final;
}

std::vector<GridEvent> GridEventCorrelator::finish()
{
    std::vector<GridEvent> final = std::exchange(m_early, {});
    for (const Open &open : m_open)
        final.push_back(shown(open));
    m_open.clear();
    std::sort(final.begin(), final.end(),
              [](const GridEvent &a, const GridEvent &b) { return a.startUs < b.startUs; });
    return final;
}

GridEvent GridEventCorrelator::shown(const Open &open)
{
    std::vector<const Sighting *> order;
    for (const Sighting &s : open.sightings)
        order.push_back(&s);
    std::sort(order.begin(), order.end(), [](const Sighting *a, const Sighting *b) {
        // Equal starts are ordered by station name, so the order does not depend on arrival.
        return a->startUs != b->startUs ? a->startUs < b->startUs : a->station < b->station;
    });
    GridEvent event;
    event.reach = order.size() >= 2 ? GridEvent::Reach::GridWide : GridEvent::Reach::Local;
    event.kind = open.kind;
    event.startUs = order.front()->startUs;
    event.endUs = event.startUs;
    // Delays are measured from the earliest usable sighting; if none is usable, each sighting gets
    // the reason instead. Starts at 10.000 s (unsynchronised), 10.250 s and 10.400 s give no
    // delay, 0.000 ms and 150.000 ms.
    const auto first =
        std::find_if(order.begin(), order.end(), [](const Sighting *s) { return s->usableClock; });
    for (const Sighting *s : order) {
        GridEventSighting sighting{s->station, s->startUs, std::nullopt, QString()};
        if (!s->usableClock)
            sighting.delayLeftOutWhy = clockNotSynchronizedText();
        else if (first != order.end())
            sighting.delayMs = static_cast<double>(s->startUs - (*first)->startUs) / kUsPerMsDouble;
        event.sightings.push_back(std::move(sighting));
        // endUs is the latest time any sighting told, and never earlier than the first start.
        event.endUs = std::max(event.endUs, s->lastUs);
    }
    return event;
}

QString clockNotSynchronizedText()
{
    return QStringLiteral("Uhr nicht synchronisiert");
}
