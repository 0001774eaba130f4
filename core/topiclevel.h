#pragma once

#include <QString>

#include <optional>

// A station's name as a topic level: not empty, at most kMaxStationIdLength characters, none of
// the characters MQTT gives a meaning in topics ("/", "+", "#") nor control characters. The
// window and the station both publish under such a name.
bool isValidStationId(const QString &id, QString &why);
inline constexpr qsizetype kMaxStationIdLength = 64;

// The homeassistant= setting: the discovery prefix, or an empty one for no, off or nein; nothing
// and the reason in `why` when it is neither.
std::optional<QString> discoveryPrefixOf(const QString &value, QString &why);
