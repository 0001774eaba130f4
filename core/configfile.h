#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// A configuration file of `key = value` lines; blank lines and lines starting with "#" or ";"
// are comments, a "[section]" line is allowed and ignored. Values are taken as written, blanks
// around them trimmed, so a path may hold any character but a line end. Each key stands once.
inline constexpr qint64 kMaxConfigFileBytes = 64 * 1024;
inline constexpr qsizetype kMaxConfigLineLength = 4096;

struct ConfigFile
{
    std::map<QString, QString> values;
    std::map<QString, int> lines; // where each key stands, for messages
};

// Nothing and the reason in `error` when the file cannot be read, is no regular file or is
// larger than kMaxConfigFileBytes, or a line is no `key = value`, is longer than
// kMaxConfigLineLength or repeats a key. A line is never shown: it may be a password.
std::optional<ConfigFile> readConfigFile(const QString &path, QString &error);

// A yes/no setting: yes, true, on, 1, ja or no, false, off, 0, nein, in any case; nothing and
// the reason in `why` when it is neither.
std::optional<bool> switchOf(const QString &value, QString &why);

// A file's keys for a --help text: comma-separated lines of at most 78 characters, each
// indented by `indent` blanks to the help's column.
QString helpKeyLines(const QStringList &keys, qsizetype indent);
