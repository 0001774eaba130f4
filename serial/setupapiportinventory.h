#pragma once

#include "serial/portinventory.h"

// The COM ports the Windows device inventory (SetupAPI and the Configuration Manager) reports,
// under the system's own names; port n lives at \\.\COMn.
class SetupApiPortInventory : public PortInventory
{
public:
    std::optional<std::vector<PortInfo>> scan() override;
    std::string devicePath(int portNumber) override;
    bool probe(int portNumber) override;
};
