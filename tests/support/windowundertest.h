#pragma once

#include "acquisition/monitor.h"
#include "acquisition/remotesource.h"
#include "gui/configfrm.h"

#include <functional>
#include <memory>

class PortInventory;

// The window with the monitor it views, made as the program makes them (monitor first) and
// destroyed in the reverse order; used like a pointer to the window.
class WindowUnderTest
{
public:
    WindowUnderTest() = default;
    // With a remote source, the stations it lists follow the local ports, as with --mqtt.
    explicit WindowUnderTest(PortInventory &inventory,
                             std::unique_ptr<RemoteSource> remote = nullptr)
        : m_monitor(std::make_unique<Monitor>(inventory))
    {
        m_monitor->setRemote(std::move(remote));
        m_window = std::make_unique<Tconfig>(*m_monitor);
    }
    // With what the program sets up on the monitor before its window, which opens the start-up
    // port as it is made; what that returns goes after the window and before the monitor.
    using BeforeWindow = std::function<std::shared_ptr<void>(Monitor &)>;
    WindowUnderTest(PortInventory &inventory, const BeforeWindow &beforeWindow)
        : m_monitor(std::make_unique<Monitor>(inventory))
    {
        m_beforeWindow = beforeWindow(*m_monitor);
        m_window = std::make_unique<Tconfig>(*m_monitor);
    }
    WindowUnderTest(WindowUnderTest &&) = default;
    WindowUnderTest &operator=(WindowUnderTest &&other) noexcept
    {
        reset();
        m_monitor = std::move(other.m_monitor);
        m_beforeWindow = std::move(other.m_beforeWindow);
        m_window = std::move(other.m_window);
        return *this;
    }
    ~WindowUnderTest() { reset(); }

    void reset()
    {
        m_window.reset();
        m_beforeWindow.reset();
        m_monitor.reset();
    }

    Tconfig *operator->() const { return m_window.get(); }
    Tconfig &operator*() const { return *m_window; }
    Tconfig *get() const { return m_window.get(); }
    Monitor &monitor() const { return *m_monitor; }

private:
    std::unique_ptr<Monitor> m_monitor;
    std::shared_ptr<void> m_beforeWindow;
    std::unique_ptr<Tconfig> m_window;
};
