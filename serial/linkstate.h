#pragma once

#include <cstdint>

// Why the last Open() failed, so the window can tell the user.
enum class OpenError {
    None,         // the last Open() succeeded, or none was made since the link was closed
    NoPort,       // no port chosen (no device path)
    NotFound,     // the device does not exist
    Busy,         // another program (or another link) holds it
    AccessDenied, // no permission
    LineSettings, // the port refused the line settings or the purge
    Other,
};

// What the serial link reports about itself; the window shows it in its status line.
struct LinkState
{
    bool open = false;
    int portNumber = 0;
    std::uint32_t baudRate = 0;
    OpenError openError = OpenError::None;
    bool waitingForPort = false; // the open port vanished and its return is awaited

    bool operator==(const LinkState &) const = default;
};
