#include "receivedbytes.h"

#include "commportdriver.h"

ReceivedBytes::ReceivedBytes(CommPortDriver &link)
{
    connect(&link, &CommPortDriver::receiveData, this,
            [this, &link](QObject *sender, const void *data, quint32 size) {
                chunks.push_back(
                    {QByteArray(static_cast<const char *>(data), static_cast<qsizetype>(size)),
                     link.pollsSinceOpen(), sender});
            });
}

QByteArray ReceivedBytes::all() const
{
    QByteArray bytes;
    for (const Chunk &chunk : chunks)
        bytes += chunk.bytes;
    return bytes;
}
