#pragma once

#include <QObject>
#include <QString>

class EventWatch;
class PortInventory;
class ReadingStream;
class Recorder;
class RemoteSource;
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

public:
    // Stations on a broker as a second source: the telegrams of the one chosen go through the
    // stream, and the silence watch waits for them as for a link's. Set before a window views
    // the monitor; the source stays the caller's.
    void setRemote(RemoteSource *remote);
    RemoteSource *remote() const { return m_remote; }

private:
    void writeEvent(const AlarmEvent &event);

    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    RemoteSource *m_remote = nullptr;
    QString m_remoteStation; // the one the silence watch waits for
    EventWatch *m_events = nullptr;
};
