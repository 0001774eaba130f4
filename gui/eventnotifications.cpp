/*
 * Turns each started and ended alarm event from EventWatch into a desktop notification. Both
 * notifications use the same key, so the notifier can match an event's end to its start. The start
 * is sent as critical and the end as normal with Then::Last. The lambdas hold both objects by
 * reference. That is sound only because Qt drops the connection when either the sender or the
 * context object, the notifier, is destroyed.
 */
#include "gui/eventnotifications.h"

#include "acquisition/eventwatch.h"
#include "core/eventtexts.h"
#include "gui/desktopnotifier.h"

#include <QLocale>

namespace {

// One key per event: its start and end share it.
QString eventKey(const AlarmEvent &event)
{
    // The low side maps to 0 and any other side to 1. A level "L", high side, starting at 1000 ms
    // gives "L/1/1000".
    return QStringLiteral("%1/%2/%3")
        .arg(QString::fromStdString(event.levelName))
        .arg(event.side == AlarmSide::Low ? 0 : 1)
        .arg(event.startMs);
}

} // namespace

void notifyEvents(EventWatch &events, DesktopNotifier &notifier)
{
    QObject::connect(&events, &EventWatch::eventStarted, &notifier,
                     [&events, &notifier](const AlarmEvent &event) {
                         notifier.notify(
                             eventKey(event), eventNotificationSummary(event),
                             eventStartText(event, events.levels(), EventClock::Local, QLocale()),
                             DesktopNotifier::Urgency::Critical);
                     });
    QObject::connect(
        &events, &EventWatch::eventEnded, &notifier, [&events, &notifier](const AlarmEvent &event) {
            notifier.notify(eventKey(event), eventNotificationSummary(event),
                            eventEndText(event, events.levels(), EventClock::Local, QLocale()),
                            DesktopNotifier::Urgency::Normal, DesktopNotifier::Then::Last);
        });
}
