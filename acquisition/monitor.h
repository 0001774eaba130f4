#pragma once

#include <QObject>
#include <QString>

class PortInventory;
class ReadingStream;
class Recorder;
class RemoteSource;
class SilenceWatch;

// What measuring needs with or without a screen: the stream of readings and the consumers that
// show nothing, the recorder and the silence watch, wired to it. A window, or a program without
// one, takes the readings from the same stream.
class Monitor : public QObject
{
    Q_OBJECT

public:
    explicit Monitor(PortInventory &inventory, QObject *parent = nullptr);
    ~Monitor() override;

    PortInventory &inventory() { return m_inventory; }
    ReadingStream &stream() { return *m_stream; }
    Recorder &recorder() { return *m_recorder; }
    SilenceWatch &silence() { return *m_silence; }

    // Stations on a broker as a second source: the telegrams of the one chosen go through the
    // stream, and the silence watch waits for them as for a link's. Set before a window views
    // the monitor; the source stays the caller's.
    void setRemote(RemoteSource *remote);
    RemoteSource *remote() const { return m_remote; }

private:
    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    RemoteSource *m_remote = nullptr;
    QString m_remoteStation; // the one the silence watch waits for
};
