/*
 * Builds one chart span per alarm event, keyed by level, side and start: the first event with a
 * key adds a span, open to openEndMs unless it is an Ended one, and a later Ended event with that
 * key overwrites it with its closed span.
 */
#include "history/eventspans.h"

#include <algorithm>

std::vector<EventSpan> eventSpans(const std::vector<AlarmEvent> &events, std::int64_t openEndMs)
{
    std::vector<EventSpan> spans;
    const auto sameEvent = [](const EventSpan &span, const AlarmEvent &event) {
        return span.level == event.level && span.side == event.side &&
               span.startMs == event.startMs;
    };
    for (const AlarmEvent &event : events) {
        const auto known = std::find_if(spans.begin(), spans.end(), [&](const EventSpan &span) {
            return sameEvent(span, event);
        });
        const bool ended = event.kind == AlarmEvent::Kind::Ended;
        // An open span reaches openEndMs but never ends before its own start, so an openEndMs
        // behind the start gives a zero-length span, not a negative one.
        EventSpan span{event.level, event.side, event.startMs,
                       ended ? event.endMs : std::max(openEndMs, event.startMs), !ended};
        if (known == spans.end())
            spans.push_back(span);
        else if (ended)
            *known = span;
    }
    // The stable sort keeps spans with the same start in the order their events first appeared.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const EventSpan &a, const EventSpan &b) { return a.startMs < b.startMs; });
    return spans;
}
