#pragma once

#include <QObject>

class EventWatch;
class PortInventory;
class ReadingStream;
class Recorder;
class SilenceWatch;
struct AlarmEvent;
struct RecordingError;

// What measuring needs with or without a screen: the stream of readings and the consumers that
// show nothing, the recorder, the silence watch and the event watch, wired to it. While
// recording, every event that ends is appended to ereignisse.csv beside the recording's file. A
// window, or a program without one, takes the readings and the events from here.
class Monitor : public QObject
{
    Q_OBJECT

public:
    explicit Monitor(PortInventory &inventory, QObject *parent = nullptr);
    // Ends what runs, its end unknown, so the events' file has it.
    ~Monitor() override;

    PortInventory &inventory() { return m_inventory; }
    ReadingStream &stream() { return *m_stream; }
    Recorder &recorder() { return *m_recorder; }
    SilenceWatch &silence() { return *m_silence; }
    EventWatch &events() { return *m_events; }

Q_SIGNALS:
    // An ended event could not be written; the recording itself goes on.
    void eventFileFailed(const RecordingError &error);

private:
    void writeEvent(const AlarmEvent &event);

    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    EventWatch *m_events = nullptr;
};
