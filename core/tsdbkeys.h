#pragma once

#include "core/tsdburl.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// The settings of a time-series database that the window and the station read alike.
struct TsdbKeys
{
    static constexpr std::uint64_t kDefaultSpoolMb = 64;
    static constexpr std::uint64_t kMaxSpoolMb = std::uint64_t{1} << 20; // 1 TiB

    std::optional<TsdbUrl> url; // tsdb=; nothing: no database
    QString password;           // from tsdb_password_file or TAVELKORN_TSDB_PASSWORD; never shown
    QString spool;              // tsdb_spool=; empty: the program's own place
    std::uint64_t spoolMb = kDefaultSpoolMb;
};

using TsdbKeySetter = bool (*)(const QString &value, TsdbKeys &keys, QString &why);

// tsdb, tsdb_password_file, tsdb_spool, tsdb_spool_mb: each key once, for the file and the
// command line, the window and the station alike.
const std::map<QString, TsdbKeySetter> &tsdbKeySetters();
inline constexpr char kTsdbKey[] = "tsdb";

// After the file and the command line: the password from the environment where no file gave
// one.
void completeTsdbKeys(TsdbKeys &keys);
