#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <deque>

class QTcpSocket;

// A stand-in for a time-series database's /write endpoint on 127.0.0.1: it keeps every
// request's path and body and answers each with the next status of its script, 204 when the
// script is out. It can be closed and listen again on the same port, as a server that is
// stopped and started.
class FakeWriteServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray path; // with the query
        QByteArray headers;
        QByteArray body;
        qint64 atMs = 0; // on a monotonic clock
    };

    // Never answered: the request hangs until the client gives up.
    static constexpr int kNoAnswer = 0;
    // A 200 whose body comes a byte every 100 ms, for minutes.
    static constexpr int kTrickle = -1;

    FakeWriteServer();
    ~FakeWriteServer() override;

    // On a free port the first time, on the same one again after close(); false when it cannot.
    [[nodiscard]] bool listen();
    // Stops listening and drops every connection.
    void close();
    int port() const { return m_port; }
    QString url() const;

    void answerNext(std::initializer_list<int> statuses);
    const QList<Request> &requests() const { return m_requests; }
    // Every line of every request, in the order they came.
    QByteArrayList lines() const;

private:
    void accepted();
    void readFrom(QTcpSocket *socket);

    QTcpServer m_server;
    int m_port = 0;
    std::deque<int> m_script;
    QList<Request> m_requests;
    QList<QTcpSocket *> m_sockets;
};
