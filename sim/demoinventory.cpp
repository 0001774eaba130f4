/*
 * Serves one simulated device as the inventory's only port. scan lists it under kPortNumber with a
 * description naming its pty, devicePath maps that number to the stable path, and probe checks
 * that the same path opens exclusively.
 */
#include "sim/demoinventory.h"

#include "serial/portentry.h"
#include "serial/portprobe.h"

#include <utility>

namespace {

// "/dev/pts/4" is shown as "pts/4", the way a port's kernel name is shown.
QString shownName(const QString &ptyName)
{
    const QLatin1String devPrefix("/dev/");
    // "/dev/ttyS0" becomes "ttyS0"; a name without that prefix comes back unchanged.
    return ptyName.startsWith(devPrefix) ? ptyName.mid(devPrefix.size()) : ptyName;
}

} // namespace

DemoInventory::DemoInventory(QString devicePath, QString ptyName)
    : m_devicePath(std::move(devicePath)), m_ptyName(std::move(ptyName))
{}

std::optional<std::vector<PortInfo>> DemoInventory::scan()
{
    const QString description =
        QStringLiteral("Simulierter Netzfrequenz-Messer – %1").arg(shownName(m_ptyName));
    return std::vector<PortInfo>{
        {portName(kPortNumber), description.toStdString(), std::string("SIM")}};
}

std::string DemoInventory::devicePath(int portNumber)
{
    // Any other number gets an empty path.
    return portNumber == kPortNumber ? m_devicePath.toStdString() : std::string();
}

bool DemoInventory::probe(int portNumber)
{
    return portNumber == kPortNumber && canOpenExclusively(m_devicePath.toStdString());
}
