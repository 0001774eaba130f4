#pragma once

#include "serial/portinventory.h"

#include <map>

// An inventory the test sets up: the ports it lists, where each one lives, and which ports the
// rescan finds.
class FakeInventory : public PortInventory
{
public:
    std::optional<std::vector<PortInfo>> ports = std::vector<PortInfo>{};
    std::map<int, std::string> paths;
    std::vector<int> probed;
    std::error_code error; // said while there is no list of ports

    std::optional<std::vector<PortInfo>> scan() override { return ports; }
    std::error_code scanError() const override { return ports ? std::error_code() : error; }
    std::string devicePath(int portNumber) override
    {
        const auto it = paths.find(portNumber);
        return it == paths.end() ? std::string() : it->second;
    }
    bool probe(int portNumber) override
    {
        probed.push_back(portNumber);
        return paths.count(portNumber) > 0 && probeResult;
    }
    bool probeResult = true;
    std::map<std::string, int> latencies; // device path → the adapter's latency timer in ms

    std::optional<int> adapterLatencyMs(const std::string &devicePath) const override
    {
        const auto it = latencies.find(devicePath);
        return it == latencies.end() ? std::nullopt : std::optional<int>(it->second);
    }
};
