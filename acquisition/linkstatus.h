#pragma once

#include "serial/linkstate.h"

// The state of the link with the one word that says why it is as it is.
enum class LinkReason {
    Open,
    Closed,       // closed on purpose, or no port tried yet
    NoPort,       // no port chosen
    Missing,      // the chosen port is not there (and awaited, where the link waits for it)
    Busy,         // another program holds it
    NoAccess,     // permission denied
    LineSettings, // it refused the line settings
    Failed,       // it did not open for another reason
    Lost,         // it vanished while open; its return is awaited
    Reconnecting, // it came back but did not open again yet; still awaited
};

struct LinkStatus
{
    LinkState state;
    LinkReason reason = LinkReason::Closed;

    bool operator==(const LinkStatus &) const = default;
};

LinkReason linkReason(const LinkState &state);
