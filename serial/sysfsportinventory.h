#pragma once

#include "serial/portinventory.h"
#include "serial/sysfsports.h"

#include <filesystem>
#include <map>
#include <vector>

// The inventory of a Linux system: the ports of readSysfsPorts(), numbered by
// numberSysfsPorts() with what the earlier scans of this object gave out, port n's device at
// <devRoot>/<kernel name>. Both roots are parameters, so a fake tree can stand in for the
// system's.
class SysfsPortInventory : public PortInventory
{
public:
    explicit SysfsPortInventory(std::filesystem::path sysRoot = "/sys",
                                std::filesystem::path devRoot = "/dev");

    std::optional<std::vector<PortInfo>> scan() override;
    // Why class/tty could not be read.
    std::error_code scanError() const override { return m_scanError; }
    // From the latest scan; scans once when none was made yet.
    std::string devicePath(int portNumber) override;
    // The device devicePath() names.
    bool probe(int portNumber) override;
    // The latency_timer of the tty under the device's name.
    std::optional<int> adapterLatencyMs(const std::string &devicePath) const override;

private:
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
    bool m_scanned = false;
    std::error_code m_scanError;
    std::map<int, std::string> m_kernelNames; // port number → kernel name, of the latest scan
    // Kept across scans, a failed one too, so a port that comes back gets its number back.
    std::vector<PortAssignment> m_assignments;
};
