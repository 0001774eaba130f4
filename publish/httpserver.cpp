#include "publish/httpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {

// After an error the client's rest is read and dropped for a while, so the answer reaches it
// before the close (closing with unread data would reset the connection and lose the answer).
constexpr qsizetype kLingerBytes = 64 * 1024;
constexpr std::chrono::milliseconds kLingerTime{2'000};
constexpr int kAcceptRetryMs = 1'000;
// The system's send buffer of a stream's connection (it doubles what is asked): small, so what
// a client that stops reading costs is mostly the server's own bound.
constexpr int kStreamSendBufferBytes = 16 * 1024;
// More digits than any bound of ours: a longer length is refused without being converted.
constexpr qsizetype kLengthDigits = 18;

const char *reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool hasToken(const QByteArray &list, QByteArrayView token)
{
    const QList<QByteArray> items = list.split(',');
    return std::any_of(items.begin(), items.end(), [token](const QByteArray &item) {
        return item.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

// Where the head ends (after its empty line), or -1 while it has not ended in text.
qsizetype headEnd(const QByteArray &text)
{
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
        if (text.size() > at + 1 && text.at(at + 1) == '\n')
            return at + 2;
        if (text.size() > at + 2 && text.at(at + 1) == '\r' && text.at(at + 2) == '\n')
            return at + 3;
    }
    return -1;
}

struct Head
{
    HttpRequest request;
    qsizetype bodyBytes = 0;
    bool keepAlive = true;
};

// 0 when the head is a well-formed request within the limits, else the status to refuse it with.
int parseHead(const QByteArray &text, const HttpLimits &limits, Head &head)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == '\x7f')
                return 400;
    }
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/'))
        return 400;
    const QByteArray &version = parts[2];
    if (version.size() != 8 || !version.startsWith("HTTP/") || version.at(6) != '.' ||
        !std::isdigit(static_cast<unsigned char>(version.at(5))) ||
        !std::isdigit(static_cast<unsigned char>(version.at(7))))
        return 400;
    if (version.at(5) != '1')
        return 505;

    HttpRequest &request = head.request;
    request.method = parts[0];
    const qsizetype question = parts[1].indexOf('?');
    request.path = question < 0 ? parts[1] : parts[1].left(question);
    if (question >= 0)
        request.query = parts[1].mid(question + 1);
    std::optional<qsizetype> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no space before the colon: both have been used to smuggle requests.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return 400;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            if (value.isEmpty() || value.size() > kLengthDigits ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return 400;
            const qsizetype given = value.toLongLong();
            if (length && *length != given)
                return 400;
            length = given;
        } else if (name == "transfer-encoding") {
            chunked = true;
        }
        request.headers.append({name, value});
    }
    if (request.method != "GET" && request.method != "HEAD")
        return 405;
    // A body only with its length told beforehand, so it can be refused before it is read.
    if (chunked)
        return 411;
    head.bodyBytes = length.value_or(0);
    if (head.bodyBytes > limits.maxBodyBytes)
        return 413;
    const QByteArray connection = request.header("connection");
    head.keepAlive =
        version.at(7) == '0' ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
    return 0;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : headers)
        if (name == lowerCaseName)
            return value;
    return {};
}

// One client's connection: reads one request at a time from a bounded buffer, answers it, and
// reads the next only while the answers not yet taken stay within the bound.
class HttpServerConnection : public QObject
{
public:
    HttpServerConnection(HttpServer &server, QTcpSocket *socket)
        : QObject(&server), m_server(server), m_socket(socket)
    {
        m_socket->setParent(this);
        // Qt then stops reading from the system when this much waits, so a client that sends
        // more than a head before it ends is refused with the buffer full.
        m_socket->setReadBufferSize(m_server.m_limits.maxHeadBytes + 1);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { end(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { process(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { written(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { end(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { end(); });
        restartIdle();
        process();
    }

    ~HttpServerConnection() override
    {
        if (m_stream)
            m_stream->m_connection = nullptr;
        m_server.forget(this);
    }

    // Whether it waits for a next request with nothing of it read and nothing unsent.
    bool isIdle() const
    {
        return !m_ended && !m_closing && !m_stream && m_bodyToSkip == 0 &&
               m_socket->bytesAvailable() == 0 && m_socket->bytesToWrite() == 0;
    }
    qint64 idleSinceMs() const { return m_idleSinceMs; }
    bool hasEnded() const { return m_ended; }
    bool isStreaming() const { return m_stream != nullptr && !m_ended; }

    bool streamWrite(const QByteArray &data)
    {
        if (m_ended)
            return false;
        m_socket->write(data);
        // What the system does not take waits here; past the bound the client is let go.
        if (m_socket->bytesToWrite() > m_server.m_limits.maxStreamQueuedBytes) {
            end();
            return false;
        }
        return true;
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_stream)
            m_stream->m_connection = nullptr;
        m_idle.stop();
        m_socket->abort();
        deleteLater();
    }

private:
    void restartIdle()
    {
        m_idleSinceMs = m_server.m_clock.elapsed();
        m_idle.start(m_closing ? std::min(m_server.m_limits.idleTimeout, kLingerTime)
                               : m_server.m_limits.idleTimeout);
    }

    void process()
    {
        const HttpLimits &limits = m_server.m_limits;
        while (!m_ended) {
            if (m_stream) {
                // A client of a stream has nothing more to ask: what it sends is dropped, up
                // to a bound.
                m_lingered += m_socket->skip(m_socket->bytesAvailable());
                if (m_lingered > kLingerBytes)
                    end();
                return;
            }
            if (m_closing) {
                // Dropped unread, up to a bound.
                m_lingered += m_socket->skip(m_socket->bytesAvailable());
                if (m_lingered > kLingerBytes)
                    end();
                return;
            }
            if (m_bodyToSkip > 0) {
                m_bodyToSkip -=
                    m_socket->skip(std::min<qint64>(m_bodyToSkip, m_socket->bytesAvailable()));
                if (m_bodyToSkip > 0)
                    return;
            }
            if (m_socket->bytesToWrite() > limits.maxUnsentBytes)
                return; // until the client takes its answers
            // Empty lines before a request are allowed.
            while (m_socket->bytesAvailable() > 0) {
                char c = 0;
                if (!m_socket->peek(&c, 1) || (c != '\r' && c != '\n'))
                    break;
                m_socket->skip(1);
            }
            const QByteArray buffered = m_socket->peek(limits.maxHeadBytes + 1);
            const qsizetype end = headEnd(buffered);
            if (end < 0 || end > limits.maxHeadBytes) {
                if (buffered.size() > limits.maxHeadBytes)
                    refuse(431);
                return;
            }
            m_socket->skip(end);
            Head head;
            if (const int status = parseHead(buffered.left(end), limits, head)) {
                refuse(status);
                return;
            }
            m_bodyToSkip = head.bodyBytes;
            HttpResponse response = m_server.answer(head.request);
            if (response.stream && head.request.method == "GET") {
                if (m_server.streamCount() >= limits.maxStreams) {
                    refuse(503);
                    return;
                }
                startStream(response);
                return;
            }
            response.stream.reset();
            send(head.request.method, response, !head.keepAlive);
            restartIdle();
        }
    }

    void refuse(int status)
    {
        HttpResponse response{status, QByteArrayLiteral("text/plain; charset=utf-8"),
                              QByteArray::number(status) + ' ' + reasonOf(status) + '\n'};
        send("GET", response, true);
    }

    static QByteArray headOf(const HttpResponse &response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         reasonOf(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        out += "X-Content-Type-Options: nosniff\r\n";
        for (const QByteArray &line : response.headers)
            out += line + "\r\n";
        if (response.status == 405)
            out += "Allow: GET, HEAD\r\n";
        return out;
    }

    void startStream(const HttpResponse &response)
    {
        m_stream = response.stream;
        m_stream->m_connection = this;
        m_idle.stop(); // the stream's own writes and its bound decide from here
        // The system's buffer is kept small too, so the bound above is what a client costs.
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                  kStreamSendBufferBytes);
        m_socket->write(headOf(response) + "Cache-Control: no-store\r\n\r\n" + response.body);
    }

    void send(const QByteArray &method, const HttpResponse &response, bool close)
    {
        QByteArray out = headOf(response);
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (method != "HEAD")
            out += response.body;
        m_socket->write(out);
        if (close) {
            m_closing = true;
            restartIdle();
        }
    }

    void written()
    {
        if (m_stream)
            return;
        const qint64 unsent = m_socket->bytesToWrite();
        if (m_closing) {
            // The answer is with the system: the client gets it and then the end.
            if (unsent == 0)
                ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
            return;
        }
        if (unsent == 0)
            restartIdle();
        if (unsent <= m_server.m_limits.maxUnsentBytes)
            process();
    }

    HttpServer &m_server;
    QTcpSocket *m_socket;
    QTimer m_idle;
    qint64 m_idleSinceMs = 0;
    qsizetype m_bodyToSkip = 0;
    qsizetype m_lingered = 0;
    bool m_closing = false;
    bool m_ended = false;
    std::shared_ptr<HttpStream> m_stream;
};

bool HttpStream::write(const QByteArray &data)
{
    return m_connection && m_connection->streamWrite(data);
}

int HttpServer::streamCount() const
{
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const Connection *c) { return c->isStreaming(); }));
}

HttpServer::HttpServer(HttpLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_server(new QTcpServer(this))
{
    m_clock.start();
    connect(m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
    // Taking no more connections (out of descriptors, say) is for a while, not for good.
    connect(m_server, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(kAcceptRetryMs, m_server, [this] { m_server->resumeAccepting(); });
    });
}

HttpServer::~HttpServer()
{
    // Every connection, ended ones too, before the list goes, since each takes itself off it.
    qDeleteAll(std::exchange(m_connections, {}));
}

void HttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes[path] = std::move(handler);
}

int HttpServer::listen(const QHostAddress &address, quint16 port)
{
    rlimit descriptors{};
    m_descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
            ? static_cast<qintptr>(descriptors.rlim_cur)
            : std::numeric_limits<qintptr>::max();
    if (address.isNull() || !m_server->listen(address, port))
        return 0;
    return m_server->serverPort();
}

void HttpServer::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (admit(socket->socketDescriptor()))
            m_connections.append(new Connection(*this, socket));
        else
            delete socket;
    }
}

bool HttpServer::admit(qintptr descriptor)
{
    // The system hands out the lowest free descriptor: one this high means the rest are
    // nearly all taken, and what is left belongs to the recording and the port.
    if (descriptor >= m_descriptorLimit - m_limits.reservedDescriptors)
        return false;
    const auto open = std::count_if(m_connections.begin(), m_connections.end(),
                                    [](const Connection *c) { return !c->hasEnded(); });
    if (open < m_limits.maxConnections)
        return true;
    // Full: the connection idle the longest makes room, as a kept-alive connection may be
    // closed at any time; when none is idle the new one is refused.
    Connection *oldest = nullptr;
    for (Connection *connection : std::as_const(m_connections))
        if (connection->isIdle() && (!oldest || connection->idleSinceMs() < oldest->idleSinceMs()))
            oldest = connection;
    if (!oldest)
        return false;
    oldest->end(); // and off the list when it is deleted
    return true;
}

void HttpServer::forget(Connection *connection)
{
    m_connections.removeOne(connection);
}

HttpResponse HttpServer::answer(const HttpRequest &request) const
{
    const auto route = m_routes.find(request.path);
    if (route == m_routes.end())
        return {404, QByteArrayLiteral("text/plain; charset=utf-8"),
                QByteArrayLiteral("404 Not Found\n")};
    return route->second(request);
}
