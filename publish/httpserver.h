#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>

#include <chrono>
#include <functional>
#include <map>

class QHostAddress;
class QTcpServer;

// What one client may ask of the server. Beyond each bound the request is answered with its
// error and the connection closed, or the connection is not taken, so no client can make the
// server hold more than these.
struct HttpLimits
{
    // The request line and the headers together (nginx: large_client_header_buffers).
    qsizetype maxHeadBytes = 8 * 1024;
    // A request's body (nginx: client_max_body_size); GET and HEAD need none.
    qsizetype maxBodyBytes = 0;
    // Answers a client has not taken yet: past this its connection is read no further.
    qsizetype maxUnsentBytes = 64 * 1024;
    int maxConnections = 64;
    // A request must arrive whole, and its answer be taken, within this of the previous one
    // (nginx: keepalive_timeout, client_header_timeout).
    std::chrono::milliseconds idleTimeout{15'000};
    // Descriptors of the process's limit that connections leave to the rest of the program.
    int reservedDescriptors = 64;
};

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray query;
    // Names in lower case, in the order given.
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &lowerCaseName) const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// A small HTTP/1.1 server: GET and HEAD of the routes it is given, keep-alive and pipelining,
// every request and connection within its limits.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpServer(HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    // HEAD is answered as GET, without the body.
    void route(const QByteArray &path, Handler handler);
    // The port listened on (useful when 0 was asked for), or 0 when it cannot listen there.
    int listen(const QHostAddress &address, quint16 port);

    class Connection;

private:
    void acceptPending();
    bool admit(qintptr descriptor);
    void forget(Connection *connection);
    HttpResponse answer(const HttpRequest &request) const;

    HttpLimits m_limits;
    QTcpServer *m_server = nullptr;
    std::map<QByteArray, Handler> m_routes;
    QList<Connection *> m_connections;
    QElapsedTimer m_clock;
    qintptr m_descriptorLimit = 0;

    friend class Connection;
};
