#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "history/folderrebuild.h"

class History;

// What loading a history from recordings brought: the history, and what was read, missing or
// skipped, for the history window to word.
struct LoadedHistory
{
    enum class Source { Folder, File };

    std::shared_ptr<History> history;
    Source source = Source::Folder;
    QString path;
    RebuildReport report;
};

// Reads recordings into a new history on a thread of its own, so the window stays usable
// meanwhile (a day of recordings takes seconds), and hands it over on this object's thread.
// One load at a time; a new one waits for the last to stop. Destroying the loader stops the
// reading and waits for it.
class HistoryLoader : public QObject
{
    Q_OBJECT

public:
    explicit HistoryLoader(QObject *parent = nullptr);
    ~HistoryLoader() override;

    // The day files of at most `days` UTC days up to nowMs, from the folder's first day file on,
    // without the rows from beforeMs on.
    void loadDays(const QString &folder, int days, std::int64_t nowMs, std::int64_t beforeMs);
    // A recorded file, or a folder's day files from its first to its last, at most as many
    // days as the history keeps minutes; day files dated after tomorrow are left out and named.
    void loadPath(const QString &path);
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void loaded(const LoadedHistory &result);

private:
    void run(std::function<LoadedHistory(const std::atomic<bool> &stop)> work);
    void stop();

    std::thread m_worker;
    std::atomic<bool> m_stop = false;
    bool m_busy = false;
    std::uint64_t m_loads = 0; // on this object's thread only
};
