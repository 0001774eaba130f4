#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// A configuration file of `key = value` lines; blank lines and lines starting with "#" or ";"
// are comments, a "[section]" line is allowed and ignored. Values are taken as written, blanks
// around them trimmed, so a path may hold any character but a line end.
struct ConfigFile
{
    std::map<QString, QString> values;
    std::map<QString, int> lines; // where each key stands, for messages
};

// Nothing and the reason in `error` when the file cannot be read or a line is no `key = value`.
std::optional<ConfigFile> readConfigFile(const QString &path, QString &error);

// Where a broker's password comes from when no password file is named: the window and the
// station read the same variable.
inline constexpr char kMqttPasswordVariable[] = "TAVELKORN_MQTT_PASSWORD";

// Whether a file named by a setting (a CA file) can be read; the reason in `why` when not.
bool isReadableFile(const QString &path, QString &why);

// The first line of a password file, as one written with echo has it; nothing and the reason in
// `why` when it cannot be read.
std::optional<QString> readPasswordFile(const QString &path, QString &why);

// A yes/no setting: yes, true, on, 1, ja or no, false, off, 0, nein, in any case; nothing and
// the reason in `why` when it is neither.
std::optional<bool> switchOf(const QString &value, QString &why);

// A file's keys for a --help text: comma-separated lines of at most 78 characters, each
// indented by `indent` blanks to the help's column.
QString helpKeyLines(const QStringList &keys, qsizetype indent);
