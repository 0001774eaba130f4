/*
 * Maps a link state to one reason. An open link comes first, then a link waiting for its port: a
 * port that was never there is Missing, no error means Lost, and any other error means
 * Reconnecting. Otherwise each open error has its own reason.
 */
#include "acquisition/linkstatus.h"

LinkReason linkReason(const LinkState &state)
{
    if (state.open)
        return LinkReason::Open;
    if (state.waitingForPort) {
        switch (state.openError) {
        case OpenError::None:
            return LinkReason::Lost;
        case OpenError::NoPort:
        case OpenError::NotFound:
            return LinkReason::Missing; // never there yet, and awaited
        default:
            return LinkReason::Reconnecting;
        }
    }
    switch (state.openError) {
    case OpenError::None:
        return LinkReason::Closed;
    case OpenError::NoPort:
        return LinkReason::NoPort;
    case OpenError::NotFound:
        return LinkReason::Missing;
    case OpenError::Busy:
        return LinkReason::Busy;
    case OpenError::AccessDenied:
        return LinkReason::NoAccess;
    case OpenError::LineSettings:
        return LinkReason::LineSettings;
    case OpenError::Other:
        break;
    }
    // Other, and any value the switch does not list, ends here as Failed.
    return LinkReason::Failed;
}
