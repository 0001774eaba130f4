/*
 * Tests the application's helpers and its error handling. titleFromExecutable turns an executable
 * path into a title, and errorBoxText ends a message with a full stop where needed. An exception
 * thrown from an event handler is reported through ReportedErrors once for each event, and the
 * event loop keeps running afterwards. statusLine and openErrorHint give the link's text, colour
 * and hint when it is open and when it fails.
 */
#include "core/linktexts.h"
#include "gui/application.h"
#include "gui/statusline.h"
#include "serial/linkstate.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/reportederrors.h"

#include "serial/commportdriver.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TitleCase : NamedRow
{
    const char *path;
    const char *title;
};

class Title : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(Title, FromTheExecutablesName)
{
    EXPECT_EQ(TavelkornApplication::titleFromExecutable(QString::fromUtf8(GetParam().path)),
              QString::fromUtf8(GetParam().title));
}

// The cases show the rules: the directory is dropped and the name is cut at its first dot, e.g.
// ./tavel.korn.v2.exe gives tavel; a name written wholly in capitals comes back as Tavelkorn,
// while mixed or lower case is kept.
INSTANTIATE_TEST_SUITE_P(
    Executables, Title,
    ::testing::Values(TitleCase{"Linux", "/usr/bin/tavelkorn", "tavelkorn"},
                      TitleCase{"Windows", "C:/Programme/Tavelkorn.exe", "Tavelkorn"},
                      TitleCase{"UpperCase", "TAVELKORN.EXE", "Tavelkorn"},
                      TitleCase{"CutAtFirstDot", "./tavel.korn.v2.exe", "tavel"},
                      TitleCase{"Demo", "build/sim/tavelkorn-demo", "tavelkorn-demo"}),
    rowName);

struct BoxTextCase : NamedRow
{
    const char *message;
    const char *text;
};

class ErrorBoxText : public ::testing::TestWithParam<BoxTextCase>
{
};

TEST_P(ErrorBoxText, GetsAFullStopAfterACharacterAboveTheDot)
{
    EXPECT_EQ(TavelkornApplication::errorBoxText(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().text));
}

// A full stop follows a quote, digit, letter or slash, but not an existing '.', '!' or ','; an
// empty message stays empty.
INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxText,
                         ::testing::Values(BoxTextCase{"Quote",
                                                       "'A0' ist kein gültiger Integerwert",
                                                       "'A0' ist kein gültiger Integerwert."},
                                           BoxTextCase{"Digit", "Fehler 5", "Fehler 5."},
                                           BoxTextCase{"AlreadyDot", "Fertig.", "Fertig."},
                                           BoxTextCase{"Bang", "Achtung!", "Achtung!"},
                                           BoxTextCase{"Slash", "a/", "a/."},
                                           BoxTextCase{"Comma", "a,", "a,"},
                                           BoxTextCase{"Empty", "", ""}),
                         rowName);

// An object whose event handler fails, as any handler of the program might.
class FailingHandler : public QObject
{
public:
    // Throws for every event it gets, so each sent or posted event gives exactly one error.
    bool event(QEvent *) override { throw std::runtime_error("Fehler im Handler"); }
};

TEST(Application, ErrorEscapingAnEventHandlerIsReportedOnceAndTheProgramGoesOn)
{
    constexpr int kWaitMs = 5000;
    ReportedErrors errors;
    FailingHandler failing;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the report is there when it returns.
    QCoreApplication::sendEvent(&failing, &event);
    EXPECT_EQ(errors.texts, QStringList{"Fehler im Handler."});
    // The error box's caption is the application's title.
    EXPECT_EQ(errors.captions, QStringList{ReportedErrors::app()->title()});

    // The event loop goes on: it reports a failing posted event in turn and fires timers.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(0);
    EXPECT_TRUE(fired.wait(kWaitMs));
    EXPECT_EQ(errors.texts, (QStringList{"Fehler im Handler.", "Fehler im Handler."}));
}

TEST(StatusLine, OpenAndClosedTexts)
{
    // An open link on port 3 at 38400 shows in green with no hint.
    const StatusLine open = statusLine(LinkState{true, 3, 38400, OpenError::None, false});
    EXPECT_EQ(open.text, QStringLiteral("Verbunden mit COM3 @ 38400"));
    EXPECT_EQ(open.color, QColor(0, 128, 0));
    EXPECT_TRUE(open.hint.isEmpty());
    // A closed link shows in red, and its hint is the one for its OpenError, here Busy.
    const StatusLine closed = statusLine(LinkState{false, 3, 38400, OpenError::Busy, false});
    EXPECT_EQ(closed.text, QStringLiteral("Nicht verbunden..."));
    EXPECT_EQ(closed.color, QColor(255, 0, 0));
    EXPECT_EQ(closed.hint, openErrorHint(OpenError::Busy));
}

TEST(StatusLine, EveryFailureHasItsOwnHint)
{
    const OpenError errors[] = {OpenError::NoPort,       OpenError::NotFound,     OpenError::Busy,
                                OpenError::AccessDenied, OpenError::LineSettings, OpenError::Other};
    QStringList hints;
    for (OpenError e : errors) {
        hints << openErrorHint(e);
        EXPECT_FALSE(hints.back().isEmpty());
    }
    hints.removeDuplicates();
    // After duplicates are dropped, as many hints are left as there are errors, so no two errors
    // share a hint.
    EXPECT_EQ(hints.size(), static_cast<qsizetype>(std::size(errors)));
#ifndef Q_OS_WIN
    // Off Windows, the hint for denied access names the dialout group.
    EXPECT_TRUE(openErrorHint(OpenError::AccessDenied).contains(QStringLiteral("dialout")));
#endif
    // Even with OpenError::None, a closed link whose last flag is set still gets a hint.
    EXPECT_NE(statusLine(LinkState{false, 3, 9600, OpenError::None, true}).hint, QString());
}

} // namespace
