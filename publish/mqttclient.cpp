/*
 * Prepares a libmosquitto client before it connects. It initialises the library once, sets the
 * login and TLS, recognises OpenSSL's refusal in the library's log, and switches that log
 * listening on or off.
 */
#include "publish/mqttclient.h"

#include "core/brokerurl.h"

#include <mosquitto.h>

#include <cstring>
#include <mutex>

void initialiseMosquitto()
{
    static std::once_flag once;
    // std::call_once runs mosquitto_lib_init only on the first call, from whichever thread makes
    // it; every later call returns without running it again.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::optional<QString> setUpBrokerClient(mosquitto *client, const BrokerUrl &broker,
                                         const QString &password, const QString &caFile)
{
    if (!broker.user.isEmpty()) {
        const QByteArray user = broker.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        // An empty password is passed as null, so the broker receives the user name alone and not
        // an empty password.
        mosquitto_username_pw_set(client, user.constData(),
                                  password.isEmpty() ? nullptr : secret.constData());
    }
    if (!broker.tls)
        return std::nullopt;
    int result = MOSQ_ERR_SUCCESS;
    // Without a CA file the operating system's certificate store is used. With one, only that
    // file's authorities are used, and no client certificate or key is set.
    if (caFile.isEmpty()) {
        result = mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
        const QByteArray file = caFile.toUtf8();
        result = mosquitto_tls_set(client, file.constData(), nullptr, nullptr, nullptr, nullptr);
    }
    if (result == MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return QStringLiteral("TLS lässt sich nicht einrichten: %1")
        .arg(QString::fromUtf8(mosquitto_strerror(result)));
}

bool isTlsFailure(int level, const char *text)
{
    return level == MOSQ_LOG_ERR && std::strstr(text, "OpenSSL Error") != nullptr;
}

void watchConnectionLog(mosquitto *client, const BrokerUrl &broker, bool connecting,
                        MosquittoLogCallback onLog)
{
    mosquitto_log_callback_set(client, connecting && broker.tls ? onLog : nullptr);
}
