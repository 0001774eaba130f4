/*
 * Checks the German wording built for recording failures, window titles and file names, alarm
 * events, the station log and the connection status line, each by comparing a built string with
 * the exact expected text. An errno value becomes a reason sentence, and the recording error text
 * then appends that sentence after the file's name. Event texts take a locale argument. The
 * station log line takes none and must read the same after the process default locale is changed.
 */
#include "core/eventtexts.h"
#include "core/hertztext.h"
#include "core/linktexts.h"
#include "core/recordingtexts.h"
#include "gui/statusline.h"
#include "history/alarmlevel.h"
#include "recording/recorder.h"
#include "serial/linkstate.h"
#include "tests/support/namedrow.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// One row of the errno table; the leading string of each row initialises the NamedRow base and
// names the test case.
struct ReasonCase : NamedRow
{
    // The errno value passed in.
    int systemError;
    // The expected sentence, kept as UTF-8 bytes.
    const char *reason;
};

class SystemErrorReason : public ::testing::TestWithParam<ReasonCase>
{
};

TEST_P(SystemErrorReason, IsSaidInGerman)
{
    // fromUtf8 turns the expected bytes into the same umlauts and dash characters the code
    // produces, so the comparison is character for character.
    EXPECT_EQ(systemErrorReason(GetParam().systemError), QString::fromUtf8(GetParam().reason));
}

// The last row is an errno with no sentence of its own: the text falls back to naming the number,
// so 0 gives "Systemfehler 0.".
INSTANTIATE_TEST_SUITE_P(
    Recording, SystemErrorReason,
    ::testing::Values(ReasonCase{"MissingFolder", ENOENT, "Der Ordner existiert nicht."},
                      ReasonCase{"NoPermission", EACCES, "Keine Berechtigung, dort zu schreiben."},
                      ReasonCase{"DiskFull", ENOSPC, "Auf dem Datenträger ist kein Platz mehr."},
                      ReasonCase{"StickPulled", EIO,
                                 "Der Datenträger antwortet nicht mehr – wurde er entfernt?"},
                      ReasonCase{"ReadOnlyDisk", EROFS, "Der Datenträger ist schreibgeschützt."},
                      ReasonCase{"Unknown", 0, "Systemfehler 0."}),
    rowName);

TEST(RecordingTexts, ErrorBoxNamesTheFileAndWhatHappened)
{
    // Only the file name of the path appears, so "/nix/da/r.csv" shows as „r.csv“. An Open failure
    // says the recording cannot be written there.
    EXPECT_EQ(
        recordingErrorText({RecordingError::Step::Open, QStringLiteral("/nix/da/r.csv"), ENOENT}),
        QStringLiteral("Die Aufzeichnung kann nicht in „r.csv“ geschrieben werden: Der Ordner "
                       "existiert nicht."));
    // A Write failure says instead that the recording was ended, and adds that the rows written
    // before stay in the file, after the same errno sentence the table checks.
    EXPECT_EQ(recordingErrorText(
                  {RecordingError::Step::Write, QStringLiteral("/media/stick/r.csv"), EIO}),
              QStringLiteral("Die Aufzeichnung in „r.csv“ wurde beendet: Der Datenträger antwortet "
                             "nicht mehr – wurde er entfernt? Die Zeilen davor sind in der Datei "
                             "erhalten."));
}

TEST(RecordingTexts, TitleAndSuggestedName)
{
    // The title puts the given file name after a fixed prefix, unchanged.
    EXPECT_EQ(recordingTitle(QStringLiteral("netzfrequenz-2026-12-16.csv")),
              QStringLiteral("Tavelkorn – Aufzeichnung: netzfrequenz-2026-12-16.csv"));
    // A fixed local time makes the suggested name predictable: 14:03:07 is written as 140307 after
    // the date, and the given extension follows a dot.
    const QDateTime at(QDate(2026, 12, 16), QTime(14, 3, 7));
    EXPECT_EQ(suggestedFileName(QStringLiteral("netzfrequenz"), at, QStringLiteral("csv")),
              QStringLiteral("netzfrequenz-2026-12-16-140307.csv"));
    // The subject passed first opens the sentence, and again only the file name of the path is
    // shown.
    EXPECT_EQ(saveFailedText(QStringLiteral("Das Bild"), QStringLiteral("/media/x/kurz.png")),
              QStringLiteral("Das Bild kann nicht in „kurz.png“ gespeichert werden."));
}

// An event of an hour and a bit below the band, as the window and the station tell it.
AlarmEvent longLowEvent()
{
    // An ended event on the low side of the "Band" level lasting 3,600,500 ms, which the texts
    // print as 3600.5 s with the locale's separators. Its lowest value of 49.7812 Hz is shown to
    // three decimals as 49.781, at 1000 ms, which is 00:00:01 UTC.
    AlarmEvent event;
    event.kind = AlarmEvent::Kind::Ended;
    event.levelName = "Band";
    event.side = AlarmSide::Low;
    event.startMs = 0;
    event.endMs = 3'600'500;
    event.extremeHz = 49.7812;
    event.extremeTimeMs = 1000;
    return event;
}

// A single level whose lower limit of 49.8 is the value a low-side event names in its condition,
// "unter 49,800 Hz".
const std::vector<AlarmLevel> kBandOnly{{"Band", 49.8, 50.2, 2000}};

struct NumberCase : NamedRow
{
    // Passed straight to the text functions; these rows leave the process default locale alone.
    QLocale locale;
    // The whole condition text expected.
    const char *condition;
    const char *endText; // the part after the times
};

class EventNumbers : public ::testing::TestWithParam<NumberCase>
{
};

// The window's texts write their numbers as its readout does, in the user's locale.
TEST_P(EventNumbers, FollowTheLocaleGiven)
{
    const AlarmEvent event = longLowEvent();
    EXPECT_EQ(eventCondition(event, kBandOnly, GetParam().locale),
              QString::fromUtf8(GetParam().condition));
    // Only the tail is compared because the head holds the start and end times; the log line test
    // below checks a full line including them.
    const QString end = eventEndText(event, kBandOnly, EventClock::Utc, GetParam().locale);
    EXPECT_TRUE(end.endsWith(QString::fromUtf8(GetParam().endText))) << end.toStdString();
}

// German groups thousands with a dot and uses a decimal comma, and English does the reverse. The
// station locale keeps the comma but writes 3600,5 without a group separator. The condition shows
// the same split between 49,800 and 49.800.
INSTANTIATE_TEST_SUITE_P(
    Texts, EventNumbers,
    ::testing::Values(NumberCase{"German", QLocale(QLocale::German), "unter 49,800 Hz",
                                 "UTC (3.600,5 s), tiefster Wert 49,781 Hz um 00:00:01 UTC"},
                      NumberCase{"English", QLocale(QLocale::English), "unter 49.800 Hz",
                                 "UTC (3,600.5 s), tiefster Wert 49.781 Hz um 00:00:01 UTC"},
                      NumberCase{"Station", stationLocale(), "unter 49,800 Hz",
                                 "UTC (3600,5 s), tiefster Wert 49,781 Hz um 00:00:01 UTC"}),
    rowName);

// The station's log reads the same whatever the machine's locale says.
TEST(StationTexts, TheLogIsGermanUnderAnyLocale)
{
    const AlarmEvent event = longLowEvent();
    // The English default is set just before the call and reset to the C locale before any check,
    // so a failed expectation cannot leave it set for later tests.
    QLocale::setDefault(QLocale(QLocale::English));
    const QString line = eventEndLogLine(event, kBandOnly);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(line, QStringLiteral("Ereignis vorbei Band: unter 49,800 Hz von 00:00:00 bis "
                                   "01:00:00 UTC (3600,5 s), tiefster Wert 49,781 Hz um "
                                   "00:00:01 UTC"));
    // The station locale gives three decimals with a comma, so 50.0125 becomes "50,013".
    EXPECT_EQ(hertzText(50.0125, stationLocale()), QStringLiteral("50,013"));
}

TEST(StatusLine, SilentOpenLinkSaysSoInItsHintOnly)
{
    // An open link on port number 3 at 38400 baud, shown as "COM3 @ 38400" in the connected color.
    const LinkState open{true, 3, 38400, OpenError::None, false};
    const StatusLine quiet = statusLine(open, 5);
    EXPECT_EQ(quiet.text, QStringLiteral("Verbunden mit COM3 @ 38400"));
    EXPECT_EQ(quiet.color, kConnectedColor);
    EXPECT_EQ(quiet.hint, QStringLiteral("Verbunden, aber seit 5 s kein gültiges Telegramm – "
                                         "Baudrate und Gerät prüfen"));
    // A quiet time of 0 s gives no hint, so the warning appears only once valid telegrams have
    // been missing for some seconds.
    EXPECT_TRUE(statusLine(open, 0).hint.isEmpty());
    // A closed link tells why it is closed, not how long it has been quiet.
    const LinkState closed{false, 3, 38400, OpenError::Busy, false};
    // On a closed link, passing 5 quiet seconds gives the same hint as leaving the argument out.
    EXPECT_EQ(statusLine(closed, 5).hint, statusLine(closed).hint);
}

} // namespace
