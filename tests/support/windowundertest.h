#pragma once

#include "configfrm.h"
#include "monitor.h"

#include <memory>

class PortInventory;
class RemoteSource;

// The window with the monitor it views, made as the program makes them (monitor first) and
// destroyed in the reverse order; used like a pointer to the window.
class WindowUnderTest
{
public:
    WindowUnderTest() = default;
    // With a remote source, the stations it lists follow the local ports, as with --mqtt.
    explicit WindowUnderTest(PortInventory &inventory, RemoteSource *remote = nullptr)
        : m_monitor(std::make_unique<Monitor>(inventory))
    {
        m_monitor->setRemote(remote);
        m_window = std::make_unique<Tconfig>(*m_monitor);
    }
    WindowUnderTest(WindowUnderTest &&) = default;
    WindowUnderTest &operator=(WindowUnderTest &&other) noexcept
    {
        reset();
        m_monitor = std::move(other.m_monitor);
        m_window = std::move(other.m_window);
        return *this;
    }
    ~WindowUnderTest() { reset(); }

    void reset()
    {
        m_window.reset();
        m_monitor.reset();
    }

    Tconfig *operator->() const { return m_window.get(); }
    Tconfig &operator*() const { return *m_window; }
    Tconfig *get() const { return m_window.get(); }
    Monitor &monitor() const { return *m_monitor; }

private:
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<Tconfig> m_window;
};
