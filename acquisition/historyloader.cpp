#include "acquisition/historyloader.h"

#include "history/history.h"
#include "history/recordingreader.h"
#include "history/timeindex.h"
#include "measurement/reading.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

namespace {

std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A single file read as a folder's day would be, so the window words both alike.
RebuildReport readFile(const QString &path, History &history, const std::atomic<bool> &stop)
{
    RebuildReport report;
    const std::string name = QFileInfo(path).fileName().toStdString();
    const RecordingRead read = readRecordingFile(
        fileSystemPath(path),
        [&history, &stop](std::span<const Reading> rows) {
            if (!stop)
                history.add(rows);
        },
        RecordingFileLimits{kMaxRecordingFileBytes, &stop});
    report.rows = read.rows;
    report.skippedLines = read.skippedLines;
    report.cutOffLines = read.cutOffLastLine ? 1 : 0;
    if (read.outcome == RecordingRead::Outcome::Read)
        report.filesRead.push_back(name);
    else
        report.skippedFiles.push_back({name, read.outcome, read.systemError, read.limitBytes});
    return report;
}

} // namespace

HistoryLoader::HistoryLoader(QObject *parent) : QObject(parent) {}

HistoryLoader::~HistoryLoader()
{
    stop();
}

void HistoryLoader::stop()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
    m_stop = false;
}

void HistoryLoader::run(std::function<LoadedHistory(const std::atomic<bool> &stop)> work)
{
    stop();
    m_busy = true;
    const std::uint64_t load = ++m_loads;
    m_worker = std::thread([this, load, work = std::move(work)] {
        LoadedHistory result = work(m_stop);
        if (m_stop)
            return;
        // Posted to this object: a loader destroyed meanwhile has joined this thread first, and
        // the event for it is dropped with it. A result that a newer load overtook is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, load, result = std::move(result)] {
                if (load != m_loads)
                    return;
                m_busy = false;
                Q_EMIT loaded(result);
            },
            Qt::QueuedConnection);
    });
}

void HistoryLoader::loadDays(const QString &folder, int days, std::int64_t nowMs,
                             std::int64_t beforeMs)
{
    run([folder, days, nowMs, beforeMs](const std::atomic<bool> &stop) {
        LoadedHistory result{std::make_shared<History>(), LoadedHistory::Source::Folder, folder, {}};
        const std::filesystem::path path = fileSystemPath(folder);
        // The days before the folder's first file are no gap in the recording: it began later.
        int count = 1;
        if (const auto recorded = recordedDays(path)) {
            const std::int64_t today = nowMs / kDayMs * kDayMs;
            count = static_cast<int>(
                std::clamp<std::int64_t>((today - recorded->firstDayMs) / kDayMs + 1, 1, days));
        }
        result.report = rebuildFromFolder(path, count, nowMs, *result.history,
                                          RebuildLimits{beforeMs, &stop});
        return result;
    });
}

void HistoryLoader::loadPath(const QString &path)
{
    run([path](const std::atomic<bool> &stop) {
        LoadedHistory result{std::make_shared<History>(), LoadedHistory::Source::Folder, path, {}};
        if (!QFileInfo(path).isDir()) {
            result.source = LoadedHistory::Source::File;
            result.report = readFile(path, *result.history, stop);
            return result;
        }
        const std::filesystem::path folder = fileSystemPath(path);
        // A day file dated after tomorrow by this host's clock is misdated (a clock that was
        // wrong, a name typed by hand); counting back from it would leave out the real days.
        // Tomorrow is still taken: a recording host's clock may run a little ahead.
        const std::int64_t tomorrowMs =
            QDateTime::currentMSecsSinceEpoch() / kDayMs * kDayMs + kDayMs;
        RebuildReport later;
        if (const auto days = recordedDays(folder, tomorrowMs, &later)) {
            const std::int64_t first = std::max(days->firstDayMs,
                                                days->lastDayMs - (History::kDaysKept - 1) * kDayMs);
            const int count = static_cast<int>((days->lastDayMs - first) / kDayMs) + 1;
            result.report = rebuildFromFolder(folder, count, days->lastDayMs, *result.history,
                                              RebuildLimits{.stop = &stop});
        }
        result.report.laterDays = std::move(later.laterDays);
        result.report.laterDayCount = later.laterDayCount;
        return result;
    });
}
