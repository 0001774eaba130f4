/*
 * Drives a main window over one simulated serial device and checks that recording writes one CSV
 * row per telegram, that each spot's context menu offers its own entries, that exports and failed
 * writes end in a warning box over the window, and that a no-data hint appears and clears. The
 * RecordingWindow fixture sets a German locale, registers the device in a fake inventory, builds
 * the window and replaces the file dialog with a stub that records each suggested path and returns
 * `answer`; TearDown undoes both global settings. Tests set `answer` before triggering a menu
 * entry, and feed data either through the device with sendTelegrams, which waits for the readout,
 * or straight into the window's stream with receive, which takes effect at once.
 */
#include "acquisition/readingstream.h"
#include "acquisition/silencewatch.h"
#include "gui/application.h"
#include "gui/configfrm.h"
#include "gui/filedialog.h"
#include "gui/historywindow.h"
#include "gui/readoutlabel.h"
#include "gui/simscope.h"
#include "gui/statusline.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "measurement/telegram.h"
#include "recording/recorder.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"
#include "sim/simulateddevice.h"
#include "tests/support/fakeinventory.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/namedrow.h"
#include "tests/support/reportederrors.h"
#include "tests/support/shownboxes.h"
#include "tests/support/statuscolor.h"
#include "tests/support/waiting.h"
#include "tests/support/windowundertest.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Upper bound for the waits on the window's state below.
constexpr int kWaitMs = 5000;
// The reconnect wait looks once a second; a sanitizer build on a loaded machine needs more.
constexpr int kReconnectWaitMs = 5 * CommPortDriver::kReconnectIntervalMs;
// First count of each run; consecutive counts follow it, so a run of 65 ends at 39964, well inside
// quint16.
constexpr quint16 kFirstCount = 39900;
// The status line's exact text while the link is up; reconnection is judged by it.
constexpr QStringView kConnected = u"Verbunden mit COM3 @ 38400";

// Visible entries only, in menu order, so the expected lists need not mention separators.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// Triggers the entry of the window's context menu for the target.
bool trigger(Tconfig &window, QWidget *target, const QString &text)
{
    // A fresh menu each call, filled as the window would for that target; the first entry with
    // matching text is triggered, and false means there was none, which callers assert against.
    QMenu menu;
    window.fillContextMenu(menu, target);
    for (QAction *action : menu.actions()) {
        if (action->text() == text) {
            action->trigger();
            return true;
        }
    }
    return false;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares equal to empty
    // contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> lines(const QString &path)
{
    // Splitting "h\na\n" gives "h", "a" and an empty piece; the empty last piece is dropped, so
    // the count is the number of rows. Rows lose their newline, which is why header checks append
    // '\n' again.
    QList<QByteArray> all = contents(path).split('\n');
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

// A window over one simulated device as COM3, saving where the test says.
class RecordingWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before the window is built, so readouts use a decimal comma, as in "50,013 Hz".
        QLocale::setDefault(QLocale(QLocale::German));
        inventory.ports->push_back({portName(kStartPortNumber), "Simulated", "SIM"});
        inventory.paths[kStartPortNumber] = device.devicePath().toStdString();
        // The window opens the registered port on its own; the assertion below relies on that.
        window = WindowUnderTest(inventory);
        // An empty answer acts as a cancelled dialog, as CancelledDialogStartsNothing shows.
        FileDialog::setAnswerForTesting([this](const FileDialog::Question &question) {
            suggestions << question.suggestedPath;
            return answer;
        });
        ASSERT_TRUE(window->comport->IsOpen());
    }
    void TearDown() override
    {
        FileDialog::setAnswerForTesting({});
        QLocale::setDefault(QLocale::c());
    }

    // The one box shown: over the window, a warning with that caption and text; none of it
    // reported as an error that escaped a handler.
    void expectBox(const ShownBoxes &shown, const ReportedErrors &unhandled, const char *caption,
                   const QString &text)
    {
        // Exactly one box; a second report of the same failure fails the test here.
        ASSERT_EQ(shown.boxes.size(), 1u);
        const ShownBoxes::Box &box = shown.boxes.front();
        EXPECT_EQ(box.over.data(), static_cast<QWidget *>(window.get()));
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.caption, QString::fromUtf8(caption));
        EXPECT_EQ(box.text, text);
        EXPECT_TRUE(unhandled.texts.isEmpty()) << unhandled.texts.join(u'\n').toStdString();
    }

    QString readoutOf(quint16 count) const
    {
        // Locale-aware formatting with three decimals; count 39990 gives "50,013 Hz", as the copy
        // test expects.
        return QLocale().toString(frequencyFromCount(count), 'f', 3) + QStringLiteral(" Hz");
    }

    // Writes telegrams with counts from..from+n-1, a few per poll, and waits until the last is
    // shown.
    void sendTelegrams(quint16 from, int n)
    {
        // Three telegrams per write and a third of the polling delay between writes, so one poll
        // can find several telegrams in one chunk and the window must split them.
        constexpr int kPerWrite = 3;
        for (int i = 0; i < n; i += kPerWrite) {
            QByteArray bytes;
            for (int j = i; j < std::min(n, i + kPerWrite); ++j)
                bytes += SimulatedDevice::telegram(static_cast<quint16>(from + j), j % 2 == 0);
            ASSERT_TRUE(device.writeBytes(bytes));
            QTest::qWait(CommPortDriver::kPollingDelayMs / 3);
        }
        // Only the last value is awaited; earlier ones are checked through the recorded rows.
        const QString last = readoutOf(static_cast<quint16>(from + n - 1));
        ASSERT_TRUE(waitUntil([&] { return window->freqlbl->text() == last; }, kWaitMs))
            << window->freqlbl->text().toStdString();
    }

    // A receive chunk as the link hands it to the stream the window views.
    void receive(const std::vector<std::uint8_t> &bytes)
    {
        // Bypasses the device and the polling, so a test can check the readout right after the
        // call returns.
        window.monitor().stream().receive(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                     static_cast<qsizetype>(bytes.size())));
    }

    QTemporaryDir dir;
    FakeInventory inventory;
    SimulatedDevice device;
    WindowUnderTest window;
    QString answer;
    QStringList suggestions;
};

TEST_F(RecordingWindow, EveryTelegramIsOneRowInOrderAcrossAnUnplug)
{
    constexpr int kBefore = 40;
    constexpr int kAfter = 25;
    const QString path = dir.filePath(QStringLiteral("aufzeichnung.csv"));
    // Starting directly, without the dialog; the title names the file, not its folder.
    ASSERT_TRUE(window->startRecording(path));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn – Aufzeichnung: aufzeichnung.csv"));

    sendTelegrams(kFirstCount, kBefore);
    // The device disappears mid-recording; the window must notice, close the port, then reopen it
    // once the device comes back.
    device.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !window->comport->IsOpen(); }, kWaitMs));
    ASSERT_TRUE(device.comeBack());
    ASSERT_TRUE(
        waitUntil([&] { return window->statuslabel->text() == kConnected; }, kReconnectWaitMs));
    // An unplug keeps the recording running, so the rows after it land in the same file.
    EXPECT_TRUE(window->isRecording());
    sendTelegrams(kFirstCount + kBefore, kAfter);
    window->stopRecording();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn"));

    const QList<QByteArray> rows = lines(path);
    // Header plus one row per telegram: 1 + 40 + 25 = 66 lines, with none lost or doubled around
    // the reconnect.
    ASSERT_EQ(rows.size(), 1 + kBefore + kAfter);
    EXPECT_EQ(rows[0] + '\n', QByteArray(kRecordingHeader.data(), kRecordingHeader.size()));
    QByteArray previousTime;
    for (int i = 0; i < kBefore + kAfter; ++i) {
        const QList<QByteArray> fields = rows[i + 1].split(',');
        ASSERT_EQ(fields.size(), 3) << rows[i + 1].toStdString();
        const auto count = static_cast<quint16>(kFirstCount + i);
        EXPECT_EQ(fields[1].toInt(), count) << "row " << i;
        // The file is not localised: QByteArray::number always writes a decimal point, and fields
        // are split at commas, unlike the German readout.
        EXPECT_EQ(fields[2], QByteArray::number(frequencyHz(count), 'f', 6)) << "row " << i;
        // ISO times in UTC compare as text.
        EXPECT_GE(fields[0], previousTime) << "row " << i;
        previousTime = fields[0];
    }
}

TEST_F(RecordingWindow, TheReadoutAndTheChartsStillTakeTheLastTelegram)
{
    ASSERT_TRUE(window->startRecording(dir.filePath(QStringLiteral("r.csv"))));
    // Two telegrams in one chunk, count 40000 and then 39990.
    const std::vector<std::uint8_t> chunk = [] {
        std::vector<std::uint8_t> bytes = encodeTelegram(40000, true);
        const std::vector<std::uint8_t> second = encodeTelegram(39990, false);
        bytes.insert(bytes.end(), second.begin(), second.end());
        return bytes;
    }();
    receive(chunk);
    // The readout shows only the later telegram of the chunk, while the recording below has both:
    // header plus two rows makes 3 lines.
    EXPECT_EQ(window->freqlbl->text(), QStringLiteral("50,013 Hz"));
    EXPECT_EQ(window->scope->position(), 59);
    window->stopRecording();
    EXPECT_EQ(lines(dir.filePath(QStringLiteral("r.csv"))).size(), 3);
}

struct MenuRow : NamedRow
{
    // Picks the right-clicked widget from the window, since the window exists only once the
    // fixture is set up.
    QWidget *(*target)(Tconfig &window);
    // Expected entry texts, in menu order.
    QStringList entries;
};

class ContextMenu : public RecordingWindow, public ::testing::WithParamInterface<MenuRow>
{
};

TEST_P(ContextMenu, OffersWhatTheSpotIsFor)
{
    QMenu menu;
    window->fillContextMenu(menu, GetParam().target(*window));
    EXPECT_EQ(actionTexts(menu), GetParam().entries);
}

// The entry ends in a single ellipsis character, not three dots; the texts must match exactly.
constexpr QStringView kStartEntry = u"Aufzeichnung starten…";

// What every spot but the lists and the button offers: recording, the history, opening one.
QStringList everywhere(const QStringList &more = {})
{
    // Rows append their own entries after these four.
    return QStringList{kStartEntry.toString(), QStringLiteral("Verlauf…"),
                       QStringLiteral("Aufzeichnung öffnen…"),
                       QStringLiteral("Aufzeichnungsordner öffnen…")} +
           more;
}

INSTANTIATE_TEST_SUITE_P(
    Recording, ContextMenu,
    ::testing::Values(
        MenuRow{"Window", [](Tconfig &w) -> QWidget * { return &w; }, everywhere()},
        MenuRow{"Box", [](Tconfig &w) -> QWidget * { return w.GroupBox1; }, everywhere()},
        MenuRow{"Label", [](Tconfig &w) -> QWidget * { return w.statuslabel; }, everywhere()},
        MenuRow{"Readout",
                [](Tconfig &w) -> QWidget * { return w.freqlbl; },
                everywhere({QStringLiteral("Messwert kopieren")})},
        MenuRow{"ShortChart",
                [](Tconfig &w) -> QWidget * { return w.scope; },
                everywhere({QStringLiteral("Bild speichern…"), QStringLiteral("Verlauf speichern…")})},
        MenuRow{"LongChart",
                [](Tconfig &w) -> QWidget * { return w.scope2; },
                everywhere({QStringLiteral("Bild speichern…"), QStringLiteral("Verlauf speichern…")})},
        MenuRow{"PortList", [](Tconfig &w) -> QWidget * { return w.portchange; }, {}},
        MenuRow{"RateList", [](Tconfig &w) -> QWidget * { return w.baudratechange; }, {}},
        MenuRow{"Button", [](Tconfig &w) -> QWidget * { return w.Button1; }, {}}),
    rowName);

TEST_F(RecordingWindow, MenuStartsAndStopsARecordingAndTheTitleSaysSo)
{
    // Set before triggering, since the stub answers as soon as the dialog would open.
    answer = dir.filePath(QStringLiteral("netz.csv"));
    ASSERT_TRUE(trigger(*window, window.get(), kStartEntry.toString()));
    ASSERT_EQ(suggestions.size(), 1);
    // Only the suggested name's prefix and extension are checked, not its middle part.
    EXPECT_TRUE(QFileInfo(suggestions[0]).fileName().startsWith(QStringLiteral("netzfrequenz-")));
    EXPECT_TRUE(suggestions[0].endsWith(QStringLiteral(".csv")));
    EXPECT_TRUE(window->isRecording());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn – Aufzeichnung: netz.csv"));

    // Stopping from the readout's menu, which offers it while recording.
    ASSERT_TRUE(trigger(*window, window->freqlbl, QStringLiteral("Aufzeichnung beenden")));
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn"));
    // No telegram arrived, so the stopped file holds the header alone.
    EXPECT_EQ(contents(answer), QByteArray(kRecordingHeader.data(), kRecordingHeader.size()));
}

// A folder recorded into by hand has its finished days compressed, and nothing removed.
TEST_F(RecordingWindow, FolderRecordingCompressesFinishedDays)
{
    // A daily file name from three days back, so that day counts as finished.
    const QString before = dir.filePath(Recorder::dailyFileName(
        QDateTime::currentMSecsSinceEpoch() - 3LL * 24 * 60 * 60 * 1000));
    const QByteArray day = QByteArray(kRecordingHeader.data(), kRecordingHeader.size()) +
                           "2026-12-14T10:00:00.000000Z,40000,50.000000\n";
    {
        QFile file(before);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The whole day must be written, or the compression check below would test a shorter file.
        ASSERT_EQ(file.write(day), day.size());
    }
    // Answering with a folder rather than a file starts a folder recording.
    answer = dir.path();
    ASSERT_TRUE(trigger(*window, window.get(), kStartEntry.toString()));
    ASSERT_TRUE(window->isRecording());
    // Compression replaces the finished file with a ".gz" beside it, rather than deleting the day.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(before); }, kWaitMs));
    EXPECT_TRUE(QFile::exists(before + QStringLiteral(".gz")));
    ASSERT_TRUE(trigger(*window, window->freqlbl, QStringLiteral("Aufzeichnung beenden")));
}

TEST_F(RecordingWindow, CancelledDialogStartsNothing)
{
    // Stands for the user cancelling the dialog.
    answer.clear();
    ASSERT_TRUE(trigger(*window, window.get(), kStartEntry.toString()));
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn"));
}

struct OpenRow : NamedRow
{
    // The menu entry's text, with its ellipsis.
    const char *entry;
    FileDialog::Kind kind;
    // The dialog's caption, which has no ellipsis.
    const char *caption;
};

class OpenDialog : public RecordingWindow, public ::testing::WithParamInterface<OpenRow>
{
};

// The menu asks for a file or a folder, and the one chosen opens in a history window of its own.
TEST_P(OpenDialog, AsksForTheRightKindAndOpensTheChoice)
{
    std::vector<FileDialog::Question> asked;
    answer = dir.filePath(QStringLiteral("alt.csv"));
    // Replaces the fixture's stub for this test to keep whole questions; TearDown still removes
    // it.
    FileDialog::setAnswerForTesting([&](const FileDialog::Question &question) {
        asked.push_back(question);
        return answer;
    });
    ASSERT_TRUE(trigger(*window, window.get(), QString::fromUtf8(GetParam().entry)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, GetParam().kind);
    EXPECT_EQ(asked[0].caption, QString::fromUtf8(GetParam().caption));
    // The history window is a child of the main window, so it can be found and is destroyed with
    // it.
    const QList<HistoryWindow *> opened = window->findChildren<HistoryWindow *>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0]->windowTitle().startsWith(u"Verlauf: alt.csv"))
        << opened[0]->windowTitle().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, OpenDialog,
                         ::testing::Values(OpenRow{"File", "Aufzeichnung öffnen…",
                                                   FileDialog::Kind::Open, "Aufzeichnung öffnen"},
                                           OpenRow{"Folder", "Aufzeichnungsordner öffnen…",
                                                   FileDialog::Kind::Folder,
                                                   "Aufzeichnungsordner öffnen"}),
                         rowName);

TEST_F(RecordingWindow, CopyPutsTheReadingOnTheClipboard)
{
    // Count 39990, which the readout shows as "50,013 Hz".
    sendTelegrams(39990, 1);
    ASSERT_TRUE(trigger(*window, window->freqlbl, QStringLiteral("Messwert kopieren")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("50,013 Hz"));
}

TEST_F(RecordingWindow, ChartPictureIsTheChartAsShown)
{
    // Two samples before saving, so the chart holds some data.
    window->scope->sample();
    window->scope->sample();
    answer = dir.filePath(QStringLiteral("kurz.png"));
    ASSERT_TRUE(trigger(*window, window->scope, QStringLiteral("Bild speichern…")));
    const QImage saved(answer);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(425, 209));
    // The loaded file may come back in another format, so it is converted before comparing with
    // the chart's own picture.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), window->scope->picture());
}

TEST_F(RecordingWindow, ChartHistoryIsEveryVisibleSampleOldestFirst)
{
    SimScope &chart = *window->scope2;
    const int visible = SimScope::visibleSamples(chart.width());
    ASSERT_EQ(visible, 393); // 785 pixels, a point every 2
    chart.sample();          // before any reading
    const auto receive = [&](quint16 count) {
        const std::vector<std::uint8_t> bytes = encodeTelegram(count, true);
        RecordingWindow::receive(bytes);
    };
    // Five readings more than fit, each followed by a sample; together with the sample before any
    // reading, the oldest scroll off the left.
    for (int i = 0; i < visible + 5; ++i) {
        receive(static_cast<quint16>(kFirstCount + i));
        chart.sample();
    }
    answer = dir.filePath(QStringLiteral("lang.csv"));
    ASSERT_TRUE(trigger(*window, &chart, QStringLiteral("Verlauf speichern…")));

    const QList<QByteArray> rows = lines(answer);
    ASSERT_EQ(rows.size(), 1 + visible);
    EXPECT_EQ(rows[0] + '\n', QByteArray(kHistoryHeader.data(), kHistoryHeader.size()));
    // The oldest ones scrolled off the left edge: the first row is the sixth reading.
    QByteArray previousTime;
    for (int i = 0; i < visible; ++i) {
        const QList<QByteArray> fields = rows[i + 1].split(',');
        // History rows have a time and a frequency, no count.
        ASSERT_EQ(fields.size(), 2);
        const auto count = static_cast<quint16>(kFirstCount + 5 + i);
        EXPECT_EQ(fields[1], QByteArray::number(frequencyHz(count), 'f', 6)) << "row " << i;
        EXPECT_GE(fields[0], previousTime);
        previousTime = fields[0];
    }
}

struct ExportFailureRow : NamedRow
{
    const char *entry;
    const char *fileName;
    const char *caption;
    const char *text;
};

class ExportFailure : public RecordingWindow, public ::testing::WithParamInterface<ExportFailureRow>
{
};

// The box over the window says what could not be saved and why; the window goes on.
TEST_P(ExportFailure, IsReportedWithItsReason)
{
    ReportedErrors unhandled;
    ShownBoxes shown;
    // The "fehlt" folder is never created, so the save must fail with a missing folder.
    answer = dir.filePath(QStringLiteral("fehlt/") + QString::fromUtf8(GetParam().fileName));
    ASSERT_TRUE(trigger(*window, window->scope, QString::fromUtf8(GetParam().entry)));
    ASSERT_TRUE(waitUntil([&] { return !shown.boxes.empty(); }, kWaitMs));
    expectBox(shown, unhandled, GetParam().caption, QString::fromUtf8(GetParam().text));
    // A failed save leaves no partial file behind.
    EXPECT_FALSE(QFile::exists(answer));
    // The window still takes and shows telegrams after the box.
    sendTelegrams(39990, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ExportFailure,
    ::testing::Values(ExportFailureRow{"Picture", "Bild speichern…", "kurz.png", "Bild speichern",
                                       "Das Bild kann nicht in „kurz.png“ gespeichert werden. "
                                       "Der Ordner existiert nicht."},
                      ExportFailureRow{"History", "Verlauf speichern…", "kurz.csv",
                                       "Verlauf speichern",
                                       "Der Verlauf kann nicht in „kurz.csv“ gespeichert werden. "
                                       "Der Ordner existiert nicht."}),
    rowName);

TEST_F(RecordingWindow, FileThatCannotBeOpenedIsReportedAndTheWindowGoesOn)
{
    ReportedErrors unhandled;
    ShownBoxes shown;
    // Fails at once, returning false, and the box still follows.
    EXPECT_FALSE(window->startRecording(dir.filePath(QStringLiteral("fehlt/aufzeichnung.csv"))));
    ASSERT_TRUE(waitUntil([&] { return !shown.boxes.empty(); }, kWaitMs));
    expectBox(shown, unhandled, "Aufzeichnung",
              QStringLiteral("Die Aufzeichnung kann nicht in „aufzeichnung.csv“ geschrieben "
                             "werden: Der Ordner existiert nicht."));
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn"));
    sendTelegrams(39990, 1);
    EXPECT_TRUE(window->comport->IsOpen());
}

TEST_F(RecordingWindow, FailedWriteStopsTheRecordingKeepsItsRowsAndTheWindowGoesOn)
{
    ReportedErrors unhandled;
    ShownBoxes shown;
    const QString path = dir.filePath(QStringLiteral("voll.csv"));
    ASSERT_TRUE(window->startRecording(path));
    sendTelegrams(kFirstCount, 6);
    // Stopping puts every row so far on the disk, so the size taken below is exact.
    window->stopRecording(); // everything so far on the disk
    ASSERT_TRUE(window->startRecording(path));
    const QByteArray before = contents(path);
    // Restarting on the same file keeps its header and six rows and adds no second header: still 7
    // lines.
    ASSERT_EQ(lines(path).size(), 7);
    {
        // The limit equals the current size, so the first row appended exceeds it; it ends with
        // this scope, before the checks below.
        const FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        sendTelegrams(kFirstCount + 6, 6);
        ASSERT_TRUE(waitUntil([&] { return !shown.boxes.empty(); }, kWaitMs));
    }
    expectBox(shown, unhandled, "Aufzeichnung",
              QStringLiteral("Die Aufzeichnung in „voll.csv“ wurde beendet: Die Datei ist zu groß "
                             "geworden. Die Zeilen davor sind in der Datei erhalten."));
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavelkorn"));
    // The failed row leaves no partial text behind; the file is byte for byte as before.
    EXPECT_EQ(contents(path), before);
    // A fresh count, so the wait cannot be satisfied by the readout already shown.
    sendTelegrams(kFirstCount + 20, 1);
    EXPECT_TRUE(window->comport->IsOpen());
}

// The commonest fault: the line is open, but at the wrong rate nothing valid arrives.
TEST_F(RecordingWindow, NoDataHintAfterTwoSecondsClearsWithTheNextTelegram)
{
    // A valid telegram first, so the link has been seen working before it falls silent.
    sendTelegrams(kFirstCount, 1);
    EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
    const QString hint = QStringLiteral(
        "Verbunden, aber seit 2 s kein gültiges Telegramm – Baudrate und Gerät prüfen");
    // Bytes that are no telegram count as none.
    ASSERT_TRUE(device.writeBytes(QByteArray::fromHex("0d0a45ff4141")));
    // Waits the silence period plus the usual margin.
    ASSERT_TRUE(waitUntil([&] { return window->statuslabel->toolTip() == hint; },
                          SilenceWatch::kSilenceMs + kWaitMs));
    EXPECT_EQ(window->statuslabel->accessibleDescription(), hint);
    EXPECT_EQ(window->statuslabel->text(), kConnected);
    // The hint is a tooltip and description only; the status text and its colour still say
    // connected.
    EXPECT_EQ(statusColor(*window), kConnectedColor);
    // It counts on.
    ASSERT_TRUE(waitUntil(
        [&] { return window->statuslabel->toolTip().contains(QStringLiteral("seit 3 s")); },
        kWaitMs));

    // One valid telegram clears both the tooltip and the description at once.
    sendTelegrams(kFirstCount + 1, 1);
    EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
    EXPECT_TRUE(window->statuslabel->accessibleDescription().isEmpty());
}

TEST_F(RecordingWindow, NoDataHintIsNotShownForAClosedPort)
{
    window->Button1->click(); // the rescan closes the link
    // Long enough for the hint to appear, had the silence watch still been running on the closed
    // port.
    QTest::qWait(SilenceWatch::kSilenceMs + CommPortDriver::kReconnectIntervalMs);
    EXPECT_FALSE(window->statuslabel->toolTip().contains(QStringLiteral("Telegramm")));
}

} // namespace
