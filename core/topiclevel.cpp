/*
 * Checks names that become MQTT topic levels, and reads the discovery prefix setting under the
 * same rule.
 */
#include "core/topiclevel.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isTopicSafe(QChar c)
{
    return c != QLatin1Char('/') && c != QLatin1Char('+') && c != QLatin1Char('#') &&
           c.category() != QChar::Other_Control && !c.isNull();
}

} // namespace

bool isValidStationId(const QString &id, QString &why)
{
    // The length counts UTF-16 units, so a character outside the basic plane uses two of the
    // kMaxStationIdLength allowed.
    if (id.isEmpty() || id.size() > kMaxStationIdLength ||
        !std::all_of(id.begin(), id.end(), isTopicSafe)) {
        why = QStringLiteral("ist als Stationsname nicht möglich: 1 bis %1 Zeichen, keines von "
                             "„/“, „+“, „#“")
                  .arg(kMaxStationIdLength);
        return false;
    }
    return true;
}

std::optional<QString> discoveryPrefixOf(const QString &value, QString &why)
{
    static const QStringList kOff = {QStringLiteral("no"), QStringLiteral("off"),
                                     QStringLiteral("nein")};
    // The off words match in any case, so "Off" or "NEIN" give an empty prefix.
    if (kOff.contains(value.toLower()))
        return QString();
    if (!isValidStationId(value, why)) {
        // why is overwritten so the message speaks of a prefix, not a station name.
        why = QStringLiteral("ist weder no noch ein Präfix ohne „/“, „+“, „#“");
        return std::nullopt;
    }
    return value;
}
