#pragma once

#include "portinventory.h"

#include <filesystem>
#include <map>

// The inventory of a Linux system: the ports of readSysfsPorts(), port n's device at
// <devRoot>/<kernel name>. Both roots are parameters, so a fake tree can stand in for the
// system's.
class SysfsPortInventory : public PortInventory
{
public:
    explicit SysfsPortInventory(std::filesystem::path sysRoot = "/sys",
                                std::filesystem::path devRoot = "/dev");

    std::optional<std::vector<PortInfo>> scan() override;
    // From the latest scan; scans once when none was made yet.
    std::string devicePath(int portNumber) override;
    bool probe(int portNumber) override;

private:
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
    bool m_scanned = false;
    std::map<int, std::string> m_kernelNames; // port number → kernel name
};
