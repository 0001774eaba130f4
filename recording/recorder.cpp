/*
 * Writes readings as CSV rows. start opens one file, or for a folder a file per UTC day plus a
 * DayArchive for the finished days. record filters, orders and appends rows, switching files at
 * UTC midnight, and a coarse timer flushes them. Any failure closes the file and emits failed.
 * Counters of wanted, pending and flushed rows yield lostRows.
 */
#include "recording/recorder.h"

#include "history/timeindex.h"
#include "measurement/recordingrows.h"
#include "recording/recordfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>

Recorder::Recorder(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Coarse: it may share a wakeup with the serial link's poll.
    m_flushTimer.setTimerType(Qt::CoarseTimer);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &Recorder::flush);
}

Recorder::~Recorder()
{
    if (const auto error = stop())
        qWarning("Aufzeichnung: die letzten Zeilen von %s fehlen (Fehler %d)",
                 qUtf8Printable(error->path), error->systemError);
}

void Recorder::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void Recorder::setArchiveSettings(std::optional<ArchiveSettings> settings)
{
    m_archiveSettings = std::move(settings);
}

bool Recorder::start(const QString &path)
{
    if (isRecording())
        return false;
    m_refusalLogged = false;
    m_wanted = true;
    const std::int64_t now = m_clock();
    // A folder path records one file per UTC day; any other path is a single file.
    if (QFileInfo(path).isDir()) {
        m_folder = path;
        m_day = utcDayNumber(now);
        if (!openFile(QDir(path).filePath(dailyFileName(now))))
            return false;
        if (m_archiveSettings) {
            m_archive = std::make_unique<DayArchive>(
                std::filesystem::path(path.toStdU16String()), *m_archiveSettings,
                [](const std::string &message) { qWarning("Aufzeichnung: %s", message.c_str()); });
            // m_day * kDayMs is the midnight of today in ms, so the first pass covers only the
            // earlier days.
            m_archive->startWorker(m_day * kDayMs);
        }
    } else if (!openFile(path)) {
        return false;
    }
    m_flushTimer.start();
    return true;
}

std::optional<RecordingError> Recorder::stop()
{
    // Cleared before the early return so rows arriving after stop never count as wanted.
    m_wanted = false;
    if (!m_file)
        return std::nullopt;
    std::optional<RecordingError> error;
    if (!syncFile())
        error = RecordingError{RecordingError::Step::Write, m_path, m_file->error()};
    close();
    return error;
}

void Recorder::close()
{
    m_flushTimer.stop();
    // Waits for a compression under way to stop; its plain day stays.
    m_archive.reset();
    m_file.reset();
    m_folder.clear();
    m_path.clear();
    m_fileName.clear();
}

void Recorder::record(std::span<const Reading> telegrams)
{
    // Counted even with no file open, so rows arriving after a failure show up as lost.
    if (m_wanted)
        m_wantedRows += telegrams.size();
    if (!m_file || telegrams.empty())
        return;
    std::string &rows = m_rows;
    rows.clear();
    std::uint64_t rowCount = 0;
    const std::int64_t now = m_clock();
    for (const Reading &telegram : telegrams) {
        if (telegram.timeMs() < now - kMaxClockDistanceMs ||
            telegram.timeMs() > now + kMaxClockDistanceMs) {
            refuse(telegram.timeMs(), now);
            continue;
        }
        // A chunk reconstructed back in time, or a clock set back, never reorders the file.
        const Reading row{std::max(telegram.timeUs, m_lastTimeUs), telegram.count};
        const std::int64_t at = row.timeMs();
        // Only folder recordings switch files; a single file takes every day.
        if (!m_folder.isEmpty() && utcDayNumber(at) != m_day) {
            // The rows gathered so far belong to the day before and go into its file before the
            // switch.
            if (!rows.empty() && !append(rows, rowCount))
                return fail(RecordingError::Step::Write);
            rows.clear();
            rowCount = 0;
            m_day = utcDayNumber(at);
            if (!syncFile())
                return fail(RecordingError::Step::Write);
            if (!openFile(QDir(m_folder).filePath(dailyFileName(at))))
                return;
            // The file before is closed: a finished day, unless the recording went back a day.
            if (m_archive)
                m_archive->dayChanged(m_day * kDayMs);
        }
        rows += recordingRowUs(row.timeUs, row.count);
        ++rowCount;
        m_lastTimeUs = row.timeUs;
    }
    if (rowCount == 0)
        return;
    if (!append(rows, rowCount))
        return fail(RecordingError::Step::Write);
    m_unflushed = true;
}

void Recorder::refuse(std::int64_t timeMs, std::int64_t nowMs)
{
    ++m_refusedRows;
    // Left out on purpose: not a row the recording lost.
    --m_wantedRows;
    if (m_refusalLogged)
        return;
    m_refusalLogged = true;
    qWarning("Aufzeichnung: Zeilen mit Zeiten wie %s werden nicht aufgezeichnet, sie liegen mehr "
             "als einen Tag von der Uhr dieses Rechners (%s) entfernt",
             utcTimestamp(timeMs).c_str(), utcTimestamp(nowMs).c_str());
}

std::uint64_t Recorder::lostRows() const
{
    // Rows still in the buffer may yet reach the system; after a failure they are lost.
    return m_wantedRows - m_flushedRows - (m_file ? m_pendingRows : 0);
}

bool Recorder::append(const std::string &rows, std::uint64_t rowCount)
{
    if (!m_file->append(rows))
        return false;
    // Appended but not yet flushed or synced.
    m_pendingRows += rowCount;
    return true;
}

bool Recorder::syncFile()
{
    if (!m_file->sync())
        return false;
    m_flushedRows += m_pendingRows;
    m_pendingRows = 0;
    return true;
}

QString Recorder::dailyFileName(std::int64_t timeMs)
{
    return QStringLiteral("%1-%2.csv")
        .arg(QString::fromLatin1(kRecordingFileStem), QString::fromStdString(utcDate(timeMs)));
}

bool Recorder::openFile(const QString &path)
{
    int error = 0;
    auto file = RecordFile::open(path.toStdString(), kRecordingHeader, error);
    if (!file) {
        close();
        Q_EMIT failed({RecordingError::Step::Open, path, error});
        return false;
    }
    m_file = std::move(file);
    m_path = path;
    m_fileName = QFileInfo(path).fileName();
    // A new file starts its own order of times.
    m_lastTimeUs = 0;
    m_unflushed = false;
    m_pendingRows = 0;
    Q_EMIT fileChanged(m_fileName);
    return true;
}

void Recorder::flush()
{
    if (!m_file || !m_unflushed)
        return;
    // The row counters move only once the flush succeeds.
    if (!m_file->flush())
        return fail(RecordingError::Step::Write);
    m_flushedRows += m_pendingRows;
    m_pendingRows = 0;
    m_unflushed = false;
}

void Recorder::fail(RecordingError::Step step)
{
    // The error code is read before close drops m_file.
    const RecordingError error{step, m_path, m_file ? m_file->error() : 0};
    close();
    Q_EMIT failed(error);
}
