/*
 * Formats grid events as CSV rows and appends them beside the recording's file. Each record()
 * opens the file with its header, writes, syncs and reports a failure by the step that failed.
 */
#include "acquisition/grideventfile.h"

#include "history/eventrows.h"
#include "measurement/recordingrows.h"
#include "recording/recordfile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

std::string delayText(double ms)
{
    char text[32];
    // Three fixed decimals: a delay of 12.3456 ms becomes 12.346.
    const int size = std::snprintf(text, sizeof text, "%.3f", ms);
    return std::string(text, static_cast<std::size_t>(size));
}

} // namespace

QString reachText(GridEvent::Reach reach)
{
    return reach == GridEvent::Reach::GridWide ? QStringLiteral("netzweit")
                                               : QStringLiteral("lokal");
}

std::string gridEventRows(const GridEvent &event)
{
    // The fields that every row of the event repeats, ending with the sighting count and a comma
    // so that order follows.
    const std::string common =
        utcTimestampUs(event.startUs) + ',' + reachText(event.reach).toStdString() + ',' +
        csvField(event.kind.toStdString()) + ',' + utcTimestampUs(event.endUs) + ',' +
        std::to_string(event.sightings.size()) + ',';
    std::string rows;
    for (std::size_t i = 0; i < event.sightings.size(); ++i) {
        const GridEventSighting &s = event.sightings[i];
        // order counts from 1; an absent delay leaves its field empty between the commas.
        rows += common + std::to_string(i + 1) + ',' + csvField(s.station.toStdString()) + ',' +
                utcTimestampUs(s.startUs) + ',' + (s.delayMs ? delayText(*s.delayMs) : "") + ',' +
                csvField(s.delayLeftOutWhy.toStdString()) + '\n';
    }
    return rows;
}

GridEventFile::GridEventFile(const Recorder &recorder, QObject *parent)
    : QObject(parent), m_recorder(recorder)
{}

void GridEventFile::record(const GridEvent &event)
{
    if (!m_recorder.isRecording() || event.sightings.empty())
        return;
    const QString path =
        QFileInfo(m_recorder.filePath()).dir().filePath(QLatin1String(kGridEventsFileName));
    int error = 0;
    auto file = RecordFile::open(path.toStdString(), kGridEventsHeader, error);
    // A write counts only once it is both appended and synced. If the open failed, the open's
    // error code is sent; otherwise the file's own error is sent.
    if (file && file->append(gridEventRows(event)) && file->sync())
        return;
    Q_EMIT failed({file ? RecordingError::Step::Write : RecordingError::Step::Open, path,
                   file ? file->error() : error});
}
