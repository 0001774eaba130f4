/*
 * Turns failures to open a serial port, and failures to list the serial ports, into German hints
 * for the user. Each function maps known error values to a fixed sentence and falls back to a
 * general one.
 */
#include "core/linktexts.h"

#include <cerrno>

QString openErrorHint(OpenError error)
{
    switch (error) {
    // None gives an empty hint. Other breaks out to the general sentence after the switch, and so
    // does any value not listed.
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
        // Only outside Windows does the hint mention membership in the device's group.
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

QString inventoryErrorHint(const std::error_code &error)
{
#ifdef Q_OS_LINUX
    const QString list = QStringLiteral("Die Liste der seriellen Anschlüsse (/sys/class/tty)");
#else
    const QString list = QStringLiteral("Die Liste der seriellen Anschlüsse");
#endif
    QString reason;
    // The errno values are compared only for the generic and system categories; any other category
    // goes straight to the message text below.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        switch (error.value()) {
        case ENOENT:
            reason = QStringLiteral("Der Ordner fehlt.");
            break;
        case ENOTDIR:
            reason = QStringLiteral("Dort liegt kein Ordner.");
            break;
        case EACCES:
        case EPERM:
            reason = QStringLiteral("Keine Berechtigung, ihn zu lesen.");
            break;
        default:
            break;
        }
    }
    // Any nonzero code without a fixed sentence uses the library's own message text. A zero code
    // leaves no reason, so the sentence ends after "gelesen werden.".
    if (reason.isEmpty() && error)
        reason = QString::fromLocal8Bit(error.message()) + QLatin1Char('.');
    if (reason.isEmpty())
        return QStringLiteral("%1 kann nicht gelesen werden.").arg(list);
    return QStringLiteral("%1 kann nicht gelesen werden: %2").arg(list, reason);
}
