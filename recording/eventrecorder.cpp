/*
 * Appends each ended alarm event as a row to the events file in the recording's folder, opening,
 * writing and syncing it per event, and emits failed naming the open or write step.
 */
#include "recording/eventrecorder.h"

#include "history/eventrows.h"
#include "recording/recordfile.h"

#include <QDir>
#include <QFileInfo>

EventRecorder::EventRecorder(const Recorder &recorder, QObject *parent)
    : QObject(parent), m_recorder(recorder)
{}

void EventRecorder::record(const AlarmEvent &ended)
{
    if (!m_recorder.isRecording())
        return;
    const QString path =
        QFileInfo(m_recorder.filePath()).dir().filePath(QLatin1String(kEventsFileName));
    int error = 0;
    auto file = RecordFile::open(path.toStdString(), kEventsHeader, error);
    if (file && file->append(eventRow(ended)) && file->sync())
        return;
    Q_EMIT failed({file ? RecordingError::Step::Write : RecordingError::Step::Open, path,
                   file ? file->error() : error});
}
