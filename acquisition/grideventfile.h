#pragma once

#include <QObject>

#include <string>
#include <string_view>

#include "acquisition/gridevent.h"
#include "recording/recorder.h"

// The grid events of a recording, beside its file as ereignisse.csv is: CSV, times in UTC with
// microseconds, "." decimals, one row per station of each grid event in the order the stations
// saw it, so that no field has to hold a list of names. The rows of one grid event share its
// start_utc, reach, kind, end_utc and stations; order counts from 1; a delay left out leaves
// delay_ms empty and says why in delay_left_out.
inline constexpr char kGridEventsFileName[] = "netzereignisse.csv";
inline constexpr std::string_view kGridEventsHeader =
    "start_utc,reach,kind,end_utc,stations,order,station,station_start_utc,delay_ms,"
    "delay_left_out\n";

// "2026-12-16T14:03:07.412345Z,netzweit,Sprung,2026-12-16T14:03:08.512345Z,3,1,nord,
// 2026-12-16T14:03:07.412345Z,0.000,\n" and a row for each further station.
std::string gridEventRows(const GridEvent &event);
// "netzweit" or "lokal".
QString reachText(GridEvent::Reach reach);

// Appends each final grid event while the recorder records, opening the file for each one as
// the events' file does.
class GridEventFile : public QObject
{
    Q_OBJECT

public:
    explicit GridEventFile(const Recorder &recorder, QObject *parent = nullptr);

    // Nothing while the recorder is stopped.
    void record(const GridEvent &event);

Q_SIGNALS:
    // The event could not be written; the recording itself goes on.
    void failed(const RecordingError &error);

private:
    const Recorder &m_recorder;
};
