#pragma once

#include "publish/tsdbsettings.h"

#include <QByteArray>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>

// Writes lines of InfluxDB line protocol to a database's /write endpoint, store and forward.
// Lines gather for flushIntervalMs (or up to maxBatchBytes), then go to the spool, a folder of
// files of at most maxBatchBytes each, synced; each file is one POST, sent oldest first, one at
// a time, and removed when the server acknowledges it with a 2xx. So a second goes out in order
// after an outage and after a restart of the station, and one that is sent again after an
// ambiguous failure is the same point (lineprotocol.h). Above maxSpoolBytes the oldest file is
// dropped and its lines counted. A request that fails (no whole answer within
// requestTimeoutMs, a 5xx, a refused login) is tried again after 1 s, the pause doubling up to lastRetrySeconds
// and starting again at 1 s with the next answer; a 400, 413 or 422 says the data itself is
// bad: that batch is logged, counted and dropped, never sent again. Where the spool cannot be
// written, the batch waits in memory under the same bound.
class TsdbWriter : public QObject
{
    Q_OBJECT

public:
    // What is read of a server's answer, for the log: its first line, cut.
    static constexpr qint64 kMaxAnswerBytes = 4096;
    static constexpr qsizetype kMaxShownAnswer = 200;

    explicit TsdbWriter(TsdbSettings settings, QObject *parent = nullptr);
    ~TsdbWriter() override; // stop()

    // Makes the spool folder and takes up what an earlier run left in it; false, with the
    // reason logged, when the folder cannot be made or read.
    bool start();
    // A line with its '\n'.
    void write(const QByteArray &line);
    // What gathered goes to the spool; a request under way is abandoned, its file kept for the
    // next start. start() goes on.
    void stop();

    TsdbCounters counters() const;
    const TsdbSettings &settings() const { return m_settings; }
    // Files in the spool, for the tests.
    qsizetype spooledBatches() const { return static_cast<qsizetype>(m_batches.size()); }

Q_SIGNALS:
    void logLine(const QString &text);
    // Reachable or not, or a counter.
    void changed();

private:
    struct Batch
    {
        qint64 number = 0;
        qint64 bytes = 0;
        qint64 lines = 0;
        // The lines where the file could not be written; empty for one on disk.
        QByteArray memory;
        bool onDisk = false;
    };

    QString batchPath(qint64 number) const;
    void flush();
    void appendToOpenBatch(const QByteArray &lines, qint64 count);
    void keepBound();
    void sendNext();
    void finished(QNetworkReply *reply, const QByteArray &answer);
    qint64 waitingLines() const;
    void dropFront(std::uint64_t &counter);
    void failed(const QString &reason);
    void answered();
    void setReachable(bool reachable);

    TsdbSettings m_settings;
    QDir m_folder;
    QNetworkAccessManager m_network;
    QUrl m_writeUrl;
    QByteArray m_authorization;
    QByteArray m_pending;
    qint64 m_pendingLines = 0;
    // The spool, oldest first; the last one open for appending while m_openBatch is set.
    std::deque<Batch> m_batches;
    bool m_openBatch = false;
    qint64 m_nextNumber = 1;
    QPointer<QNetworkReply> m_reply;
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    QTimer m_requestTimer;
    unsigned m_nextRetrySeconds = TsdbSettings::kFirstRetrySeconds;
    bool m_started = false;
    bool m_failing = false;
    bool m_toldSpoolFull = false;
    bool m_toldRefused = false;
    bool m_toldDiskFailure = false;
    TsdbCounters m_counters;
};
