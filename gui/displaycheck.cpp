/*
 * Decides, before Qt starts, whether the GUI will find a display, and prints one line in German
 * and English on stderr when it will not. displayEnvironment reads the platform and display names
 * from environment variables, then lets -platform and -display options on the command line
 * override them. lacksDisplay judges that snapshot. reportMissingDisplay chains the two and names
 * the program by the base name of argv[0].
 */
#include "gui/displaycheck.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string environmentVariable(const char *name)
{
    const char *value = std::getenv(name);
    // getenv gives null for an unset variable, so unset and empty both become "", which
    // lacksDisplay treats alike.
    return value ? value : "";
}

// Qt takes "-platform" and "--platform" alike.
bool isOption(std::string_view argument, std::string_view name)
{
    // Dropping one dash turns "--platform" into "-platform", so one length-and-text test serves
    // both spellings.
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    return argument.size() == name.size() + 1 && argument.front() == '-' &&
           argument.substr(1) == name;
}

// "xcb", "wayland", "wayland-egl"… need a running display server; offscreen, minimal, vnc,
// eglfs, linuxfb and the rest draw without one.
bool needsDisplayServer(std::string_view platform)
{
    // Only the part before the first colon names the plugin: "vnc:size=800x600" is judged as
    // "vnc".
    const std::string_view name = platform.substr(0, platform.find(':')); // "vnc:size=…"
    return name == "xcb" || name.starts_with("wayland");
}

std::string_view programName(const char *path)
{
    // Keeps what follows the last slash: "/usr/bin/app" gives "app". A path without a slash is
    // kept whole, and a null path gives a fixed name.
    const std::string_view name = path ? path : "tavelkorn";
    const auto slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

} // namespace

DisplayEnvironment displayEnvironment(int argc, char **argv)
{
    DisplayEnvironment environment{environmentVariable("QT_QPA_PLATFORM"),
                                   environmentVariable("DISPLAY"),
                                   environmentVariable("WAYLAND_DISPLAY")};
    // Stopping one short of argc makes argv[++i] always exist, so a trailing "-display" with no
    // value is ignored. The value is consumed and never tested as an option itself. A later repeat
    // overwrites an earlier one.
    for (int i = 1; i + 1 < argc; ++i) {
        if (isOption(argv[i], "platform"))
            environment.platform = argv[++i];
        else if (isOption(argv[i], "display"))
            environment.x11Display = argv[++i];
    }
    return environment;
}

bool lacksDisplay(const DisplayEnvironment &environment)
{
    if (!environment.x11Display.empty() || !environment.waylandDisplay.empty())
        return false;
    // A fallback list, "wayland;offscreen": Qt goes on to the next when one fails.
    std::string_view platforms = environment.platform;
    // An empty platform skips the loop and yields true, as for xcb. Empty entries such as those in
    // "xcb;;" are passed over.
    while (!platforms.empty()) {
        const auto end = platforms.find(';');
        const std::string_view platform = platforms.substr(0, end);
        if (!platform.empty() && !needsDisplayServer(platform))
            return false;
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    return true;
}

bool reportMissingDisplay(int argc, char **argv)
{
#if defined(_WIN32) || defined(__APPLE__)
    return false;
#endif
    if (!lacksDisplay(displayEnvironment(argc, argv)))
        return false;
    const std::string_view program = programName(argc > 0 ? argv[0] : nullptr);
    std::fprintf(stderr,
                 "%.*s: Keine Anzeige gefunden, DISPLAY und WAYLAND_DISPLAY sind leer / "
                 "no display found, DISPLAY and WAYLAND_DISPLAY are not set\n",
                 static_cast<int>(program.size()), program.data());
    return true;
}
