/*
 * Parses and checks the database URL and refuses any form that carries a password. From the kept
 * base it derives the write endpoint and a text a log may show. maskedTsdbUrl handles the other
 * case: a text that failed parsing, shown in an error with its secrets replaced.
 */
#include "core/tsdburl.h"

#include <QUrlQuery>

namespace {

const QString kMask = QStringLiteral("***");
const QString kPrecision = QStringLiteral("precision");

// Query keys that carry a secret: InfluxDB 1.x's p= and the tokens of others.
bool isSecretKey(const QString &key)
{
    const QString lower = key.toLower();
    return lower == QStringLiteral("p") || lower == QStringLiteral("password") ||
           lower == QStringLiteral("token");
}

} // namespace

QUrl TsdbUrl::writeUrl() const
{
    QUrl url = base;
    QString path = url.path();
    // Trailing slashes are removed so the path joins cleanly: …/insert/0/influx/ and …/influx both
    // become …/influx/write, and an empty path becomes /write.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/write"));
    QUrlQuery query(url);
    // A precision given in the base is dropped, so the query always has exactly one precision=ms;
    // other items such as db= stay.
    query.removeAllQueryItems(kPrecision);
    query.addQueryItem(kPrecision, QStringLiteral("ms"));
    url.setQuery(query);
    return url;
}

QString TsdbUrl::display() const
{
    QUrl shown = base;
    shown.setUserName(user);
    return shown.toString();
}

std::optional<TsdbUrl> parseTsdbUrl(const QString &text, QString &why)
{
    if (text.size() > TsdbUrl::kMaxLength) {
        why = QStringLiteral("ist länger als %1 Zeichen").arg(TsdbUrl::kMaxLength);
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        why = QStringLiteral("ist keine URL der Form http://host[:port][/pfad][?db=name] oder "
                             "https://…");
        return std::nullopt;
    }
    // A port written as 0 is refused, while a URL without a port passes, since QUrl gives -1 for
    // it.
    if (url.port() == 0) {
        why = QStringLiteral("hat keinen Port von 1 bis 65535");
        return std::nullopt;
    }
    const QUrlQuery query(url);
    bool secretInQuery = false;
    // Any query key p, password or token, in any case, counts as a secret.
    for (const auto &item : query.queryItems())
        secretInQuery = secretInQuery || isSecretKey(item.first);
    if (!url.password().isEmpty() || secretInQuery) {
        why = QStringLiteral("enthält ein Passwort; es gehört in tsdb_password_file= oder %1")
                  .arg(QLatin1String(kTsdbPasswordVariable));
        return std::nullopt;
    }
    if (url.hasFragment()) {
        why = QStringLiteral("hat einen Anker (#…), den kein Server liest");
        return std::nullopt;
    }
    TsdbUrl parsed;
    parsed.user = url.userName();
    // The user is kept separately and removed from base, so base never holds user info.
    parsed.base = url.adjusted(QUrl::RemoveUserInfo);
    return parsed;
}

QString maskedTsdbUrl(const QString &text)
{
    QUrl url(text, QUrl::TolerantMode);
    // A text QUrl cannot read is shown as just "***", since its secrets cannot be located in it.
    if (!url.isValid())
        return kMask;
    if (!url.password().isEmpty())
        url.setPassword(kMask);
    QUrlQuery query(url);
    auto items = query.queryItems();
    for (auto &item : items)
        if (isSecretKey(item.first))
            item.second = kMask;
    query.setQueryItems(items);
    url.setQuery(query);
    return url.toString();
}
