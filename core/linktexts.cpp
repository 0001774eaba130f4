#include "core/linktexts.h"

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
