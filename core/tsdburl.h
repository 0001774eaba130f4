#pragma once

#include <QString>
#include <QUrl>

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
