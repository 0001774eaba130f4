#include "core/linktexts.h"
#include "core/recordingtexts.h"
#include "gui/statusline.h"
#include "recording/recorder.h"
#include "serial/linkstate.h"
#include "tests/support/namedrow.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct ReasonCase : NamedRow
{
    int systemError;
    const char *reason;
};

class SystemErrorReason : public ::testing::TestWithParam<ReasonCase>
{
};

TEST_P(SystemErrorReason, IsSaidInGerman)
{
    EXPECT_EQ(systemErrorReason(GetParam().systemError), QString::fromUtf8(GetParam().reason));
}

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
    EXPECT_EQ(
        recordingErrorText({RecordingError::Step::Open, QStringLiteral("/nix/da/r.csv"), ENOENT}),
        QStringLiteral("Die Aufzeichnung kann nicht in „r.csv“ geschrieben werden: Der Ordner "
                       "existiert nicht."));
    EXPECT_EQ(recordingErrorText(
                  {RecordingError::Step::Write, QStringLiteral("/media/stick/r.csv"), EIO}),
              QStringLiteral("Die Aufzeichnung in „r.csv“ wurde beendet: Der Datenträger antwortet "
                             "nicht mehr – wurde er entfernt? Die Zeilen davor sind in der Datei "
                             "erhalten."));
}

TEST(RecordingTexts, TitleAndSuggestedName)
{
    EXPECT_EQ(recordingTitle(QStringLiteral("netzfrequenz-2026-12-16.csv")),
              QStringLiteral("Tavelkorn – Aufzeichnung: netzfrequenz-2026-12-16.csv"));
    const QDateTime at(QDate(2026, 12, 16), QTime(14, 3, 7));
    EXPECT_EQ(suggestedFileName(QStringLiteral("netzfrequenz"), at, QStringLiteral("csv")),
              QStringLiteral("netzfrequenz-2026-12-16-140307.csv"));
    EXPECT_EQ(saveFailedText(QStringLiteral("Das Bild"), QStringLiteral("/media/x/kurz.png")),
              QStringLiteral("Das Bild kann nicht in „kurz.png“ gespeichert werden."));
}

TEST(StatusLine, SilentOpenLinkSaysSoInItsHintOnly)
{
    const LinkState open{true, 3, 38400, OpenError::None, false};
    const StatusLine quiet = statusLine(open, 5);
    EXPECT_EQ(quiet.text, QStringLiteral("Verbunden mit COM3 @ 38400"));
    EXPECT_EQ(quiet.color, kConnectedColor);
    EXPECT_EQ(quiet.hint, QStringLiteral("Verbunden, aber seit 5 s kein gültiges Telegramm – "
                                         "Baudrate und Gerät prüfen"));
    EXPECT_TRUE(statusLine(open, 0).hint.isEmpty());
    // A closed link tells why it is closed, not how long it has been quiet.
    const LinkState closed{false, 3, 38400, OpenError::Busy, false};
    EXPECT_EQ(statusLine(closed, 5).hint, statusLine(closed).hint);
}

} // namespace
