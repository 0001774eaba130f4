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
    const QString hint =
        state.waitingForPort
            ? QStringLiteral("Die Verbindung zum Gerät ist abgebrochen. Sobald der Anschluss "
                             "wieder da ist, wird er neu geöffnet.")
            : openErrorHint(state.openError);
    return {QStringLiteral("Nicht verbunden..."), kDisconnectedColor, hint};
}

QString openErrorHint(OpenError error)
{
    switch (error) {
    case OpenError::None:
        return QString();
    case OpenError::NoPort:
        return QStringLiteral("Es ist kein serieller Anschluss gewählt.");
    case OpenError::NotFound:
        return QStringLiteral("Der Anschluss ist nicht vorhanden.");
    case OpenError::Busy:
        return QStringLiteral("Der Anschluss wird von einem anderen Programm benutzt.");
    case OpenError::AccessDenied:
#ifdef Q_OS_WIN
        return QStringLiteral("Der Zugriff auf den Anschluss wurde verweigert.");
#else
        return QStringLiteral("Der Zugriff auf den Anschluss wurde verweigert. Der Benutzer muss "
                              "Mitglied der Gruppe sein, der das Gerät gehört (meist „dialout“); "
                              "danach neu anmelden.");
#endif
    case OpenError::LineSettings:
        return QStringLiteral("Der Anschluss hat die Leitungseinstellungen abgelehnt.");
    case OpenError::Other:
        break;
    }
    return QStringLiteral("Der Anschluss konnte nicht geöffnet werden.");
}
