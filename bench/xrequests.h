#pragma once

#include <optional>

// Requests this process has sent to the X server so far, read from the connection's sequence
// numbers: every flush of a window to the display is one or more of them. None on a platform
// without an X connection.
class XRequestCounter
{
public:
    XRequestCounter();

    bool available() const { return m_connection != nullptr; }
    std::optional<long long> sentSoFar();

private:
    void *m_connection = nullptr;
    long long m_probes = 0; // the requests the counter itself sent
};
