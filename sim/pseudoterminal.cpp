#include "sim/pseudoterminal.h"

#include <array>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    std::array<char, PATH_MAX> name{};
    if (::openpty(&master, &slave, name.data(), &raw, nullptr) != 0)
        return;
    ::tcsetattr(master, TCSANOW, &raw);
    ::close(slave);
    // Never block the writer when nobody reads: a full queue drops the bytes instead.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slaveName = name.data();
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
}
