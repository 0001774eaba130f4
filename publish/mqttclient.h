#pragma once

#include <QString>

#include <optional>

struct BrokerUrl;
struct mosquitto;

// What the publisher and the viewer both do with a libmosquitto client before it connects.

// A broker that is away is looked for again after the first wait, doubling up to the last.
inline constexpr unsigned kBrokerFirstRetrySeconds = 1;
inline constexpr unsigned kBrokerLastRetrySeconds = 60;
inline constexpr int kBrokerKeepAliveSeconds = 30;

// mosquitto_lib_init, once per process.
void initialiseMosquitto();

// The login (user from the URL, the password given) and, for mqtts://, TLS with the system's
// certificate authorities or caFile. The reason, in German, when the client refuses them.
std::optional<QString> setUpBrokerClient(mosquitto *client, const BrokerUrl &broker,
                                         const QString &password, const QString &caFile);

// libmosquitto's log line is OpenSSL's refusal of a connection (a certificate, a handshake).
bool isTlsFailure(int level, const char *text);

using MosquittoLogCallback = void (*)(mosquitto *, void *, int level, const char *text);

// libmosquitto formats a line for every message it sends or receives while anyone listens to
// its log, and only an attempt to connect over TLS can bring the refusal listened for
// (isTlsFailure): onLog listens while `connecting` to a TLS broker, nothing otherwise. From
// either thread.
void watchConnectionLog(mosquitto *client, const BrokerUrl &broker, bool connecting,
                        MosquittoLogCallback onLog);
