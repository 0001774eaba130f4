#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "measurement/reading.h"
#include "recording/dayarchive.h"

class RecordFile;

// Why a recording ended on its own.
struct RecordingError
{
    enum class Step { Open, Write };
    Step step = Step::Open;
    QString path;
    int systemError = 0; // errno
};

// Records every telegram to CSV (recordingrows.h): into one file, or into a folder with a new
// file each UTC day (netzfrequenz-2026-12-16.csv). Rows wait in the file's buffer and are handed
// to the system at least once a second and on stop, which also syncs them to the disk, so a
// crash loses at most the last second. Times never go backwards within a file. A row more than
// kMaxClockDistanceMs from the clock is left out, said once per recording: this host cannot
// have measured it, and a folder would get a file for its day. With archive settings, the days of
// a folder before the one being written are compressed (dayarchive.h) on a thread of its own, at
// start and each time a new day begins, and the days and free space they ask for are kept.
class Recorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFlushIntervalMs = 1000;
    static constexpr std::int64_t kMaxClockDistanceMs = 24 * 60 * 60 * 1000;
    // Milliseconds since the Unix epoch, for the day a recording into a folder starts with and
    // the rows it takes; the system clock unless a test sets another.
    using Clock = std::function<std::int64_t()>;

    explicit Recorder(QObject *parent = nullptr);
    ~Recorder() override; // stops; a failure of the last sync is only logged

    void setClock(Clock clock);
    // For the folder recordings started from now on; nothing leaves the days as they are.
    void setArchiveSettings(std::optional<ArchiveSettings> settings);

    // Starts recording into path: an existing folder, or a file (appended to). False when the
    // file cannot be opened; failed() then says why.
    bool start(const QString &path);
    // Hands the last rows to the system and syncs them to the disk; the error when that failed.
    std::optional<RecordingError> stop();
    bool isRecording() const { return m_file != nullptr; }
    // The name of the file being written ("netzfrequenz-2026-12-16.csv"); empty when stopped.
    QString fileName() const { return m_fileName; }
    // Its whole path; empty when stopped.
    QString filePath() const { return m_path; }
    // The folder recorded into, a file per UTC day; empty when recording into one file.
    QString folder() const { return m_folder; }

    // The telegrams of one receive chunk, with the times the stream of readings gave them.
    void record(std::span<const Reading> telegrams);
    // Hands the rows recorded so far to the system now, as the once-a-second timer does.
    void flush();
    // Rows handed to the system since the recorder was made, over all its files; a row still in
    // the file's buffer when a write failed is not among them.
    std::uint64_t flushedRows() const { return m_flushedRows; }
    // Rows left out since the recorder was made, their times too far from the clock.
    std::uint64_t refusedRows() const { return m_refusedRows; }
    // Rows given while a recording was asked for, from start() to stop(), that never reached
    // the system: those in the buffer when a write failed, and all given while the recording
    // had stopped itself or could not be opened. Counted since the recorder was made.
    std::uint64_t lostRows() const;

    // The day's file name in a folder.
    static QString dailyFileName(std::int64_t timeMs);

Q_SIGNALS:
    // A new file was begun: at start and at each new UTC day in a folder.
    void fileChanged(const QString &fileName);
    // The recording has stopped itself; the rows written before stay in the file.
    void failed(const RecordingError &error);

private:
    bool openFile(const QString &path);
    bool append(const std::string &rows, std::uint64_t rowCount);
    bool syncFile();
    void close();
    void refuse(std::int64_t timeMs, std::int64_t nowMs);
    void fail(RecordingError::Step step);

    Clock m_clock;
    QTimer m_flushTimer;
    std::unique_ptr<RecordFile> m_file;
    std::optional<ArchiveSettings> m_archiveSettings;
    std::unique_ptr<DayArchive> m_archive; // while recording into a folder
    QString m_folder; // set when recording into a folder
    QString m_path;
    QString m_fileName;
    std::int64_t m_day = 0; // UTC day number of the folder's current file
    std::string m_rows;     // the rows of one chunk; its storage is kept for the next
    std::int64_t m_lastTimeUs = 0;
    bool m_unflushed = false;
    std::uint64_t m_pendingRows = 0; // appended since the last flush
    std::uint64_t m_flushedRows = 0;
    std::uint64_t m_refusedRows = 0;
    bool m_refusalLogged = false; // in this recording
    bool m_wanted = false;          // between start() and stop()
    std::uint64_t m_wantedRows = 0; // given while wanted
};
