#pragma once

#include <QObject>
#include <QString>

class QWidget;
class Recorder;
struct RecordingError;

// The window's side of recording: starting and stopping it, asking where to record, the
// window's title while it runs and the error box over the window when it cannot go on. The
// recording itself belongs to the recorder, which runs without any window.
class RecordingControl : public QObject
{
    Q_OBJECT

public:
    RecordingControl(Recorder &recorder, QWidget &window);

    // Stops a recording that runs, then records into a file or a folder; the error box says why
    // it cannot.
    bool start(const QString &path);
    // Syncs the last rows; the error box says when that failed.
    void stop();
    bool isRecording() const;
    // Asks where to record, then starts there.
    void askToStart();

private:
    void failed(const RecordingError &error);
    void showTitle(const QString &fileName);

    Recorder &m_recorder;
    QWidget &m_window;
};
