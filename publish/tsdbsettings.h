#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// Where a station writes to a time-series database: the server's base URL as Telegraf's
// InfluxDB output takes it, http://host:8428 or https://…, a path before /write for a
// cluster's insert node (http://vminsert:8480/insert/0/influx), the database or bucket as its
// query (?db=netz). A user may stand in it; a password never does (it would be shown by `ps`
// and logged), neither as user:password@ nor as p= or token= in the query: it comes from a file
// or the environment.
struct TsdbUrl
{
    static constexpr qsizetype kMaxLength = 2048;

    QUrl base; // without the user
    QString user;

    // The endpoint the lines go to: the base's path with /write, its query with precision=ms.
    QUrl writeUrl() const;
    // What a log may show: the base with the user, never a password.
    QString display() const;
};

// Nothing, and the reason in `why`, when the text is no such URL.
std::optional<TsdbUrl> parseTsdbUrl(const QString &text, QString &why);
// The text as an error may show it: a password written into it replaced by "***".
QString maskedTsdbUrl(const QString &text);

// Where the password comes from when no file is named.
inline constexpr char kTsdbPasswordVariable[] = "TAVELKORN_TSDB_PASSWORD";

// What a station's writer to a database is given.
struct TsdbSettings
{
    static constexpr std::uint64_t kDefaultSpoolMb = 64;
    static constexpr std::uint64_t kMaxSpoolMb = std::uint64_t{1} << 20; // 1 TiB
    static constexpr qsizetype kDefaultBatchBytes = 1 << 20;
    static constexpr int kDefaultFlushIntervalMs = 5000;
    static constexpr unsigned kFirstRetrySeconds = 1;
    static constexpr unsigned kLastRetrySeconds = 60;
    static constexpr int kDefaultRequestTimeoutMs = 10'000;

    TsdbUrl url;
    QString password; // never logged
    QString station;  // the tag station
    QString spoolFolder;
    std::uint64_t maxSpoolBytes = kDefaultSpoolMb << 20;
    // A request's body at most: the lines of a batch, and of a file of the spool.
    qsizetype maxBatchBytes = kDefaultBatchBytes;
    int flushIntervalMs = kDefaultFlushIntervalMs;
    // The pause after a failure: from 1 s, doubling up to this.
    unsigned lastRetrySeconds = kLastRetrySeconds;
    // A request without its answer after this is a failure.
    int requestTimeoutMs = kDefaultRequestTimeoutMs;
};

// What a writer to a database has done so far.
struct TsdbCounters
{
    std::uint64_t writtenLines = 0; // acknowledged by the server
    std::uint64_t droppedLines = 0; // the oldest, for the spool's bound
    std::uint64_t refusedLines = 0; // in batches the server called bad data
    std::uint64_t spoolBytes = 0;   // waiting on disk and in memory
    bool reachable = false;         // the last request had an answer
};
