#pragma once

#include "core/tsdbkeys.h"
#include "core/tsdburl.h"

#include <QString>

#include <cstdint>
#include <optional>

// What a station's writer to a database is given.
struct TsdbSettings
{
    static constexpr qsizetype kDefaultBatchBytes = 1 << 20;
    static constexpr int kDefaultFlushIntervalMs = 5000;
    static constexpr unsigned kFirstRetrySeconds = 1;
    static constexpr unsigned kLastRetrySeconds = 60;
    static constexpr int kDefaultRequestTimeoutMs = 10'000;

    TsdbUrl url;
    QString password; // never logged
    QString station;  // the tag station
    QString spoolFolder;
    std::uint64_t maxSpoolBytes = TsdbKeys::kDefaultSpoolMb << 20;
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
