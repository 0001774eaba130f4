#pragma once

#include <optional>

// The clocks a station tells, each when known: its meter's rate against its host and its host
// clock's state as the kernel has it.
struct ClockInfo
{
    std::optional<double> meterPpm;
    std::optional<bool> hostSynchronized;
    std::optional<double> hostErrorSeconds;

    bool operator==(const ClockInfo &) const = default;
};
