#pragma once

#include <QByteArray>
#include <QObject>

#include <vector>

class CommPortDriver;

// Collects what a link hands to receiveData, chunk by chunk, with the poll that delivered each.
// Connected for its lifetime.
class ReceivedBytes : public QObject
{
public:
    struct Chunk
    {
        QByteArray bytes;
        quint64 poll = 0;
        QObject *sender = nullptr;
    };

    explicit ReceivedBytes(CommPortDriver &link);

    // Every chunk so far, in order.
    QByteArray all() const;

    std::vector<Chunk> chunks;
};
