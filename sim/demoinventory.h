#pragma once

#include <QString>

#include "serial/connectiondefaults.h"
#include "serial/portinventory.h"

// An inventory that lists one simulated device as a single port, so the window can run
// without touching any real serial device.
class DemoInventory : public PortInventory
{
public:
    static constexpr int kPortNumber = kStartPortNumber; // the port the window prefers

    // devicePath is the simulated device's stable path, ptyName what the description shows.
    DemoInventory(QString devicePath, QString ptyName);

    std::optional<std::vector<PortInfo>> scan() override;
    std::string devicePath(int portNumber) override;
    bool probe(int portNumber) override;

private:
    QString m_devicePath;
    QString m_ptyName;
};
