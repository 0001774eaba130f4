/*
 * Writes telegrams as CSV rows of the recording's format to a FILE, the header once at
 * construction. After the first failed write or flush nothing more is written and closed is
 * emitted once.
 */
#include "station/telegramprinter.h"

#include "measurement/recordingrows.h"

#include <cerrno>
#include <string>

TelegramPrinter::TelegramPrinter(std::FILE *out, QObject *parent) : QObject(parent), m_out(out)
{
    // The header once, so the output reads as the recording's file does.
    std::fwrite(kRecordingHeader.data(), 1, kRecordingHeader.size(), m_out);
}

void TelegramPrinter::print(std::span<const Reading> telegrams)
{
    if (m_closed || telegrams.empty())
        return;
    std::string rows;
    for (const Reading &telegram : telegrams)
        rows += recordingRowUs(telegram.timeUs, telegram.count);
    // Cleared so the errno emitted comes from this write or flush.
    errno = 0;
    if (std::fwrite(rows.data(), 1, rows.size(), m_out) == rows.size() && std::fflush(m_out) == 0)
        return;
    m_closed = true;
    Q_EMIT closed(errno);
}
