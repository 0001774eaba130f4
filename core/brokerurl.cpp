/*
 * Parses and formats the broker URLs a station publishes to, and masks passwords in such text for
 * error messages. parseBrokerUrl first checks the written port with its own scan, because QUrl
 * gives no specific reason for a bad one. It then lets QUrl split the rest and tests scheme,
 * password, host and topic prefix in turn, returning a BrokerUrl only when every step passes.
 * display turns a parsed BrokerUrl back into text, and maskedBrokerUrl works on raw text whether
 * or not QUrl accepts it.
 */
#include "core/brokerurl.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

constexpr QLatin1StringView kPlainScheme("mqtt");
constexpr QLatin1StringView kTlsScheme("mqtts");
constexpr QLatin1StringView kAuthorityStart("://");
constexpr QLatin1StringView kMask("***");
constexpr int kLastPort = 65535;

// The port as written after the host, for a reason QUrl does not give: a text of digits, or
// nothing when the URL names none.
QString writtenPort(const QString &text)
{
    const qsizetype start = text.indexOf(kAuthorityStart);
    if (start < 0)
        return QString();
    QString authority = text.mid(start + kAuthorityStart.size());
    static const QRegularExpression kAuthorityEnd(QStringLiteral("[/?#]"));
    if (const qsizetype end = authority.indexOf(kAuthorityEnd); end >= 0)
        authority.truncate(end);
    // lastIndexOf gives -1 when there is no "@", so the +1 keeps the whole authority.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || colon < authority.lastIndexOf(QLatin1Char(']')))
        return QString();
    const QString port = authority.mid(colon + 1);
    // Only ASCII digits count. "host:" or "host:12a" give nothing here and are left to QUrl.
    const bool digits = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? port : QString();
}

bool isPortInRange(const QString &digits)
{
    bool ok = false;
    // A digit string too long for qulonglong makes ok false, so it counts as out of range just as
    // "99999" does by its value.
    const qulonglong port = digits.toULongLong(&ok);
    return ok && port >= 1 && port <= kLastPort;
}

} // namespace

QString BrokerUrl::display() const
{
    const QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    return QStringLiteral("%1://%2%3:%4/%5")
        .arg(tls ? kTlsScheme : kPlainScheme, who, host)
        .arg(port)
        .arg(prefix);
}

std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString &why)
{
    const QUrl url(text, QUrl::StrictMode);
    BrokerUrl broker;
    // Port 0 is no broker's, and one above 65535 makes QUrl say only that the URL is invalid.
    if (const QString port = writtenPort(text); !port.isEmpty() && !isPortInRange(port)) {
        why = QStringLiteral("nennt einen Port außerhalb von 1 bis %1").arg(kLastPort);
        return std::nullopt;
    }
    if (!url.isValid() || (url.scheme() != kPlainScheme && url.scheme() != kTlsScheme)) {
        why = QStringLiteral("ist keine URL der Form mqtt://[benutzer@]host[:port]/präfix oder "
                             "mqtts://…");
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        why = QStringLiteral("enthält ein Passwort; es gehört in mqtt_password_file= oder in die "
                             "Umgebungsvariable TAVELKORN_MQTT_PASSWORD");
        return std::nullopt;
    }
    broker.tls = url.scheme() == kTlsScheme;
    broker.user = url.userName();
    broker.host = url.host();
    // QUrl::port returns the given default when the URL names no port, so an mqtts URL without one
    // gets 8883.
    broker.port = url.port(broker.tls ? BrokerUrl::kTlsPort : BrokerUrl::kPlainPort);
    // Drops the path's leading "/" and then every trailing one, so "/site/grid//" gives
    // "site/grid". A "//" left inside would be an empty topic level and is rejected below.
    broker.prefix = url.path().mid(1);
    while (broker.prefix.endsWith(QLatin1Char('/')))
        broker.prefix.chop(1);
    if (broker.host.isEmpty()) {
        why = QStringLiteral("nennt keinen Host");
        return std::nullopt;
    }
    // "+" and "#" are MQTT's topic wildcards and cannot stand in a topic that is published to.
    if (broker.prefix.isEmpty() || url.hasQuery() || url.hasFragment() ||
        broker.prefix.contains(QLatin1Char('+')) || broker.prefix.contains(QLatin1Char('#')) ||
        broker.prefix.contains(QStringLiteral("//"))) {
        why = QStringLiteral("braucht ein Präfix für die Topics ohne „+“ und „#“, etwa "
                             "mqtt://host/tavelkorn");
        return std::nullopt;
    }
    return broker;
}

QString maskedBrokerUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid()) {
        if (url.password().isEmpty())
            return text;
        // The output is QUrl's rendering of the copy, so apart from the password it may differ in
        // form from the text given.
        QUrl masked = url;
        masked.setPassword(kMask);
        return masked.toString();
    }
    // No URL: whatever stands between the first colon after the scheme and the last "@" may
    // be a password, and is masked, a host's port with it.
    const qsizetype start = text.indexOf(kAuthorityStart);
    const qsizetype colon =
        text.indexOf(QLatin1Char(':'), start < 0 ? 0 : start + kAuthorityStart.size());
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    // With no colon, or with the last "@" before the colon, nothing looks like a password and the
    // text stays as it is.
    if (colon < 0 || at < colon)
        return text;
    return text.left(colon + 1) + kMask + text.mid(at);
}
