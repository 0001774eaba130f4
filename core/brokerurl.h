#pragma once

#include <QString>

#include <optional>

// Where a station publishes: mqtt://[user@]host[:port]/prefix, or mqtts:// for TLS. A password
// never stands in the URL (it would be shown by `ps` and logged); it comes from a file or the
// environment.
struct BrokerUrl
{
    static constexpr int kPlainPort = 1883;
    static constexpr int kTlsPort = 8883;

    bool tls = false;
    QString user; // empty: no login
    QString host;
    int port = kPlainPort;
    QString prefix; // the topics' first levels, "tavelkorn" or "site/grid"

    // "mqtts://ops@broker.example:8883/tavelkorn": what a log or a status line may show.
    QString display() const;
};

// Nothing, and the reason in `why`, when the text is no such URL. The port is 1 to 65535.
std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString &why);

// The text as an error may show it: a password written into it, as far as one can tell where
// it stands in a text that is no URL, replaced by "***".
QString maskedBrokerUrl(const QString &text);
