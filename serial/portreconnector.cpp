#include "portreconnector.h"

#include <QFileInfo>

#include "commportdriver.h"

namespace {

bool devicePresent(const QString &path)
{
#ifdef Q_OS_UNIX
    return QFileInfo::exists(path);
#else
    // Windows device paths ("\\.\COM3") are not files; trying to open is the test.
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace

PortReconnector::PortReconnector(CommPortDriver &link, QObject *parent)
    : QObject(parent), m_link(link)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortReconnector::check);
}

void PortReconnector::watch()
{
    if (m_link.IsOpen() || m_link.portName().isEmpty())
        return;
    m_path = m_link.portName();
    m_timer.start();
}

void PortReconnector::stop()
{
    m_timer.stop();
    m_path.clear();
}

bool PortReconnector::watching() const
{
    return m_timer.isActive();
}

void PortReconnector::check()
{
    // Someone else reopened the link or pointed it at another port: nothing left to wait for,
    // and opening now would open a port other than the one that vanished.
    if (m_link.IsOpen() || m_link.portName() != m_path) {
        stop();
        return;
    }
    if (!devicePresent(m_path) || !m_link.Open())
        return;
    stop();
    Q_EMIT reopened();
}
