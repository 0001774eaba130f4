/*
 * Builds the German texts the window shows about recording and saving: titles, error boxes and
 * suggested file names. recordingErrorText turns a RecordingError's failing step and system error
 * number into a sentence and takes the reason from systemErrorReason. Every message names only the
 * file, never its folder.
 */
#include "core/recordingtexts.h"

#include "recording/recorder.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>

QString recordingTitle(const QString &fileName)
{
    return QStringLiteral("%1 – Aufzeichnung: %2").arg(QString::fromUtf16(kWindowTitle), fileName);
}

QString recordingErrorText(const RecordingError &error)
{
    const QString name = QFileInfo(error.path).fileName();
    const QString reason = systemErrorReason(error.systemError);
    // Only a failure at Open means nothing was written. Any other step means the recording ran and
    // then stopped, so that text says the earlier lines are still in the file.
    if (error.step == RecordingError::Step::Open)
        return QStringLiteral("Die Aufzeichnung kann nicht in „%1“ geschrieben werden: %2")
            .arg(name, reason);
    return QStringLiteral("Die Aufzeichnung in „%1“ wurde beendet: %2 Die Zeilen davor sind "
                          "in der Datei erhalten.")
        .arg(name, reason);
}

QString systemErrorReason(int systemError)
{
    switch (systemError) {
    case ENOENT:
        return QStringLiteral("Der Ordner existiert nicht.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung, dort zu schreiben.");
#ifdef EROFS
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
#endif
    case ENOSPC:
        return QStringLiteral("Auf dem Datenträger ist kein Platz mehr.");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("Der zugeteilte Speicherplatz ist aufgebraucht.");
#endif
    case EFBIG:
        return QStringLiteral("Die Datei ist zu groß geworden.");
    case EIO:
    case ENXIO:
    case ENODEV:
        return QStringLiteral("Der Datenträger antwortet nicht mehr – wurde er entfernt?");
    case EISDIR:
        return QStringLiteral("Dort liegt ein Ordner.");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfads ist kein Ordner.");
    case ENAMETOOLONG:
        return QStringLiteral("Der Dateiname ist zu lang.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Es sind zu viele Dateien geöffnet.");
    // Any number without a case, including 0, ends up below as "Systemfehler" followed by the
    // number itself.
    default:
        break;
    }
    return QStringLiteral("Systemfehler %1.").arg(systemError);
}

QString suggestedFileName(const QString &stem, const QDateTime &at, const QString &extension)
{
    // The stamp includes seconds and holds no colon, so two saves in the same minute get different
    // names.
    return QStringLiteral("%1-%2.%3")
        .arg(stem, at.toString(QStringLiteral("yyyy-MM-dd-HHmmss")), extension);
}

QString saveFailedText(const QString &what, const QString &path)
{
    return QStringLiteral("%1 kann nicht in „%2“ gespeichert werden.")
        .arg(what, QFileInfo(path).fileName());
}
