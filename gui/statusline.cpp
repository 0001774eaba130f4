#include "gui/statusline.h"

StatusLine coloured(const StatusText &status)
{
    return {status.text, status.connected ? kConnectedColor : kDisconnectedColor, status.hint};
}

StatusLine statusLine(const LinkState &state, int silentSeconds)
{
    return coloured(linkStatusText(state, silentSeconds));
}

StatusLine remoteStatusLine(const RemoteState &state, int silentSeconds)
{
    return coloured(remoteStatusText(state, silentSeconds));
}
