#pragma once

#include <QString>

#include <vector>

#include "history/alarmdetector.h"
#include "history/alarmlevel.h"

class QLocale;
struct RecordingError;

// What the window and the station say about alarm levels and events, in German, with the
// numbers of the locale given: the window's own, the station's stationLocale().

// Why an alarm_ or nominal value in a settings file does not do.
QString alarmValueProblem(AlarmValueError error);

// The times of an event: the station's log in UTC (as its recording), the window in local time.
enum class EventClock { Utc, Local };

// "unter 49,800 Hz": the limit the event crossed, as the levels it was found with say it.
QString eventCondition(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                       const QLocale &locale);
// "Band: unter 49,800 Hz seit 14:03:07 UTC, tiefster Wert 49,781 Hz"
QString eventStartText(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                       EventClock clock, const QLocale &locale);
// "Band: unter 49,800 Hz von 14:03:07 bis 14:03:12 UTC (4,6 s), tiefster Wert 49,781 Hz um
// 14:03:09 UTC"; an end the data did not show is said to be unknown.
QString eventEndText(const AlarmEvent &event, const std::vector<AlarmLevel> &levels,
                     EventClock clock, const QLocale &locale);
// The status line's tooltip while events run, a line each: "Ereignis läuft – Band: unter
// 49,800 Hz seit 14:03:07"; empty when none does.
QString runningEventsText(const std::vector<AlarmEvent> &running,
                          const std::vector<AlarmLevel> &levels, const QLocale &locale);
// A desktop notification's summary: "Netzfrequenz-Ereignis: Band", "Ereignis vorbei: Band".
QString eventNotificationSummary(const AlarmEvent &event);
// The station's log lines, in the station's locale.
QString eventStartLogLine(const AlarmEvent &event, const std::vector<AlarmLevel> &levels);
QString eventEndLogLine(const AlarmEvent &event, const std::vector<AlarmLevel> &levels);
// An ended event that could not be appended to ereignisse.csv.
QString eventFileErrorText(const RecordingError &error);
