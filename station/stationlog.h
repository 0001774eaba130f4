#pragma once

#include <QString>

#include <cstdio>

// One line per event on standard error. journald dates each line itself; on a terminal the line
// starts with the local time.
class StationLog
{
public:
    explicit StationLog(std::FILE *out = stderr);

    void line(const QString &text);

private:
    std::FILE *m_out;
    bool m_dated;
};
