#pragma once

#include <string>

// What decides whether the window finds a display: read from the process by
// displayEnvironment(), built by hand in tests.
struct DisplayEnvironment
{
    std::string platform;       // -platform, else QT_QPA_PLATFORM; empty: Qt's default (xcb)
    std::string x11Display;     // -display, else DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
};

// The environment as Qt will read it, command-line options over environment variables.
DisplayEnvironment displayEnvironment(int argc, char **argv);

// Whether the window would have no display to go to: every platform Qt may try is a display
// server's (xcb, wayland…) and neither display is named.
bool lacksDisplay(const DisplayEnvironment &environment);

// Call before the QApplication exists. When there is no display, prints one line that says so
// on stderr and returns true, so main can return 1 where Qt would abort with its own advice.
// Never true on Windows or macOS, whose window systems are always there.
bool reportMissingDisplay(int argc, char **argv);
