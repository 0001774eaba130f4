/*
 * Builds the German texts the window and the station show for alarm events and for bad alarm
 * settings. Small helpers format the times, with or without a " UTC" suffix, along with the
 * seconds and the wording of the extreme. The public functions combine these with eventCondition,
 * which takes the crossed limit from the alarm levels only while they still match the event. The
 * log-line functions fix the clock to UTC and the numbers to stationLocale, while the window's
 * texts use the clock and locale they are given.
 */
#include "core/eventtexts.h"

#include "core/hertztext.h"
#include "core/recordingtexts.h"
#include "recording/recorder.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace {

constexpr double kMsPerSecond = 1000.0;
constexpr int kDurationDecimals = 1;

QString timeText(std::int64_t timeMs, EventClock clock)
{
    // Only the time of day is shown, with no date; Local uses QDateTime's local time.
    const QDateTime at = clock == EventClock::Utc
                             ? QDateTime::fromMSecsSinceEpoch(timeMs, QTimeZone::utc())
                             : QDateTime::fromMSecsSinceEpoch(timeMs);
    return at.toString(QStringLiteral("HH:mm:ss"));
}

QString zone(EventClock clock)
{
    // This suffix is placed after the last time in a text, so "14:03:07 bis 14:03:12 UTC" names
    // the zone once.
    return clock == EventClock::Utc ? QStringLiteral(" UTC") : QString();
}

QString secondsText(std::int64_t durationMs, const QLocale &locale)
{
    // Example: 4600 ms in a German locale gives "4,6", with one decimal.
    return locale.toString(static_cast<double>(durationMs) / kMsPerSecond, 'f', kDurationDecimals);
}

QString extremeWord(const AlarmEvent &event)
{
    return event.side == AlarmSide::Low ? QStringLiteral("tiefster Wert")
                                        : QStringLiteral("höchster Wert");
}

QString levelName(const AlarmEvent &event)
{
    return QString::fromStdString(event.levelName);
}

} // namespace

QString alarmValueProblem(AlarmValueError error)
{
    // None breaks out to the empty string after the switch, and so does any value outside the
    // listed enumerators.
    switch (error) {
    case AlarmValueError::None:
        break;
    case AlarmValueError::FieldCount:
        return QStringLiteral("braucht vier Werte: untere und obere Grenze in Hz (- für keine), "
                              "Mindestdauer in ms, Hysterese in Hz; oder off");
    case AlarmValueError::BadNumber:
        return QStringLiteral("enthält etwas, das keine Zahl ist (Dezimalpunkt, ohne Einheit)");
    case AlarmValueError::NoLimit:
        return QStringLiteral("braucht eine untere oder eine obere Grenze");
    case AlarmValueError::LowNotBelowHigh:
        return QStringLiteral("hat die untere Grenze nicht unter der oberen");
    case AlarmValueError::Negative:
        return QStringLiteral("hat eine negative Mindestdauer oder Hysterese");
    case AlarmValueError::NotNominal:
        return QStringLiteral("ist weder 50 noch 60");
    case AlarmValueError::LimitOutOfRange:
        return QStringLiteral("hat eine Grenze außerhalb von %1 bis %2 Hz")
            .arg(kAlarmLimitMinHz)
            .arg(kAlarmLimitMaxHz);
    case AlarmValueError::DurationTooLong:
        return QStringLiteral("hat eine Mindestdauer über %1 ms (eine Stunde)")
            .arg(kAlarmDurationMaxMs);
    case AlarmValueError::HysteresisTooLarge:
        return QStringLiteral("hat eine Hysterese über %1 Hz oder nicht unter dem Abstand der "
                              "Grenzen")
            .arg(kAlarmHysteresisMaxHz);
    }
    return QString();
}

QString eventCondition(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                       const QLocale &locale)
{
    const bool low = event.side == AlarmSide::Low;
    std::optional<double> limitHz;
    // A level is used only when the index is in range and its name still equals the event's, so a
    // list changed since the event was found cannot lend it another level's limit. When no limit
    // is found, the text falls back to "zu tief" or "zu hoch".
    if (event.level < levels.size() && levels[event.level].name == event.levelName)
        limitHz = low ? levels[event.level].lowHz : levels[event.level].highHz;
    if (!limitHz)
        return low ? QStringLiteral("zu tief") : QStringLiteral("zu hoch");
    return QStringLiteral("%1 %2 Hz")
        .arg(low ? QStringLiteral("unter") : QStringLiteral("über"), hertzText(*limitHz, locale));
}

QString eventStartText(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                       EventClock clock, const QLocale &locale)
{
    return QStringLiteral("%1: %2 seit %3%4, %5 %6 Hz")
        .arg(levelName(event), eventCondition(event, levels, locale),
             timeText(event.startMs, clock), zone(clock), extremeWord(event),
             hertzText(event.extremeHz, locale));
}

QString eventEndText(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                     EventClock clock, const QLocale &locale)
{
    // The extreme part carries its own time and zone and is used by both forms below.
    const QString extreme = QStringLiteral("%1 %2 Hz um %3%4")
                                .arg(extremeWord(event), hertzText(event.extremeHz, locale),
                                     timeText(event.extremeTimeMs, clock), zone(clock));
    // When the end is unknown, endMs is written as the time after which no readings came, and the
    // duration is given as a lower bound. The zone placeholder %4 is used twice, after each time.
    if (!event.endKnown)
        return QStringLiteral("%1: %2 seit %3%4, Ende unbekannt: keine Messwerte nach %5%4 "
                              "(mindestens %6 s), %7")
            .arg(levelName(event), eventCondition(event, levels, locale),
                 timeText(event.startMs, clock), zone(clock), timeText(event.endMs, clock),
                 secondsText(event.durationMs(), locale), extreme);
    return QStringLiteral("%1: %2 von %3 bis %4%5 (%6 s), %7")
        .arg(levelName(event), eventCondition(event, levels, locale),
             timeText(event.startMs, clock), timeText(event.endMs, clock), zone(clock),
             secondsText(event.durationMs(), locale), extreme);
}

QString runningEventsText(const std::vector<AlarmEvent> &running,
                          const std::vector<AlarmLevel> &levels, const QLocale &locale)
{
    QStringList lines;
    // These lines always use local time without a zone. An empty list joins to an empty string.
    for (const AlarmEvent &event : running)
        lines << QStringLiteral("Ereignis läuft – %1: %2 seit %3")
                     .arg(levelName(event), eventCondition(event, levels, locale),
                          timeText(event.startMs, EventClock::Local));
    return lines.join(QLatin1Char('\n'));
}

QString eventNotificationSummary(const AlarmEvent &event)
{
    // Any kind other than Started is worded as an event that has ended.
    if (event.kind == AlarmEvent::Kind::Started)
        return QStringLiteral("Netzfrequenz-Ereignis: %1").arg(levelName(event));
    return QStringLiteral("Ereignis vorbei: %1").arg(levelName(event));
}

QString eventStartLogLine(const AlarmEvent &event, const std::vector<AlarmLevel> &levels)
{
    // Using UTC and stationLocale makes the log line read the same on every machine.
    return QStringLiteral("Ereignis %1")
        .arg(eventStartText(event, levels, EventClock::Utc, stationLocale()));
}

QString eventEndLogLine(const AlarmEvent &event, const std::vector<AlarmLevel> &levels)
{
    return QStringLiteral("Ereignis vorbei %1")
        .arg(eventEndText(event, levels, EventClock::Utc, stationLocale()));
}

QString eventFileErrorText(const RecordingError &error)
{
    // Names the file's path and the reason systemErrorReason gives for the stored system error.
    return QStringLiteral("Das Ereignis kann nicht in „%1“ geschrieben werden: %2")
        .arg(error.path, systemErrorReason(error.systemError));
}
