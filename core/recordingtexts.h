#pragma once

#include <QString>

#include "core/programinfo.h"

class QDateTime;
struct RecordingError;

// What the window says about recording and saving, in German.

// "Tavelkorn – Aufzeichnung: netzfrequenz-2026-12-16.csv"
QString recordingTitle(const QString &fileName);
// Why a recording did not start or stopped, for the error box.
QString recordingErrorText(const RecordingError &error);
// The reason behind a system error number, as a user would say it.
QString systemErrorReason(int systemError);
// "netzfrequenz-2026-12-16-140307.csv": the name a save dialog suggests, from the local time.
QString suggestedFileName(const QString &stem, const QDateTime &at, const QString &extension);
// "Das Bild kann nicht in „kurz.png“ gespeichert werden."
QString saveFailedText(const QString &what, const QString &path);
