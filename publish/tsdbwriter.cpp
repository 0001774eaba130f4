/*
 * Sends line-protocol lines to a database's write URL over HTTP, with a spool folder in between.
 * write gathers lines in m_pending. flush, called by the flush timer, by a full batch or by stop,
 * appends them to the open batch file, or to memory when the disk fails, and keepBound then drops
 * the oldest batches beyond the spool's bound. sendNext posts the front batch, one request at a
 * time. finished drops that batch on success or refused data; otherwise the same batch waits for a
 * doubling pause, and start picks up the files an earlier run left.
 */
#include "publish/tsdbwriter.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMsPerSecond = 1000;
// Batch names carry a number padded to twelve digits, so 7 gives tsdb-000000000007.lp. For numbers
// of up to twelve digits, name order is number order.
const QString kBatchPattern = QStringLiteral("tsdb-*.lp");
constexpr int kBatchNumberDigits = 12;

bool syncFile(QFile &file)
{
    // Qt's buffer is flushed to the descriptor before fsync; false means the lines may not be on
    // disk.
    return file.flush() && ::fsync(file.handle()) == 0;
}

// So a new file's name outlasts a power cut.
void syncFolder(const QString &folder)
{
    // When the folder cannot be opened, its sync is skipped without a word.
    const int descriptor = ::open(QFile::encodeName(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

bool isRefusedData(int status)
{
    // Bad lines, a batch too large, data the server will not take (InfluxDB 2's retention).
    return status == 400 || status == 413 || status == 422;
}

QString shownAnswer(const QByteArray &answer)
{
    // Only the first line of the answer is shown, with control characters turned into spaces. At
    // most kMaxShownAnswer characters are kept, and an ellipsis marks a cut.
    QString text = QString::fromUtf8(answer.left(answer.indexOf('\n') < 0 ? answer.size()
                                                                         : answer.indexOf('\n')))
                       .trimmed();
    text.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral(" "));
    if (text.size() > TsdbWriter::kMaxShownAnswer)
        text = text.left(TsdbWriter::kMaxShownAnswer) + QStringLiteral("…");
    return text;
}

} // namespace

TsdbWriter::TsdbWriter(TsdbSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_writeUrl(m_settings.url.writeUrl())
{
    // With a user or a password set, HTTP Basic authorization is sent as user:password in Base64.
    if (!m_settings.url.user.isEmpty() || !m_settings.password.isEmpty())
        m_authorization = QByteArrayLiteral("Basic ") +
                          (m_settings.url.user + QLatin1Char(':') + m_settings.password)
                              .toUtf8()
                              .toBase64();
    // Redirects are not followed, so a 3xx answer goes to failed as "HTTP 3xx" and is retried
    // after the pause.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_flushTimer.setInterval(m_settings.flushIntervalMs);
    // Coarse, so it shares the wakeups of the link's poll.
    m_flushTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_flushTimer, &QTimer::timeout, this, &TsdbWriter::flush);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TsdbWriter::sendNext);
    // The whole answer in this time: Qt's transfer timeout only bounds a pause in it, which a
    // server that trickles would never make.
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setInterval(m_settings.requestTimeoutMs);
    connect(&m_requestTimer, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

TsdbWriter::~TsdbWriter()
{
    stop();
}

QString TsdbWriter::batchPath(qint64 number) const
{
    // Batch 42 becomes tsdb-000000000042.lp in the spool folder.
    return m_folder.filePath(
        QStringLiteral("tsdb-%1.lp").arg(number, kBatchNumberDigits, 10, QLatin1Char('0')));
}

bool TsdbWriter::start()
{
    // A second start does nothing.
    if (m_started)
        return true;
    const QString folder = m_settings.spoolFolder;
    if (!QDir().mkpath(folder)) {
        Q_EMIT logLine(QStringLiteral("Datenbank: der Zwischenspeicher %1 lässt sich nicht "
                                      "anlegen")
                           .arg(folder));
        return false;
    }
    // The folder is read only while nothing is held, so a start after stop keeps its batches
    // rather than reading the files again.
    if (m_batches.empty() && !m_openBatch) {
        m_folder = QDir(folder);
        const QStringList names = m_folder.entryList({kBatchPattern}, QDir::Files, QDir::Name);
        static const QRegularExpression kName(QStringLiteral("^tsdb-(\\d{1,18})\\.lp$"));
        // A file of an earlier run is at most one batch and its last line; a larger one is
        // not ours and stays where it is.
        const qint64 largest = m_settings.maxBatchBytes + m_settings.maxBatchBytes / 2;
        // With the default batch of 1048576 bytes, largest is 1572864. Names must be tsdb-, one to
        // eighteen digits and .lp; other files that match the glob are skipped.
        for (const QString &name : names) {
            const QRegularExpressionMatch match = kName.match(name);
            if (!match.hasMatch())
                continue;
            QFile file(m_folder.filePath(name));
            if (file.size() > largest || !file.open(QIODevice::ReadWrite)) {
                Q_EMIT logLine(QStringLiteral("Datenbank: %1 im Zwischenspeicher ist zu groß "
                                              "oder nicht lesbar und bleibt liegen")
                                   .arg(name));
                continue;
            }
            QByteArray lines = file.readAll();
            // A line cut by a crash while it was appended.
            const qsizetype end = lines.lastIndexOf('\n') + 1;
            if (end < lines.size()) {
                lines.truncate(end);
                // The file is cut to match, so the bytes counted below are exactly what sendNext
                // reads.
                file.resize(end);
            }
            file.close();
            // A file without one whole line is removed.
            if (lines.isEmpty()) {
                QFile::remove(file.fileName());
                continue;
            }
            Batch batch;
            batch.number = match.captured(1).toLongLong();
            batch.bytes = lines.size();
            batch.lines = lines.count('\n');
            batch.onDisk = true;
            m_batches.push_back(batch);
            // New batches are numbered after the largest found, so they sort after the old ones.
            m_nextNumber = std::max(m_nextNumber, batch.number + 1);
        }
        if (!m_batches.empty())
            Q_EMIT logLine(QStringLiteral("Datenbank: %1 Zeilen aus dem Zwischenspeicher %2 "
                                          "werden nachgeschickt")
                               .arg(waitingLines())
                               .arg(folder));
    }
    m_started = true;
    // Spool files beyond maxSpoolBytes are dropped before anything is sent.
    keepBound();
    m_flushTimer.start();
    sendNext();
    return true;
}

void TsdbWriter::write(const QByteArray &line)
{
    // Lines written while stopped are not kept, and empty lines are ignored.
    if (!m_started || line.isEmpty())
        return;
    m_pending += line;
    ++m_pendingLines;
    // Besides the timer, a batch is flushed as soon as pending reaches maxBatchBytes.
    if (m_pending.size() >= m_settings.maxBatchBytes)
        flush();
}

void TsdbWriter::stop()
{
    if (!m_started)
        return;
    // Into the spool, with nothing sent any more.
    m_started = false;
    // m_started is cleared before flush, so the pending lines still go into the spool but flush's
    // sendNext posts nothing.
    flush();
    m_flushTimer.stop();
    m_retryTimer.stop();
    m_requestTimer.stop();
    // The request under way is abandoned, and its batch stays at the front to be sent after the
    // next start; disconnecting first keeps finished from running for it.
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TsdbWriter::flush()
{
    if (!m_pending.isEmpty()) {
        appendToOpenBatch(m_pending, m_pendingLines);
        m_pending.clear();
        m_pendingLines = 0;
        // changed tells listeners that the spool grew.
        keepBound();
        Q_EMIT changed();
    }
    sendNext();
}

void TsdbWriter::appendToOpenBatch(const QByteArray &lines, qint64 count)
{
    // Lines join the open batch only while it stays within maxBatchBytes. Otherwise, or when its
    // file cannot be opened or written, a new batch begins.
    if (m_openBatch && !m_batches.empty() &&
        m_batches.back().bytes + lines.size() <= m_settings.maxBatchBytes) {
        Batch &open = m_batches.back();
        if (!open.onDisk) {
            // A batch kept in memory after a disk failure goes on taking lines in memory.
            open.memory += lines;
            open.bytes += lines.size();
            open.lines += count;
            return;
        }
        QFile file(batchPath(open.number));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const bool written = file.write(lines) == lines.size() && syncFile(file);
            if (written) {
                open.bytes += lines.size();
                open.lines += count;
                return;
            }
            // What came of a write half done is taken back, so the file holds whole lines.
            file.resize(open.bytes);
        }
    }
    Batch batch;
    batch.number = m_nextNumber++;
    batch.bytes = lines.size();
    batch.lines = count;
    QFile file(batchPath(batch.number));
    // NewOnly refuses an existing file, so a spool file is never overwritten; a refusal sends the
    // lines to memory.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
        file.write(lines) == lines.size() && syncFile(file)) {
        file.close();
        syncFolder(m_folder.path());
        batch.onDisk = true;
    } else {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        batch.memory = lines;
        // m_toldDiskFailure keeps later disk failures out of the log.
        if (!m_toldDiskFailure) {
            m_toldDiskFailure = true;
            Q_EMIT logLine(QStringLiteral("Datenbank: der Zwischenspeicher %1 lässt sich nicht "
                                          "schreiben (%2); die Zeilen warten im Speicher")
                               .arg(m_folder.path(), reason));
        }
    }
    m_batches.push_back(std::move(batch));
    // The new batch becomes the open one, so the next flush appends to it.
    m_openBatch = true;
}

void TsdbWriter::keepBound()
{
    std::uint64_t bytes = 0;
    for (const Batch &batch : m_batches)
        bytes += static_cast<std::uint64_t>(batch.bytes);
    // The batch under way is the oldest, but it is on its way: the next one goes instead.
    while (bytes > m_settings.maxSpoolBytes) {
        const std::size_t index = m_reply ? 1 : 0;
        // If only the batch under way is left, the loop stops even above the bound.
        if (index >= m_batches.size())
            break;
        const Batch &oldest = m_batches[index];
        bytes -= static_cast<std::uint64_t>(oldest.bytes);
        m_counters.droppedLines += static_cast<std::uint64_t>(oldest.lines);
        if (oldest.onDisk)
            QFile::remove(batchPath(oldest.number));
        // Dropping the last batch closes it, so the next flush starts a new file.
        if (index + 1 == m_batches.size())
            m_openBatch = false;
        m_batches.erase(m_batches.begin() + static_cast<std::ptrdiff_t>(index));
        if (!m_toldSpoolFull) {
            m_toldSpoolFull = true;
            Q_EMIT logLine(QStringLiteral("Datenbank: der Zwischenspeicher ist mit %1 MB voll; "
                                          "die ältesten Zeilen werden verworfen und gezählt")
                               .arg(m_settings.maxSpoolBytes / (1024.0 * 1024.0), 0, 'g', 3));
        }
    }
}

void TsdbWriter::sendNext()
{
    // At most one request is posted; the loop goes round again only after an unreadable front
    // batch was dropped.
    while (m_started && !m_reply && !m_retryTimer.isActive() && !m_batches.empty()) {
        if (m_batches.size() == 1)
            m_openBatch = false; // what comes next goes to a new file
        const Batch &batch = m_batches.front();
        QByteArray body = batch.memory;
        if (batch.onDisk) {
            QFile file(batchPath(batch.number));
            if (!file.open(QIODevice::ReadOnly)) {
                Q_EMIT logLine(QStringLiteral("Datenbank: %1 lässt sich nicht lesen (%2); seine "
                                              "%3 Zeilen sind verloren")
                                   .arg(file.fileName(), file.errorString())
                                   .arg(batch.lines));
                dropFront(m_counters.droppedLines);
                continue;
            }
            // Only batch.bytes are read, the whole lines counted when the batch was made.
            body = file.read(batch.bytes);
        }
        QNetworkRequest request(m_writeUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("text/plain; charset=utf-8"));
        if (!m_authorization.isEmpty())
            request.setRawHeader(QByteArrayLiteral("Authorization"), m_authorization);
        QNetworkReply *reply = m_network.post(request, body);
        m_reply = reply;
        m_requestTimer.start();
        // Only the start of an answer is kept; the rest is read and thrown away, so a server
        // that talks on cannot fill the memory.
        auto answer = std::make_shared<QByteArray>();
        connect(reply, &QNetworkReply::readyRead, this, [reply, answer] {
            // room is what is left of kMaxAnswerBytes; once it reaches zero, data is only skipped.
            const qint64 room = kMaxAnswerBytes - answer->size();
            if (room > 0)
                *answer += reply->read(room);
            reply->skip(reply->bytesAvailable());
        });
        // answer is shared by both lambdas, so finished gets what readyRead kept.
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, answer] { finished(reply, *answer); });
    }
}

void TsdbWriter::dropFront(std::uint64_t &counter)
{
    // The caller picks the counter that says why the lines go: written, refused or dropped.
    const Batch &front = m_batches.front();
    counter += static_cast<std::uint64_t>(front.lines);
    if (front.onDisk)
        QFile::remove(batchPath(front.number));
    // Taking the last batch closes it, so the next flush starts a new file.
    if (m_batches.size() == 1)
        m_openBatch = false;
    m_batches.pop_front();
}

void TsdbWriter::finished(QNetworkReply *reply, const QByteArray &answer)
{
    reply->deleteLater();
    // Only the current request's answer is acted on; any other reply is only deleted.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    m_requestTimer.stop();
    // A reply without an HTTP status gives 0, which is neither success nor refused data.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An answer cut off (abandoned for its time, the connection lost) acknowledges nothing,
    // whatever its status line said.
    const bool whole = reply->error() == QNetworkReply::NoError;
    if (status >= 200 && status < 300 && whole) {
        dropFront(m_counters.writtenLines);
        m_toldRefused = false;
        answered();
    } else if (isRefusedData(status)) {
        const qint64 lines = m_batches.front().lines;
        dropFront(m_counters.refusedLines);
        // The refusal is logged once until a success clears m_toldRefused.
        if (!m_toldRefused) {
            m_toldRefused = true;
            Q_EMIT logLine(QStringLiteral("Datenbank: %1 nimmt %2 Zeilen nicht an (HTTP %3: %4); "
                                          "sie werden verworfen, nicht wiederholt, und gezählt")
                               .arg(m_settings.url.display())
                               .arg(lines)
                               .arg(status)
                               .arg(shownAnswer(answer)));
        }
        answered();
    } else {
        // A 503 gives "HTTP 503" followed by the answer's first line. A 2xx answer cut off by the
        // request timer gives Qt's error text instead.
        QString reason = status && !(status >= 200 && status < 300)
                             ? QStringLiteral("HTTP %1").arg(status)
                             : reply->errorString();
        if (status && !answer.isEmpty())
            reason += QStringLiteral(": ") + shownAnswer(answer);
        // The batch stays at the front, and the retry timer calls sendNext later.
        failed(reason);
        return;
    }
    Q_EMIT changed();
    sendNext();
}

void TsdbWriter::failed(const QString &reason)
{
    // m_failing logs a failure once per outage; answered logs the recovery.
    if (!m_failing) {
        m_failing = true;
        Q_EMIT logLine(QStringLiteral("Datenbank: %1: %2; die Zeilen warten im Zwischenspeicher "
                                      "%3, neuer Versuch nach %4 s, die Pause verdoppelt bis %5 s")
                           .arg(m_settings.url.display(), reason, m_folder.path())
                           .arg(TsdbSettings::kFirstRetrySeconds)
                           .arg(m_settings.lastRetrySeconds));
    }
    setReachable(false);
    // From 1 s, where answered sets it, the pauses run 1, 2, 4, 8, 16, 32, 60, 60 s with a 60 s
    // bound.
    m_retryTimer.start(static_cast<int>(m_nextRetrySeconds) * kMsPerSecond);
    m_nextRetrySeconds = std::min(m_nextRetrySeconds * 2, m_settings.lastRetrySeconds);
}

void TsdbWriter::answered()
{
    m_nextRetrySeconds = TsdbSettings::kFirstRetrySeconds;
    if (m_failing) {
        m_failing = false;
        Q_EMIT logLine(QStringLiteral("Datenbank: %1 wieder erreichbar; %2 Zeilen werden "
                                      "nachgeschickt")
                           .arg(m_settings.url.display())
                           .arg(waitingLines()));
    }
    setReachable(true);
}

void TsdbWriter::setReachable(bool reachable)
{
    // changed is emitted only when reachability flips.
    if (reachable == m_counters.reachable)
        return;
    m_counters.reachable = reachable;
    Q_EMIT changed();
}

qint64 TsdbWriter::waitingLines() const
{
    // Waiting lines include the pending ones not yet flushed.
    qint64 lines = m_pendingLines;
    for (const Batch &batch : m_batches)
        lines += batch.lines;
    return lines;
}

TsdbCounters TsdbWriter::counters() const
{
    // spoolBytes is worked out on each call from pending and every batch, whether in memory or on
    // disk.
    TsdbCounters counters = m_counters;
    counters.spoolBytes = static_cast<std::uint64_t>(m_pending.size());
    for (const Batch &batch : m_batches)
        counters.spoolBytes += static_cast<std::uint64_t>(batch.bytes);
    return counters;
}
