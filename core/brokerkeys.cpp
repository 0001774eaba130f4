/*
 * Checks and stores the broker settings shared by the window and the station: a table maps each
 * key to a setter that validates its value and fills BrokerKeys, leaving BrokerKeys unchanged when
 * the value fails. After all keys are read, completeBrokerKeys fills in the password and the
 * station name from their defaults and checks the name. shownValue masks URLs for error messages,
 * and readPasswordFile serves the password file key.
 */
#include "core/brokerkeys.h"

#include "core/boundedfile.h"
#include "core/topiclevel.h"
#include "core/tsdbkeys.h"

namespace {

const QString kMqttKey = QStringLiteral("mqtt");

bool setUrl(const QString &value, BrokerKeys &keys, QString &why)
{
    auto broker = parseBrokerUrl(value, why);
    if (!broker)
        return false;
    // url and broker are set together, and only once the URL parses, so broker is there whenever
    // url is not empty.
    keys.url = value;
    keys.broker = std::move(broker);
    return true;
}

bool setCaFile(const QString &value, BrokerKeys &keys, QString &why)
{
    // This only checks that the file opens as a regular file; its content is read later by
    // whatever uses caFile.
    if (!isReadableRegularFile(value, why))
        return false;
    keys.caFile = value;
    return true;
}

bool setPasswordFile(const QString &value, BrokerKeys &keys, QString &why)
{
    auto password = readPasswordFile(value, why);
    if (!password)
        return false;
    keys.password = std::move(*password);
    return true;
}

bool setStation(const QString &value, BrokerKeys &keys, QString &why)
{
    if (!isValidStationId(value, why))
        return false;
    keys.station = value;
    return true;
}

bool setDiscoveryPrefix(const QString &value, BrokerKeys &keys, QString &why)
{
    auto prefix = discoveryPrefixOf(value, why);
    if (!prefix)
        return false;
    keys.discoveryPrefix = std::move(*prefix);
    return true;
}

} // namespace

const std::map<QString, BrokerKeySetter> &brokerKeySetters()
{
    // A function-local static, built on the first call and shared by every caller.
    static const std::map<QString, BrokerKeySetter> kSetters = {
        {kMqttKey, setUrl},
        {QStringLiteral("mqtt_cafile"), setCaFile},
        {QStringLiteral("mqtt_password_file"), setPasswordFile},
        {QStringLiteral("station"), setStation},
        {QStringLiteral("homeassistant"), setDiscoveryPrefix},
    };
    return kSetters;
}

std::optional<QString> completeBrokerKeys(BrokerKeys &keys, const QString &defaultStation,
                                          bool publishing)
{
    // The environment is consulted only when no password file gave a non-empty password, so a file
    // takes precedence; a file whose first line is blank also falls back to the environment.
    if (keys.password.isEmpty())
        keys.password = qEnvironmentVariable(kMqttPasswordVariable);
    if (keys.station.isEmpty())
        keys.station = defaultStation;
    QString why;
    // The name is checked only when there is a broker and publishing is on; a default name that is
    // not a valid topic level fails here, with the reason.
    if (keys.broker && publishing && !isValidStationId(keys.station, why))
        return QStringLiteral("station=%1 %2").arg(keys.station, why);
    return std::nullopt;
}

QString shownValue(const QString &key, const QString &value)
{
    if (key == kMqttKey)
        return maskedBrokerUrl(value);
    if (key == QLatin1String(kTsdbKey))
        return maskedTsdbUrl(value);
    return value;
}

std::optional<QString> readPasswordFile(const QString &path, QString &why)
{
    const auto content = readBoundedFile(path, kMaxPasswordFileBytes, why);
    if (!content)
        return std::nullopt;
    const qsizetype end = content->indexOf('\n');
    // Only the first line counts, trimmed: "secret\n" and "  secret  \nmore" both give "secret",
    // and a file with no newline is taken whole.
    return QString::fromUtf8(end < 0 ? *content : content->left(end)).trimmed();
}
