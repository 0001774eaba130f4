// The events' file beside a recording, written as each event ends.

#include "history/alarmdetector.h"
#include "history/eventrows.h"
#include "recording/eventrecorder.h"
#include "recording/recorder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 2026-12-16T10:00:00Z
constexpr std::int64_t kStartMs = 1'797'415'200'000;

// An ended event of 3000 ms whose extreme lies 1000 ms after its start; tests vary only the start,
// so rows for different starts differ.
AlarmEvent endedEvent(std::int64_t startMs)
{
    AlarmEvent event;
    event.kind = AlarmEvent::Kind::Ended;
    event.levelName = "Band";
    event.startMs = startMs;
    event.endMs = startMs + 3000;
    event.extremeHz = 49.7;
    event.extremeTimeMs = startMs + 1000;
    return event;
}

// A missing or unopenable file reads as empty, so a comparison simply fails.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The recording goes into a subfolder of the temporary folder, so a file in the parent would show
// an events file written to the wrong place.
class EventRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("messung")));
    }

    QString folder() const { return dir.filePath(QStringLiteral("messung")); }

    QTemporaryDir dir;
    Recorder recorder;
    // The EventRecorder is built on the fixture's Recorder and follows whatever that recorder is
    // doing.
    EventRecorder events{recorder};
};

// In the recording's folder, whichever the working directory is, and only while it records.
TEST_F(EventRecorderTest, WritesBesideTheRecordingsFileOnlyWhileItRecords)
{
    const QString beside = QDir(folder()).filePath(QLatin1String(kEventsFileName));
    // Before start nothing exists to write beside, so the event is dropped and no file appears.
    events.record(endedEvent(kStartMs));
    EXPECT_FALSE(QFile::exists(beside));

    ASSERT_TRUE(recorder.start(QDir(folder()).filePath(QStringLiteral("keller.csv"))));
    events.record(endedEvent(kStartMs));
    events.record(endedEvent(kStartMs + 60'000));
    ASSERT_FALSE(recorder.stop().has_value());
    // This event comes after stop and must not reach the file.
    events.record(endedEvent(kStartMs + 120'000));

    EXPECT_EQ(contents(beside).toStdString(), std::string(kEventsHeader) +
                                                  eventRow(endedEvent(kStartMs)) +
                                                  eventRow(endedEvent(kStartMs + 60'000)));
    // The events file lies beside the recording file, not in the temporary folder above it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(kEventsFileName))));
}

TEST_F(EventRecorderTest, AFileThatCannotBeOpenedIsReportedAndTheRecordingGoesOn)
{
    const QString beside = QDir(folder()).filePath(QLatin1String(kEventsFileName));
    // A folder with the events file's name makes opening that file fail.
    ASSERT_TRUE(QDir(folder()).mkdir(QLatin1String(kEventsFileName)));
    ASSERT_TRUE(recorder.start(folder()));
    QSignalSpy failed(&events, &EventRecorder::failed);
    events.record(endedEvent(kStartMs));
    ASSERT_EQ(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<RecordingError>();
    EXPECT_EQ(error.step, RecordingError::Step::Open);
    EXPECT_EQ(error.path, beside);
    EXPECT_NE(error.systemError, 0);
    // The failure is reported through the failed signal while the recording itself keeps running.
    EXPECT_TRUE(recorder.isRecording());
}

} // namespace
