/*
 * Turns the state of the link into the status line's text, color and tooltip. An open link shows
 * its port and baud rate in green, with a hint only once SilenceWatch counts a silent second. A
 * closed link shows red, with a hint that says either it waits for the port to come back or why
 * opening failed.
 */
#include "statusline.h"

#include "portentry.h"

StatusLine statusLine(const LinkState &state, int silentSeconds)
{
    if (state.open) {
        const QString hint =
            silentSeconds > 0
                ? QStringLiteral("Verbunden, aber seit %1 s kein gültiges Telegramm – Baudrate "
                                 "und Gerät prüfen")
                      .arg(silentSeconds)
                : QString();
        return {QStringLiteral("Verbunden mit %1 @ %2")
                    .arg(QString::fromStdString(portName(state.portNumber)))
                    .arg(state.baudRate),
                kConnectedColor, hint};
    }
    // Waiting for the port to return takes precedence over the stored open error.
    const QString hint =
        state.waitingForPort
            ? QStringLiteral("Die Verbindung zum Gerät ist abgebrochen. Sobald der Anschluss "
                             "wieder da ist, wird er neu geöffnet.")
            : openErrorHint(state.openError);
    return {QStringLiteral("Nicht verbunden..."), kDisconnectedColor, hint};
}
