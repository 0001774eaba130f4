#pragma once

#include "core/brokerurl.h"

#include <QString>

#include <map>
#include <optional>

// Where a broker's password comes from when no password file is named.
inline constexpr char kMqttPasswordVariable[] = "TAVELKORN_MQTT_PASSWORD";
// A password file holds one line; a larger one is no password file.
inline constexpr qint64 kMaxPasswordFileBytes = 4096;
// The password a password file holds: its first line, trimmed, as a file written with echo has
// it. Nothing, and the reason in `why`, when the file cannot be read within the bound.
std::optional<QString> readPasswordFile(const QString &path, QString &why);

// The settings of a broker that the window and the station read alike, from their
// configuration files and command lines.
struct BrokerKeys
{
    QString url;                     // mqtt= as written; empty: no broker
    std::optional<BrokerUrl> broker; // what url says: there whenever url is not empty
    QString caFile;                  // empty: the system's certificate authorities
    QString password; // from mqtt_password_file or TAVELKORN_MQTT_PASSWORD; never shown
    QString station;  // the name published under, the topic level under the prefix
    QString discoveryPrefix = QStringLiteral("homeassistant"); // empty: no discovery
};

// Checks a key's value and stores it; false, and the reason in `why`, when it does not do.
using BrokerKeySetter = bool (*)(const QString &value, BrokerKeys &keys, QString &why);

// mqtt, mqtt_cafile, mqtt_password_file, station, homeassistant: each key once, for the file
// and the command line, the window and the station alike.
const std::map<QString, BrokerKeySetter> &brokerKeySetters();

// After the file and the command line: the password from the environment and the name from
// `defaultStation` where none was given. A name given or not must do as a topic level when it
// is published under; nothing, or the reason (as "station=NAME why").
std::optional<QString> completeBrokerKeys(BrokerKeys &keys, const QString &defaultStation,
                                          bool publishing);

// A key's value as an error may show it: a broker's or a database's URL with its password
// masked.
QString shownValue(const QString &key, const QString &value);
