/*
 * Surrounds a HistoryView with span buttons, Live, hold-band and nominal controls, save buttons, a
 * note, a pointer line and a statistics panel. The history comes either from showLive, which is
 * not owned, or from a recording that openRecording hands to a HistoryLoader; its loaded signal
 * reaches showLoaded, which keeps the result in m_owned. While Live, the timer calls liveTick each
 * kLiveIntervalMs, and liveTick shows the last m_spanMs up to the data's end; the timer runs only
 * while the window is visible. Range changes restart the single-shot statistics timer, so a burst
 * of moves ends in one refreshStatistics. m_showingRange separates the window's own moves from the
 * user's.
 */
#include "gui/historywindow.h"

#include "acquisition/historyloader.h"
#include "core/programinfo.h"
#include "core/recordingtexts.h"
#include "gui/application.h"
#include "gui/filedialog.h"
#include "gui/historyexport.h"
#include "gui/historytexts.h"
#include "gui/historyview.h"
#include "history/history.h"
#include "measurement/recordingrows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kDefaultSize{1360, 560};
constexpr int kStatisticsWidth = 400;

QString windowTitleFor(const QString &what)
{
    // With an empty what, the title has no colon part, only "Verlauf – " and the program title.
    return QStringLiteral("Verlauf%1 – %2")
        .arg(what.isEmpty() ? QString() : QStringLiteral(": ") + what,
             QString::fromUtf16(kWindowTitle));
}

QString exportName(const QString &extension)
{
    // The name is built from the recording stem with "-verlauf" added, the current time and the
    // extension.
    return suggestedFileName(QStringLiteral("%1-verlauf").arg(QLatin1String(kRecordingFileStem)),
                             QDateTime::currentDateTime(), extension);
}

} // namespace

HistoryWindow::HistoryWindow(QWidget *parent) : QWidget(parent)
{
    setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("history"));
    setWindowTitle(windowTitleFor({}));
    buildLayout();
    resize(kDefaultSize);
    m_liveTimer.setInterval(kLiveIntervalMs);
    connect(&m_liveTimer, &QTimer::timeout, this, &HistoryWindow::liveTick);
    // Single-shot: each start pushes the refresh back, so only the last change within the delay is
    // computed.
    m_statisticsTimer.setSingleShot(true);
    m_statisticsTimer.setInterval(kStatisticsDelayMs);
    connect(&m_statisticsTimer, &QTimer::timeout, this, &HistoryWindow::refreshStatistics);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::buildLayout()
{
    auto *controls = new QHBoxLayout;
    m_spans = new QButtonGroup(this);
    for (std::size_t i = 0; i < kSpans.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(QString::fromUtf8(kSpans[i].label));
        button->setObjectName(QLatin1String(kSpans[i].objectName));
        button->setCheckable(true);
        button->setAccessibleName(QStringLiteral("Zeitraum %1").arg(button->text()));
        // A button's id is its index in kSpans, and idClicked maps it back to the span.
        m_spans->addButton(button, static_cast<int>(i));
        controls->addWidget(button);
    }
    m_spans->button(kDefaultSpan)->setChecked(true);
    connect(m_spans, &QButtonGroup::idClicked, this,
            [this](int id) { setSpan(kSpans[static_cast<std::size_t>(id)].ms); });

    m_live = new QCheckBox(QStringLiteral("Live"), this);
    m_live->setObjectName(QStringLiteral("live"));
    m_live->setToolTip(QStringLiteral("Folgt den neuesten Messwerten"));
    connect(m_live, &QCheckBox::toggled, this, &HistoryWindow::setLive);
    m_holdBand = new QCheckBox(QStringLiteral("Band festhalten"), this);
    m_holdBand->setObjectName(QStringLiteral("holdBand"));
    m_holdBand->setToolTip(
        QStringLiteral("Zeigt stets das Band um die Nennfrequenz, statt die Daten einzupassen"));
    m_nominal = new QComboBox(this);
    m_nominal->setObjectName(QStringLiteral("nominal"));
    m_nominal->addItem(QStringLiteral("50 Hz"), kNominal50Hz);
    m_nominal->addItem(QStringLiteral("60 Hz"), kNominal60Hz);
    m_nominal->setAccessibleName(QStringLiteral("Nennfrequenz"));
    // activated fires only on a choice by the user, so setNominalHz setting the index does not
    // come back here.
    connect(m_nominal, &QComboBox::activated, this,
            [this] { setNominalHz(m_nominal->currentData().toDouble()); });
    m_savePicture = new QPushButton(QStringLiteral("Bild speichern…"), this);
    m_savePicture->setObjectName(QStringLiteral("savePicture"));
    connect(m_savePicture, &QPushButton::clicked, this,
            guarded([this] { askToSavePicture(); }));
    m_saveTable = new QPushButton(QStringLiteral("CSV speichern…"), this);
    m_saveTable->setObjectName(QStringLiteral("saveTable"));
    connect(m_saveTable, &QPushButton::clicked, this, guarded([this] { askToSaveTable(); }));
    controls->addSpacing(12);
    for (QWidget *w : std::initializer_list<QWidget *>{m_live, m_holdBand, m_nominal})
        controls->addWidget(w);
    controls->addStretch(1);
    controls->addWidget(m_savePicture);
    controls->addWidget(m_saveTable);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->hide();

    m_view = new HistoryView(this);
    m_view->setObjectName(QStringLiteral("chart"));
    m_view->setAccessibleName(QStringLiteral("Verlauf der Netzfrequenz"));
    connect(m_view, &HistoryView::rangeChanged, this, &HistoryWindow::rangeChanged);
    // Panning, zooming or Home away from the end ends Live, and End starts it again.
    connect(m_view, &HistoryView::leftTheEnd, this, [this] { setLive(false); });
    connect(m_view, &HistoryView::endRequested, this, [this] { setLive(true); });
    connect(m_view, &HistoryView::pointed, this, &HistoryWindow::showPointer);
    connect(m_holdBand, &QCheckBox::toggled, m_view, &HistoryView::setHoldBand);

    m_pointer = new QLabel(this);
    m_pointer->setObjectName(QStringLiteral("pointer"));
    // showPointer sets the same single space when the pointer leaves the plot.
    m_pointer->setText(QStringLiteral(" "));

    m_statistics = new QPlainTextEdit(this);
    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_statistics->setReadOnly(true);
    m_statistics->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_statistics->setAccessibleName(QStringLiteral("Statistik des gezeigten Zeitraums"));
    m_statistics->setFixedWidth(kStatisticsWidth);
    m_copyStatistics = new QPushButton(QStringLiteral("Statistik kopieren"), this);
    m_copyStatistics->setObjectName(QStringLiteral("copyStatistics"));
    connect(m_copyStatistics, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(statistics()); });

    auto *side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Statistik des gezeigten Zeitraums"), this));
    side->addWidget(m_statistics, 1);
    side->addWidget(m_copyStatistics);
    auto *chartColumn = new QVBoxLayout;
    // Kept for addBelowChart, which puts further widgets under the chart and the pointer line.
    m_chartColumn = chartColumn;
    chartColumn->addWidget(m_view, 1);
    chartColumn->addWidget(m_pointer);
    auto *body = new QHBoxLayout;
    body->addLayout(chartColumn, 1);
    body->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_note);
    layout->addLayout(body, 1);
    setTabOrder(m_view, m_statistics);
    // The chart takes the focus so the zoom and pan keys work at once.
    m_view->setFocus(Qt::OtherFocusReason);
}

void HistoryWindow::showLive(const History &history)
{
    // The recording must be dropped first: setLive refuses Live while m_owned holds one.
    m_owned.reset();
    m_history = &history;
    m_view->setHistory(m_history);
    m_live->setEnabled(true);
    setWindowTitle(windowTitleFor({}));
    setLive(true);
}

void HistoryWindow::openRecording(const QString &path)
{
    // The loader is made once, so the loaded connection is made only once.
    if (!m_loader) {
        m_loader = new HistoryLoader(this);
        connect(m_loader, &HistoryLoader::loaded, this, &HistoryWindow::showLoaded);
    }
    setWindowTitle(windowTitleFor(QFileInfo(path).fileName()));
    // The note stays until showLoaded replaces it with the load report.
    setNote(QStringLiteral("Lese „%1“ …").arg(QDir::toNativeSeparators(path)));
    m_loader->loadPath(path);
}

void HistoryWindow::showLoaded(const LoadedHistory &loaded)
{
    // Live is ended before the box is disabled; with a recording owned, setLive refuses it from
    // then on.
    setLive(false);
    m_live->setEnabled(false);
    // m_owned keeps a share of the loaded history, so m_history stays valid until the next
    // showLive or load.
    m_owned = loaded.history;
    m_history = m_owned.get();
    m_view->setHistory(m_history);
    setNote(loadReportText(loaded, QLocale()));
    // A recording is shown from its newest data back.
    const TimeRange data = m_view->dataRange();
    // Example: with a span of 3600000 ms, the last hour of the recording is shown.
    showRange({data.toMs - m_spanMs, data.toMs});
    // Computed at once rather than after the statistics delay.
    refreshStatistics();
    Q_EMIT recordingShown();
}

void HistoryWindow::historyChanged()
{
    m_view->historyChanged();
    // Live moves the range to the new end; otherwise only the statistics are refreshed, after the
    // delay.
    if (isLive())
        liveTick();
    else
        m_statisticsTimer.start();
}

void HistoryWindow::setNote(const QString &note)
{
    m_note->setText(note);
    // An empty note hides the label, so it takes no room.
    m_note->setVisible(!note.isEmpty());
}

void HistoryWindow::setEvents(std::vector<AlarmEvent> events)
{
    m_view->setEvents(std::move(events));
}

void HistoryWindow::setSpan(std::int64_t spanMs)
{
    m_spanMs = spanMs;
    showSpanButton();
    const TimeRange data = m_view->dataRange();
    const TimeRange now = m_view->range();
    // Live, or at the end already: the end stays; else the middle does.
    if (isLive() || now.toMs >= data.toMs || now.spanMs() == 0)
        showRange({data.toMs - spanMs, data.toMs});
    else
        showRange({now.fromMs + now.spanMs() / 2 - spanMs / 2,
                          now.fromMs + now.spanMs() / 2 + spanMs / 2});
}

void HistoryWindow::showSpanButton()
{
    for (std::size_t i = 0; i < kSpans.size(); ++i)
        if (QAbstractButton *button = m_spans->button(static_cast<int>(i)))
            button->setChecked(kSpans[i].ms == m_spanMs);
}

void HistoryWindow::setLive(bool live)
{
    // Live needs an enabled box, a history, and no recording held by the window.
    live = live && m_live->isEnabled() && m_history && !m_owned;
    if (m_live->isChecked() != live) {
        // Blocks toggled, so setting the box does not call setLive again.
        const QSignalBlocker quiet(m_live);
        m_live->setChecked(live);
    }
    const bool changed = m_following != live;
    m_following = live;
    // Only a window on screen looks every second.
    if (live && isVisible())
        m_liveTimer.start();
    else
        m_liveTimer.stop();
    // Ticks at once only when Live is switched on, not when it is confirmed again.
    if (live && changed)
        liveTick();
}

bool HistoryWindow::isLive() const
{
    return m_following;
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window shown while Live catches up at once instead of waiting for the timer.
    if (isLive()) {
        m_liveTimer.start();
        liveTick();
    }
}

void HistoryWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_liveTimer.stop();
}

void HistoryWindow::setNominalHz(double nominalHz)
{
    // findData gives −1 for a value not in the list, and the box then shows no item.
    m_nominal->setCurrentIndex(m_nominal->findData(nominalHz));
    m_view->setNominalHz(nominalHz);
    refreshStatistics();
}

void HistoryWindow::setTimeDeviationCorrection(MeterRate rate)
{
    m_meterRate = std::move(rate);
    refreshStatistics();
}

void HistoryWindow::liveTick()
{
    // Makes the view read the history again before dataRange is taken, so the new end counts.
    m_view->historyChanged();
    const TimeRange data = m_view->dataRange();
    showRange({data.toMs - m_spanMs, data.toMs});
    m_statisticsTimer.start();
}

void HistoryWindow::showRange(const TimeRange &range)
{
    // setRange emits rangeChanged before it returns, so the flag is still set when rangeChanged
    // runs.
    m_showingRange = true;
    m_view->setRange(range);
    m_showingRange = false;
}

void HistoryWindow::rangeChanged()
{
    // The user's zoom leaves the preset spans; the buttons show none then. A span the data
    // cut short stays the one asked for, so Live widens it as data comes.
    if (!m_showingRange) {
        // A move by the user takes the view's span as the new one; the window's own moves keep the
        // span asked for.
        m_spanMs = m_view->range().spanMs();
        showSpanButton();
    }
    // Restarting puts the refresh off until the moves pause.
    m_statisticsTimer.start();
}

void HistoryWindow::addBelowChart(QWidget *widget, int stretch)
{
    // The window becomes the parent, so it deletes the widget with itself.
    widget->setParent(this);
    m_chartColumn->addWidget(widget, stretch);
}

void HistoryWindow::setStatisticsText(StatisticsText text)
{
    m_statisticsText = std::move(text);
    refreshStatistics();
}

void HistoryWindow::refreshStatistics()
{
    // Stops a pending timer so the same refresh does not run twice.
    m_statisticsTimer.stop();
    const TimeRange range = m_view->range();
    const Resolution resolution = m_view->resolution();
    QString text;
    // A statistics text function that has been set takes the place of the built-in statistics.
    if (m_statisticsText) {
        text = m_statisticsText(range, resolution, m_view->nominalHz());
    } else if (!m_history || m_history->empty()) {
        text = QStringLiteral("Noch keine Daten.");
    } else {
        const RangeStatistics stats =
            rangeStatistics(m_history->aggregates(resolution, range.fromMs, range.toMs),
                            m_view->nominalHz(), m_meterRate ? m_meterRate() : std::nullopt);
        text = statisticsText(stats, resolution, QTimeZone::systemTimeZone(), QLocale());
    }
    // An unchanged text is not set again, so the panel is not rewritten on every live tick.
    if (text != m_statistics->toPlainText())
        m_statistics->setPlainText(text);
}

QString HistoryWindow::statistics() const
{
    // Returns the panel as shown, which can lag the range by the statistics delay.
    return m_statistics->toPlainText();
}

QString HistoryWindow::note() const
{
    return m_note->text();
}

void HistoryWindow::showPointer(std::optional<std::int64_t> timeMs, const EnvelopePixel &pixel)
{
    m_pointer->setText(timeMs ? pointerText(*timeMs, pixel, QTimeZone::systemTimeZone(), QLocale())
                              : QStringLiteral(" "));
}

std::optional<QString> HistoryWindow::savePicture(const QString &path)
{
    return saveHistoryPicture(m_view->picture(), path);
}

std::optional<QString> HistoryWindow::saveTable(const QString &path)
{
    const TimeRange range = m_view->range();
    // The table is taken at the view's resolution over the shown range; without a history it is an
    // empty series.
    return saveHistoryTable(
        m_history ? m_history->aggregates(m_view->resolution(), range.fromMs, range.toMs)
                  : AggregateSeries{},
        path);
}

void HistoryWindow::askToSavePicture()
{
    // The dialog gets a name with the current time; the chosen path is passed to savePicture.
    saveWithDialog(this, QStringLiteral("Bild speichern"), exportName(QStringLiteral("png")),
                   QStringLiteral("PNG-Bilder (*.png)"),
                   [this](const QString &path) { return savePicture(path); });
}

void HistoryWindow::askToSaveTable()
{
    saveWithDialog(this, QStringLiteral("Verlauf speichern"), exportName(QStringLiteral("csv")),
                   QStringLiteral("CSV-Dateien (*.csv)"),
                   [this](const QString &path) { return saveTable(path); });
}
