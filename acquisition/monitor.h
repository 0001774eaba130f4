#pragma once

#include <QObject>

class PortInventory;
class ReadingStream;
class Recorder;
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

private:
    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
};
