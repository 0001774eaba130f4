#pragma once

#include <QString>

#include <optional>

// Which port the station reads: a COM number as the window numbers ports ("COM3", "3"), a
// kernel name ("ttyUSB0", taken from /dev) or a device path ("/dev/serial/by-id/…", kept as it
// is, so a by-id link follows its adapter wherever the kernel puts it).
struct PortChoice
{
    int number = 0;     // a COM number, else 0
    QString devicePath; // for a kernel name or a path

    // How the log and the status name it: "COM3", "ttyUSB0", the path.
    QString label;
};

// Nothing when the text names no port in any of those forms.
std::optional<PortChoice> parsePortChoice(const QString &text, const QString &devRoot);
