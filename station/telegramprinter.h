#pragma once

#include <QObject>

#include <cstdio>
#include <span>

#include "measurement/reading.h"

// Every telegram as a CSV row of the recording's format on standard output, handed on after
// each poll, so a pipe reader sees it at once. A reader that went away (`| head -3`) ends the
// printing; closed() says so.
class TelegramPrinter : public QObject
{
    Q_OBJECT

public:
    explicit TelegramPrinter(std::FILE *out = stdout, QObject *parent = nullptr);

    void print(std::span<const Reading> telegrams);

Q_SIGNALS:
    // The reader is gone, or the output failed otherwise; errorNumber is errno.
    void closed(int errorNumber);

private:
    std::FILE *m_out;
    bool m_closed = false;
};
