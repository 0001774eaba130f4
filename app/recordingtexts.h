#pragma once

#include <QString>

class QDateTime;
struct RecordingError;

// What the window says about recording and export, in German.

inline constexpr char16_t kWindowTitle[] = u"Tavelkorn";

// "Tavelkorn – Aufzeichnung: netzfrequenz-2026-12-16.csv"
QString recordingTitle(const QString &fileName);
// Why a recording did not start or stopped, for the error box.
QString recordingErrorText(const RecordingError &error);
// The reason behind a system error number, as a user would say it.
QString systemErrorReason(int systemError);
// "netzfrequenz-2026-12-16-140307.csv": the name the save dialog suggests for a recording.
QString suggestedRecordingName(const QDateTime &at);
