/*
 * Turns the core status texts into coloured lines and shows them in a label: a connected status is
 * green, any other red, and text and hint are kept as they are.
 */
#include "gui/statusline.h"

#include "gui/widgetplacing.h"

#include <QLabel>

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

void showStatusLine(QLabel &label, const StatusLine &status)
{
    label.setText(status.text);
    setTextColor(&label, status.color);
    label.setToolTip(status.hint);
    label.setAccessibleDescription(status.hint);
}
