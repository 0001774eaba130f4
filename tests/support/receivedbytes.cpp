/*
 * Stores each chunk that the link passes to receiveData, with the link's poll count taken at
 * delivery, so all() can join the chunks in order.
 */
#include "tests/support/receivedbytes.h"

#include "serial/commportdriver.h"

ReceivedBytes::ReceivedBytes(CommPortDriver &link)
{
    connect(&link, &CommPortDriver::receiveData, this,
            [this, &link](QObject *sender, const QByteArray &data) {
                chunks.push_back({data, link.pollsSinceOpen(), sender});
            });
}

QByteArray ReceivedBytes::all() const
{
    QByteArray bytes;
    for (const Chunk &chunk : chunks)
        bytes += chunk.bytes;
    return bytes;
}
