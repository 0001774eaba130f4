#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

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
    // Responses that stay open (Server-Sent Events): how many at once, and how much of one a
    // client may leave untaken before it is dropped, so a client that stops reading costs a
    // bounded amount and never holds up whoever writes to the stream.
    int maxStreams = 16;
    qsizetype maxStreamQueuedBytes = 64 * 1024;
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

class HttpStream;
class HttpServerConnection;

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Further header lines, each "Name: value" without its line end.
    QList<QByteArray> headers = {};
    // Set: the response has no length and stays open after the body; what is written to the
    // stream goes to the client until either side ends it.
    std::shared_ptr<HttpStream> stream = {};
};

// The open end of a streaming response. Its writer keeps it; the server lets go of the client
// when it goes, or when it has left more than its bound untaken.
class HttpStream
{
public:
    // False once the client is gone; then nothing more is sent.
    bool write(const QByteArray &data);
    bool isOpen() const { return m_connection != nullptr; }

private:
    friend class HttpServerConnection;
    HttpServerConnection *m_connection = nullptr;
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

    using Connection = HttpServerConnection;
    // Streaming responses open now.
    int streamCount() const;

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

    friend class HttpServerConnection;
};
