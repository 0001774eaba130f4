/*
 * Maps the four database keys to setter functions that the window's and the station's config
 * readers apply to each key=value pair. Each setter writes into TsdbKeys only on success and
 * otherwise leaves its reason in why. completeTsdbKeys runs after all of them.
 */
#include "core/tsdbkeys.h"

#include "core/brokerkeys.h"

namespace {

bool setUrl(const QString &value, TsdbKeys &keys, QString &why)
{
    auto url = parseTsdbUrl(value, why);
    if (!url)
        return false;
    keys.url = std::move(url);
    return true;
}

// Read as the broker's is.
bool setPasswordFile(const QString &value, TsdbKeys &keys, QString &why)
{
    auto password = readPasswordFile(value, why);
    if (!password)
        return false;
    keys.password = std::move(*password);
    return true;
}

bool setSpool(const QString &value, TsdbKeys &keys, QString &why)
{
    if (value.isEmpty()) {
        why = QStringLiteral("braucht einen Ordner");
        return false;
    }
    keys.spool = value;
    return true;
}

bool setSpoolMb(const QString &value, TsdbKeys &keys, QString &why)
{
    bool ok = false;
    const qulonglong megabytes = value.toULongLong(&ok);
    // Accepts whole megabytes from 1 to kMaxSpoolMb (1048576): "0" and "1.5" fail, and "64" is
    // kept.
    if (!ok || megabytes < 1 || megabytes > TsdbKeys::kMaxSpoolMb) {
        why = QStringLiteral("ist keine Zahl von MB von 1 bis %1").arg(TsdbKeys::kMaxSpoolMb);
        return false;
    }
    keys.spoolMb = megabytes;
    return true;
}

} // namespace

const std::map<QString, TsdbKeySetter> &tsdbKeySetters()
{
    static const std::map<QString, TsdbKeySetter> kSetters = {
        {QLatin1String(kTsdbKey), setUrl},
        {QStringLiteral("tsdb_password_file"), setPasswordFile},
        {QStringLiteral("tsdb_spool"), setSpool},
        {QStringLiteral("tsdb_spool_mb"), setSpoolMb},
    };
    return kSetters;
}

void completeTsdbKeys(TsdbKeys &keys)
{
    // A password from a file wins. The environment is read only when no file gave a password, and
    // an unset variable leaves it empty.
    if (keys.password.isEmpty())
        keys.password = qEnvironmentVariable(kTsdbPasswordVariable);
}
