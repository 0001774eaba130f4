#pragma once

#include <array>
#include <cstdint>

// What the window starts with and offers: nothing is stored between runs.

// The port start-up selects when the list has it.
inline constexpr int kStartPortNumber = 3;
// COM1 to COM16: the rows the layout gives the port list and the ports a rescan probes.
inline constexpr int kFirstClassicPort = 1;
inline constexpr int kLastClassicPort = 16;

// The rates the baud-rate list offers, in its order, and the one start-up selects.
inline constexpr std::array<std::uint32_t, 5> kBaudRates{115200, 57600, 38400, 19200, 9600};
inline constexpr std::uint32_t kStartBaudRate = 38400;
