#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "historyloader.h"

class History;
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

    // The last 24 hours and 90 days of the stream (history.h). Recording into a folder rebuilds
    // it from the day files there, in the background; the stream goes on adding meanwhile, and
    // what it added is kept.
    static constexpr int kRebuildDays = 2; // today and yesterday (UTC) hold the last 24 hours
    const History &history() const { return *m_history; }
    bool rebuildingHistory() const;
    // What the last rebuild read, missed or skipped; nothing before one ended.
    const std::optional<LoadedHistory> &lastRebuild() const { return m_lastRebuild; }
    void rebuildHistory(const QString &folder);

Q_SIGNALS:
    // The history was replaced by one rebuilt from recordings.
    void historyRebuilt();

private:
    void historyLoaded(const LoadedHistory &loaded);

    PortInventory &m_inventory;
    ReadingStream *m_stream = nullptr;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    std::unique_ptr<History> m_history;
    HistoryLoader *m_loader = nullptr;
    QString m_rebuiltFolder;
    // The newest telegram's time; before the first, when the monitor was made. Times never go
    // backwards, so every telegram recorded from here on is at least as new.
    std::int64_t m_newestMs = 0;
    std::optional<LoadedHistory> m_lastRebuild;
};
