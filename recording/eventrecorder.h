#pragma once

#include <QObject>

#include "recording/recorder.h"

struct AlarmEvent;

// The events of a recording: while the recorder records, each event that ends is appended to
// ereignisse.csv (eventrows.h) beside the recording's file. The file is opened for each event,
// which is rare: one moved away meanwhile is begun anew, and nothing waits in a buffer.
class EventRecorder : public QObject
{
    Q_OBJECT

public:
    explicit EventRecorder(const Recorder &recorder, QObject *parent = nullptr);

    // Nothing while the recorder is stopped.
    void record(const AlarmEvent &ended);

Q_SIGNALS:
    // The event could not be written; the recording itself goes on.
    void failed(const RecordingError &error);

private:
    const Recorder &m_recorder;
};
