/*
 * Wraps readSysfsPorts() and numberSysfsPorts() into a PortInventory. Each scan refreshes the
 * mapping from port number to kernel name, and devicePath() and probe() answer from that mapping.
 */
#include "serial/sysfsportinventory.h"

#include "serial/portprobe.h"

SysfsPortInventory::SysfsPortInventory(std::filesystem::path sysRoot, std::filesystem::path devRoot)
    : m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot))
{}

std::optional<std::vector<PortInfo>> SysfsPortInventory::scan()
{
    // Set before reading, so a failed scan also counts as made; clearing the mapping makes every
    // devicePath() empty until a scan succeeds.
    m_scanned = true;
    m_kernelNames.clear();
    std::optional<std::vector<SysfsPort>> found = readSysfsPorts(m_sysRoot, m_scanError);
    if (!found)
        return std::nullopt;
    // Numbering must come before the loop below, which reads each port's number; on failure the
    // return above leaves the kept assignments as they were.
    m_assignments = numberSysfsPorts(*found, m_assignments);
    std::vector<PortInfo> ports;
    for (SysfsPort &port : *found) {
        m_kernelNames.emplace(port.number, std::move(port.kernelName));
        ports.push_back(std::move(port.info));
    }
    return ports;
}

std::string SysfsPortInventory::devicePath(int portNumber)
{
    if (!m_scanned)
        scan();
    const auto found = m_kernelNames.find(portNumber);
    if (found == m_kernelNames.end())
        return {};
    return (m_devRoot / found->second).string();
}

bool SysfsPortInventory::probe(int portNumber)
{
    const std::string path = devicePath(portNumber);
    return !path.empty() && canOpenExclusively(path);
}

std::unique_ptr<PortInventory> createSystemPortInventory()
{
    return std::make_unique<SysfsPortInventory>();
}

std::optional<int> SysfsPortInventory::adapterLatencyMs(const std::string &devicePath) const
{
    // Only the file name of the device path is used: "/dev/ttyUSB0" gives "ttyUSB0".
    return latencyTimerMs(m_sysRoot, std::filesystem::path(devicePath).filename().string());
}
