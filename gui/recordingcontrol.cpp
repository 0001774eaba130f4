#include "gui/recordingcontrol.h"

#include "core/recordingtexts.h"
#include "gui/application.h"
#include "gui/errorbox.h"
#include "gui/filedialog.h"
#include "measurement/recordingrows.h"
#include "recording/recorder.h"

#include <QDateTime>
#include <QWidget>

namespace {

// The error box's caption: what was being done.
QString recordingCaption()
{
    return QStringLiteral("Aufzeichnung");
}

// A folder's finished days are compressed as a station's are, but nothing is removed, neither
// for age nor for space: what a user records by hand is theirs to delete.
ArchiveSettings compressingOnly()
{
    ArchiveSettings settings;
    settings.minFreeBytes = 0;
    return settings;
}

} // namespace

RecordingControl::RecordingControl(Recorder &recorder, QWidget &window)
    : QObject(&window), m_recorder(recorder), m_window(window)
{
    m_recorder.setArchiveSettings(compressingOnly());
    connect(&m_recorder, &Recorder::fileChanged, this, &RecordingControl::showTitle);
    // Queued: a write fails inside the stream's emission, and the box runs an event loop of its
    // own.
    connect(&m_recorder, &Recorder::failed, this, &RecordingControl::failed, Qt::QueuedConnection);
    // A recording started before the window existed (from the command line) is named at once.
    showTitle(m_recorder.fileName());
}

bool RecordingControl::start(const QString &path)
{
    stop();
    return m_recorder.start(path);
}

void RecordingControl::stop()
{
    if (!m_recorder.isRecording())
        return;
    const auto error = m_recorder.stop();
    showTitle({});
    if (error)
        showError(&m_window, recordingCaption(), recordingErrorText(*error));
}

bool RecordingControl::isRecording() const
{
    return m_recorder.isRecording();
}

void RecordingControl::askToStart()
{
    const QString path = FileDialog::saveFileName(
        &m_window, QStringLiteral("Aufzeichnung starten"),
        suggestedFileName(QString::fromLatin1(kRecordingFileStem), QDateTime::currentDateTime(),
                          QStringLiteral("csv")),
        QStringLiteral("CSV-Dateien (*.csv)"));
    if (!path.isEmpty())
        start(path);
}

void RecordingControl::failed(const RecordingError &error)
{
    showTitle({});
    showError(&m_window, recordingCaption(), recordingErrorText(error));
}

void RecordingControl::showTitle(const QString &fileName)
{
    m_window.setWindowTitle(fileName.isEmpty() ? QString::fromUtf16(kWindowTitle)
                                               : recordingTitle(fileName));
}
