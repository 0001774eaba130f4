/*
 * A loopback HTTP server for tests. accepted() tracks each new connection and sends its readyRead
 * to readFrom(), which cuts complete requests out of bytes kept per socket, records each one and
 * answers it with the next scripted status. The script is shared by all connections and used up
 * one status per request, in the order requests arrive. listen() asks for m_port again, so a
 * server closed and started again comes back on the same port.
 */
#include "tests/support/fakewriteserver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// 16 << 20 is 16 MiB; a connection holding more unparsed bytes than this is aborted instead of
// buffered further.
constexpr qsizetype kMaxRequestBytes = 16 << 20;

qint64 monotonicMs()
{
    // The clock starts on the first call, so atMs values only mean something as differences
    // between requests.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QByteArray reasonOf(int status)
{
    // Only the statuses a script is expected to use get their reason phrase; any other status gets
    // a generic word.
    switch (status) {
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

FakeWriteServer::FakeWriteServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeWriteServer::accepted);
}

FakeWriteServer::~FakeWriteServer()
{
    close();
}

bool FakeWriteServer::listen()
{
    // m_port is 0 on the first call, so the system picks a free port; after that the same port is
    // asked for again.
    if (!m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(m_port)))
        return false;
    // When 0 was asked for, serverPort() gives the port that was actually bound.
    m_port = m_server.serverPort();
    return true;
}

void FakeWriteServer::close()
{
    m_server.close();
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        // Disconnecting first keeps the disconnected handler from changing m_sockets while this
        // loop walks it, and from scheduling a second deleteLater.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_sockets.clear();
}

QString FakeWriteServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeWriteServer::answerNext(std::initializer_list<int> statuses)
{
    // Statuses are appended, so statuses queued by earlier calls still answer first.
    m_script.insert(m_script.end(), statuses.begin(), statuses.end());
}

QByteArrayList FakeWriteServer::lines() const
{
    QByteArrayList lines;
    // Bodies split on '\n' with empty pieces dropped: "a\nb\n" gives two lines, with no empty
    // third line.
    for (const Request &request : m_requests)
        for (const QByteArray &line : request.body.split('\n'))
            if (!line.isEmpty())
                lines << line;
    return lines;
}

void FakeWriteServer::accepted()
{
    // One newConnection signal may stand for several pending connections.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_sockets << socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that hangs up leaves the list, so close() does not abort it again.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void FakeWriteServer::readFrom(QTcpSocket *socket)
{
    // Bytes left over from an earlier read are kept as a property of the socket, so a request
    // split over several reads is joined before parsing.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    for (;;) {
        // One read may carry several requests back to back, so parsing loops until no full header
        // is left.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QByteArray head = buffer.left(headerEnd);
        qsizetype length = 0;
        // Names match case-insensitively; "content-length:" is 15 bytes, so mid(15) is the value,
        // and trimmed() drops the '\r' left by splitting on '\n'. With no such header the length
        // stays 0.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // Body incomplete: with the header ending at 100 and a length of 20, 124 bytes are needed;
        // what is there is kept for the next read.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        Request request;
        // In "POST /write?db=x HTTP/1.1" the second word is the path with its query; a short line
        // gives an empty path.
        const QByteArrayList requestLine = head.left(head.indexOf("\r\n")).split(' ');
        request.path = requestLine.value(1);
        request.headers = head;
        request.body = buffer.mid(headerEnd + 4, length);
        request.atMs = monotonicMs();
        buffer.remove(0, headerEnd + 4 + length);
        m_requests << request;
        const int status = m_script.empty() ? 204 : m_script.front();
        if (!m_script.empty())
            m_script.pop_front();
        // The request is recorded, nothing is written and the connection stays open.
        if (status == kNoAnswer)
            continue;
        if (status == kTrickle) {
            // It declares 3000 bytes and writes one every 100 ms, so the body would take 300 s;
            // the timer is the socket's child and goes with it.
            constexpr int kTrickleBytes = 3000;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                          QByteArray::number(kTrickleBytes) + "\r\n\r\n");
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(100);
            continue;
        }
        // A 204 has no body; any other status gets a small JSON error body, and Content-Length is
        // taken from it.
        const QByteArray answer = status == 204 ? QByteArray() : QByteArray("{\"error\":\"scripted\"}\n");
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                      "\r\nContent-Length: " + QByteArray::number(answer.size()) +
                      "\r\n\r\n" + answer);
    }
    socket->setProperty("buffer", buffer);
}
