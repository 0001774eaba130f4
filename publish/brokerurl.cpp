/*
 * Reads the broker setting from a URL and shows it again. parseBrokerUrl accepts mqtt or mqtts
 * with an optional user, no password, a host and a topic prefix; on refusal it puts the reason
 * into why. display() rebuilds the URL without any password.
 */
#include "publish/brokerurl.h"

#include <QUrl>

namespace {

constexpr QLatin1StringView kPlainScheme("mqtt");
constexpr QLatin1StringView kTlsScheme("mqtts");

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
    // Takes the URL's port, or else the default for its scheme.
    broker.port = url.port(broker.tls ? BrokerUrl::kTlsPort : BrokerUrl::kPlainPort);
    // Drops the leading slash and any trailing ones, so "/a/b//" becomes "a/b" and a lone "/"
    // becomes empty, which is refused below.
    broker.prefix = url.path().mid(1);
    while (broker.prefix.endsWith(QLatin1Char('/')))
        broker.prefix.chop(1);
    if (broker.host.isEmpty()) {
        why = QStringLiteral("nennt keinen Host");
        return std::nullopt;
    }
    // Refuses "+" and "#" because they are MQTT wildcards. Also refuses an empty level such as
    // "a//b".
    if (broker.prefix.isEmpty() || url.hasQuery() || url.hasFragment() ||
        broker.prefix.contains(QLatin1Char('+')) || broker.prefix.contains(QLatin1Char('#')) ||
        broker.prefix.contains(QStringLiteral("//"))) {
        why = QStringLiteral("braucht ein Präfix für die Topics ohne „+“ und „#“, etwa "
                             "mqtt://host/tavelkorn");
        return std::nullopt;
    }
    return broker;
}
