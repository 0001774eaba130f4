#pragma once

#include <string>

// A pseudo-terminal pair whose master side this object holds and closes. Both sides are raw,
// so nothing translates 0x0A or 0x0D on the way; the master never blocks and is not inherited
// by child processes. Like a real port, the slave has no opener until someone opens it by name.
class PseudoTerminal
{
public:
    PseudoTerminal(); // see isOpen()
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return m_master >= 0; }
    int master() const { return m_master; }
    // "/dev/pts/7"
    const std::string &slaveName() const { return m_slaveName; }

private:
    int m_master = -1;
    std::string m_slaveName;
};
