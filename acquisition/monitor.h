#pragma once

#include <QObject>

#include "acquisition/hostclock.h"
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "acquisition/historyloader.h"
#include "measurement/reading.h"

class EventRecorder;
class HostClockWatch;
class EventWatch;
class History;
class PortInventory;
class ReadingStream;
class Recorder;
class RemoteSource;
class SilenceWatch;
struct RecordingError;

// What measuring needs with or without a screen: the stream of readings and the consumers that
// show nothing, the recorder, the silence watch and the event watch, wired to it. While
// recording, every event that ends is appended to ereignisse.csv beside the recording's file. A
// window, or a program without one, takes the readings and the events from here.
// Beside a recording "netzfrequenz-2026-12-16.csv", its "netzfrequenz-2026-12-16.clock": a line
// "time_utc,synchronized,estimated_error_s" for each change of the host clock's state while it
// was recorded into; "unknown" when the system tells nothing.
QString clockSidecarPath(const QString &recordingPath);
QByteArray clockSidecarLine(std::int64_t timeMs, const std::optional<HostClockState> &state);

class Monitor : public QObject
{
    Q_OBJECT

public:
    // A station shows no history: without one it saves the history's memory (two rings of
    // several MB, twice over while a rebuild runs) and its work per poll.
    enum class KeepHistory { No, Yes };

    explicit Monitor(PortInventory &inventory, KeepHistory keep = KeepHistory::Yes,
                     QObject *parent = nullptr);
    // Ends what runs, its end unknown, so the events' file has it.
    ~Monitor() override;

    PortInventory &inventory() { return m_inventory; }
    ReadingStream &stream() { return *m_stream; }
    Recorder &recorder() { return *m_recorder; }
    SilenceWatch &silence() { return *m_silence; }
    EventWatch &events() { return *m_events; }
    // The host clock's state; a program starts it. Each change is also a line beside the
    // recording (clockSidecarPath).
    HostClockWatch &hostClock() { return *m_hostClock; }
    const HostClockWatch &hostClock() const { return *m_hostClock; }

    // Stations on a broker as a second source: the telegrams of the one chosen go through the
    // stream, and the silence watch waits for them as for a link's. May be set or replaced at
    // any time: remoteChanged() tells those who view it, and a replaced source goes after it.
    void setRemote(std::unique_ptr<RemoteSource> remote);
    RemoteSource *remote() const { return m_remote.get(); }

    // The last 24 hours and 90 days of the stream (history.h). Recording into a folder rebuilds
    // it from the day files there, as many days as it keeps minutes from the first file on, in
    // the background; the stream goes on adding meanwhile, and what it added is kept. Only for a
    // monitor that keeps one.
    bool keepsHistory() const { return m_history != nullptr; }
    const History &history() const { return *m_history; }
    bool rebuildingHistory() const;
    // What the last rebuild read, missed or skipped; nothing before one ended.
    const std::optional<LoadedHistory> &lastRebuild() const { return m_lastRebuild; }
    void rebuildHistory(const QString &folder);

Q_SIGNALS:
    // A poll's telegrams, once the recorder, the silence watch, the event watch and the history
    // have taken them: what those tell already counts them, whoever was connected first.
    void telegramsTaken(const std::vector<Reading> &telegrams);
    // Another remote source, or none; remote() is the new one.
    void remoteChanged();
    // The history was replaced by one rebuilt from recordings.
    void historyRebuilt();
    // An ended event could not be written; the recording itself goes on.
    void eventFileFailed(const RecordingError &error);

private:
    void follow(RemoteSource &remote);
    void historyLoaded(const LoadedHistory &loaded);
    void recordHostClock();

    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    EventRecorder *m_eventRecorder = nullptr;
    std::unique_ptr<RemoteSource> m_remote;
    QString m_remoteStation; // the one the silence watch waits for
    EventWatch *m_events = nullptr;
    HostClockWatch *m_hostClock = nullptr;
    std::unique_ptr<History> m_history;
    HistoryLoader *m_loader = nullptr;
    QString m_rebuiltFolder;
    // The newest telegram's time; before the first, when the monitor was made. Times go
    // backwards only where the source changes, so every telegram recorded from here on by the
    // same source is at least as new.
    std::int64_t m_newestMs = 0;
    std::optional<LoadedHistory> m_lastRebuild;
};
