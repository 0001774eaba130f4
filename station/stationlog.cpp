/*
 * Writes each event as one UTF-8 line, flushed immediately, with a local-time prefix only when the
 * stream was a terminal at construction.
 */
#include "station/stationlog.h"

#include <QDateTime>

#include <unistd.h>

StationLog::StationLog(std::FILE *out) : m_out(out), m_dated(::isatty(::fileno(out)) == 1)
{}

void StationLog::line(const QString &text)
{
    QString line = text;
    if (m_dated)
        line.prepend(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")));
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}
