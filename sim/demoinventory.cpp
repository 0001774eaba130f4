#include "demoinventory.h"

#include <QIODevice>
#include <QSerialPort>

#include <utility>

namespace {

// "/dev/pts/4" is shown as "pts/4", the way a port's kernel name is shown.
QString shownName(const QString &ptyName)
{
    const QLatin1String devPrefix("/dev/");
    return ptyName.startsWith(devPrefix) ? ptyName.mid(devPrefix.size()) : ptyName;
}

} // namespace

DemoInventory::DemoInventory(QString devicePath, QString ptyName)
    : m_devicePath(std::move(devicePath)), m_ptyName(std::move(ptyName))
{}

std::optional<std::vector<PortInfo>> DemoInventory::scan()
{
    const QString name = QStringLiteral("COM%1").arg(kPortNumber);
    const QString description =
        QStringLiteral("Simulierter Netzfrequenz-Messer – %1").arg(shownName(m_ptyName));
    return std::vector<PortInfo>{
        {name.toStdString(), description.toStdString(), std::string("SIM")}};
}

std::string DemoInventory::devicePath(int portNumber)
{
    return portNumber == kPortNumber ? m_devicePath.toStdString() : std::string();
}

bool DemoInventory::probe(int portNumber)
{
    if (portNumber != kPortNumber)
        return false;
    QSerialPort port;
    port.setPortName(m_devicePath);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.close();
    return true;
}
