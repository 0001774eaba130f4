/*
 * Runs the comparison window. It follows the chosen stations on a StationFeed, keeps each one's
 * telegrams in a ComparedStation, shows the reference's history in an embedded HistoryWindow with
 * the other stations as overlays, and draws their differences in a ComparisonView below. Received
 * telegrams only set m_dirty and bump m_generation; the refresh timer, which runs only while the
 * window is shown, then redraws. Changing the stations, the reference or a clock bumps
 * m_structure, which keys the two trace caches, one for frequency and one for phase, together with
 * range, resolution and generation. Grid events are kept sorted and capped, and listed after a
 * zero-delay timer.
 */
#include "gui/comparisonwindow.h"

#include "acquisition/hostclock.h"
#include "acquisition/stationfeed.h"
#include "core/programinfo.h"
#include "gui/historytexts.h"
#include "gui/historyview.h"
#include "gui/historywindow.h"
#include "history/rangestatistics.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr QSize kDefaultSize{1500, 900};
constexpr int kSideWidth = 370;
constexpr int kDifferencesHeight = 220;
constexpr int kSwatchSize = 12;
constexpr std::int64_t kUsPerMs = 1000;
// The reference is drawn as the history window draws its history; the others in these.
constexpr std::array<QColor, 10> kStationColors = {{{0, 40, 140},
                                                     {210, 90, 0},
                                                     {0, 140, 70},
                                                     {160, 0, 160},
                                                     {0, 150, 190},
                                                     {170, 140, 0},
                                                     {130, 70, 30},
                                                     {220, 0, 90},
                                                     {90, 90, 90},
                                                     {90, 100, 230}}};

QString clockText(const ClockInfo &clock, const QLocale &locale)
{
    // An unknown host state stays empty; a known one carries its error in whole µs, so 0.0012 s
    // becomes 1200, and a missing error counts as 0.
    std::optional<HostClockState> host;
    if (clock.hostSynchronized)
        host = HostClockState{*clock.hostSynchronized,
                              std::llround(clock.hostErrorSeconds.value_or(0.0) * 1e6)};
    return QStringLiteral("Uhr: %1\nZähler: %2")
        .arg(hostClockText(host, locale), meterClockText(clock.meterPpm, locale));
}

QString signedNumber(double value, int decimals, const QLocale &locale)
{
    // Only positive values get a "+"; negatives keep the locale's minus and zero stays unsigned,
    // so 2.5 becomes "+2.5" and -2.5 stays "-2.5".
    return (value > 0 ? QStringLiteral("+") : QString()) + locale.toString(value, 'f', decimals);
}

// What the chart shows while no station is the reference.
const History &noHistory()
{
    // A function-local static, so it outlives every compared station and the chart may keep
    // pointing at it while stations are swapped.
    static const History nothing;
    return nothing;
}

QString reachText(GridEvent::Reach reach)
{
    return reach == GridEvent::Reach::GridWide ? QStringLiteral("netzweit")
                                               : QStringLiteral("lokal");
}

} // namespace

ComparisonWindow::ComparisonWindow(StationFeed &feed, QWidget *parent)
    : QWidget(parent), m_feed(feed)
{
    setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("comparison"));
    setWindowTitle(QStringLiteral("Vergleich – %1").arg(QString::fromUtf16(kWindowTitle)));
    buildLayout();
    resize(kDefaultSize);
    // Single-shot with no delay: every start within one pass of the event loop ends in a single
    // listGridEvents call.
    m_relist.setSingleShot(true);
    m_relist.setInterval(0);
    connect(&m_relist, &QTimer::timeout, this, &ComparisonWindow::listGridEvents);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &ComparisonWindow::refreshTick);
    connect(&m_feed, &StationFeed::stationsChanged, this, &ComparisonWindow::listStations);
    connect(&m_feed, &StationFeed::telegramsReceived, this, &ComparisonWindow::receive);
    connect(&m_feed, &StationFeed::clockChanged, this, &ComparisonWindow::clockChanged);
    listStations();
    // The window starts with no station compared and tells the feed so.
    m_feed.follow({});
}

ComparisonWindow::~ComparisonWindow()
{
    // The chart (and the differences under it) goes before the histories it points into.
    delete m_history;
    m_history = nullptr;
    m_differences = nullptr;
}

void ComparisonWindow::buildLayout()
{
    m_history = new HistoryWindow(this);
    // Embedded as a child widget rather than a window of its own.
    m_history->setWindowFlag(Qt::Window, false);
    // The history window's statistics panel shows this window's text, which covers every compared
    // station.
    m_history->setStatisticsText([this](const TimeRange &range, Resolution resolution,
                                        double nominalHz) {
        return statisticsOver(range, resolution, nominalHz);
    });
    HistoryView &chart = m_history->view();
    chart.setAccessibleName(QStringLiteral("Netzfrequenz der verglichenen Stationen"));
    // Within the last minutes the chart draws the telegrams themselves, not their seconds.
    chart.setFineEnvelope([this](const History &history, const TimeRange &range, int width)
                              -> std::optional<std::vector<EnvelopePixel>> {
        // The chart passes the history it draws; the owning station is found by comparing
        // addresses.
        for (const Compared &compared : m_compared) {
            if (&compared.data->history() != &history)
                continue;
            // The telegrams must reach back to the range's start, or be all the history has.
            const std::optional<std::int64_t> fromUs = compared.data->recentFromUs();
            // Falls back to the chart's own seconds when there are no recent telegrams, or when
            // they begin after the range starts while the history holds an earlier second.
            // Example: range from 12:00:00, telegrams from 12:00:05.3, floored to 12:00:05; if the
            // history's first second is 12:00:00 the seconds are drawn, but if it is 12:00:05 the
            // telegrams are all there is and are drawn.
            if (!fromUs || (*fromUs > range.fromMs * kUsPerMs &&
                            floorDiv(*fromUs, kSecondMs * kUsPerMs) * kSecondMs >
                                history.firstDataMs(Resolution::Second)))
                return std::nullopt;
            return telegramEnvelope(
                compared.data->recentBetween(range.fromMs * kUsPerMs, range.toMs * kUsPerMs),
                range.fromMs, range.toMs, width);
        }
        return std::nullopt;
    });
    // Every range change recomputes the differences, so the chart below follows the one above.
    connect(&chart, &HistoryView::rangeChanged, this, &ComparisonWindow::refreshDifferences);

    m_differences = new ComparisonView(this);
    m_differences->setObjectName(QStringLiteral("differences"));
    m_differences->setAccessibleName(QStringLiteral("Unterschied zur Bezugsstation"));

    m_stations = new QListWidget(this);
    m_stations->setObjectName(QStringLiteral("stations"));
    m_stations->setAccessibleName(QStringLiteral("Stationen"));
    connect(m_stations, &QListWidget::itemChanged, this, &ComparisonWindow::stationToggled);
    m_reference = new QComboBox(this);
    m_reference->setObjectName(QStringLiteral("reference"));
    m_reference->setAccessibleName(QStringLiteral("Bezugsstation"));
    // activated is emitted only for the user's choice; setReference and setCompared set the entry
    // in code.
    connect(m_reference, &QComboBox::activated, this,
            [this] { setReference(m_reference->currentText()); });
    m_shownChoice = new QComboBox(this);
    m_shownChoice->setObjectName(QStringLiteral("shown"));
    m_shownChoice->setAccessibleName(QStringLiteral("Unterschied als"));
    m_shownChoice->addItem(QStringLiteral("Frequenzdifferenz (mHz)"));
    m_shownChoice->addItem(QStringLiteral("Phasendifferenz (°)"));
    connect(m_shownChoice, &QComboBox::activated, this, [this](int index) {
        // Index 1 is the phase item added second; any other index shows the frequency difference,
        // matching setShown's setCurrentIndex.
        setShown(index == 1 ? Shown::Phase : Shown::Difference);
    });
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("comparisonNote"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_gridEvents = new QTreeWidget(this);
    m_gridEvents->setObjectName(QStringLiteral("gridEvents"));
    m_gridEvents->setAccessibleName(QStringLiteral("Netzereignisse"));
    m_gridEvents->setRootIsDecorated(false);
    m_gridEvents->setHeaderLabels({QStringLiteral("Reichweite"), QStringLiteral("Art"),
                                   QStringLiteral("Beginn"),
                                   QStringLiteral("Reihenfolge und Verzögerung")});
    m_gridEvents->header()->setStretchLastSection(true);

    auto *side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Stationen"), this));
    side->addWidget(m_stations, 1);
    side->addWidget(new QLabel(QStringLiteral("Bezugsstation"), this));
    side->addWidget(m_reference);
    side->addWidget(new QLabel(QStringLiteral("Unterschied als"), this));
    side->addWidget(m_shownChoice);
    side->addWidget(m_note);
    auto *sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(kSideWidth);

    // The differences under the frequency chart, as wide as it, so their times line up.
    m_differences->setMinimumHeight(kDifferencesHeight);
    m_history->addBelowChart(m_differences);
    auto *charts = new QSplitter(Qt::Vertical, this);
    charts->addWidget(m_history);
    charts->addWidget(m_gridEvents);
    // The charts take four parts of the height and the event list one.
    charts->setStretchFactor(0, 4);
    charts->setStretchFactor(1, 1);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(sideWidget);
    layout->addWidget(charts, 1);
    setTabOrder(m_stations, &chart);
}

void ComparisonWindow::listStations()
{
    QStringList names = m_feed.stations();
    // A compared station the feed no longer lists stays, so it can be taken off.
    for (const Compared &compared : m_compared)
        if (!names.contains(compared.name))
            names.append(compared.name);
    const QLocale locale;
    // clear and setCheckState emit itemChanged; while m_listing is set stationToggled ignores
    // them, so rebuilding the list does not call setCompared again.
    m_listing = true;
    m_stations->clear();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1\n%2").arg(name, clockText(m_feed.clockOf(name), locale)),
            m_stations);
        // The display text also holds the clock lines, so the bare name is kept in UserRole for
        // stationToggled.
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool isCompared = find(name) != nullptr;
        item->setCheckState(isCompared ? Qt::Checked : Qt::Unchecked);
        if (isCompared) {
            QPixmap swatch(kSwatchSize, kSwatchSize);
            // The swatch uses colorOf, so it matches the station's overlay and difference line.
            swatch.fill(colorOf(name));
            item->setIcon(swatch);
        }
        if (!synchronised(name))
            item->setToolTip(QStringLiteral("Uhr nicht synchronisiert: gestrichelt gezeichnet, "
                                            "ohne Phase und ohne Verzögerung"));
    }
    m_listing = false;
}

void ComparisonWindow::stationToggled(QListWidgetItem *item)
{
    if (m_listing)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    QStringList names = compared();
    // Checking appends the station at the end and unchecking removes it; the order decides the
    // colours and the default reference.
    if (item->checkState() == Qt::Checked && !names.contains(name))
        names.append(name);
    else if (item->checkState() != Qt::Checked)
        names.removeAll(name);
    setCompared(names);
}

void ComparisonWindow::setCompared(const QStringList &stations)
{
    // Empty names and repeats are dropped, keeping the first place of each name.
    QStringList wanted;
    for (const QString &name : stations)
        if (!name.isEmpty() && !wanted.contains(name))
            wanted.append(name);
    QString note;
    // Names beyond kMaxCompared are dropped in list order and the note says so.
    if (static_cast<std::size_t>(wanted.size()) > kMaxCompared) {
        wanted = wanted.mid(0, static_cast<qsizetype>(kMaxCompared));
        note = QStringLiteral("Höchstens %1 Stationen lassen sich vergleichen.").arg(kMaxCompared);
    }
    std::vector<Compared> kept;
    for (const QString &name : wanted) {
        // A station that stays has its ComparedStation moved over, so the telegrams it collected
        // survive; a new one starts empty.
        const auto it = std::find_if(m_compared.begin(), m_compared.end(),
                                     [&name](const Compared &c) { return c.name == name; });
        if (it != m_compared.end())
            kept.push_back(std::move(*it));
        else
            kept.push_back({name, std::make_unique<ComparedStation>()});
    }
    // The chart must not point into what goes now.
    m_history->view().setOverlays({});
    m_history->showLive(noHistory());
    // The entries not taken over are destroyed here, after the chart was pointed away from them.
    m_compared = std::move(kept);
    m_feed.follow(wanted);
    // The reference stays if it is still compared, otherwise the first station becomes it, or none
    // when the list is empty.
    if (!find(m_referenceName))
        m_referenceName = wanted.isEmpty() ? QString() : wanted.front();
    {
        // The combo box is refilled with its signals blocked, and its current entry is taken from
        // m_referenceName.
        const QSignalBlocker quiet(m_reference);
        m_reference->clear();
        m_reference->addItems(wanted);
        m_reference->setCurrentText(m_referenceName);
    }
    m_note->setText(note);
    // Only now, with m_compared and the reference updated, do the checks, swatches and chart match
    // the new choice.
    listStations();
    showReference();
}

QStringList ComparisonWindow::compared() const
{
    QStringList names;
    for (const Compared &compared : m_compared)
        names.append(compared.name);
    return names;
}

void ComparisonWindow::setReference(const QString &station)
{
    // An unknown name falls back to the first compared station, or to none when nothing is
    // compared.
    m_referenceName = find(station) ? station
                      : m_compared.empty() ? QString()
                                           : m_compared.front().name;
    {
        const QSignalBlocker quiet(m_reference);
        m_reference->setCurrentText(m_referenceName);
    }
    listStations();
    showReference();
}

QString ComparisonWindow::reference() const
{
    return m_referenceName;
}

void ComparisonWindow::setShown(Shown shown)
{
    m_shown = shown;
    {
        const QSignalBlocker quiet(m_shownChoice);
        // Index 1 for phase, as the combo box lists it, set without signals so no activated
        // handler runs.
        m_shownChoice->setCurrentIndex(shown == Shown::Phase ? 1 : 0);
    }
    refreshDifferences();
}

const ComparedStation *ComparisonWindow::station(const QString &name) const
{
    const Compared *compared = find(name);
    return compared ? compared->data.get() : nullptr;
}

const ComparisonWindow::Compared *ComparisonWindow::find(const QString &name) const
{
    const auto it = std::find_if(m_compared.begin(), m_compared.end(),
                                 [&name](const Compared &c) { return c.name == name; });
    return it == m_compared.end() ? nullptr : &*it;
}

QColor ComparisonWindow::colorOf(const QString &station) const
{
    const auto it = std::find_if(m_compared.begin(), m_compared.end(),
                                 [&station](const Compared &c) { return c.name == station; });
    // A station not compared gets index size(), so it still gets a colour; colours repeat after
    // ten, so the eleventh station shares the first one's.
    const auto index = static_cast<std::size_t>(std::distance(m_compared.begin(), it));
    return kStationColors[index % kStationColors.size()];
}

void ComparisonWindow::showReference()
{
    const Compared *reference = find(m_referenceName);
    // The chart is pointed at the new reference first, then the overlays are rebuilt around it.
    m_history->showLive(reference ? reference->data->history() : noHistory());
    refreshOverlays();
    // What came before is drawn at once, not at the next tick.
    m_history->historyChanged();
    m_history->refreshStatistics();
}

void ComparisonWindow::refreshOverlays()
{
    // Called whenever the stations, the reference or a clock changed.
    ++m_structure;
    std::vector<HistoryView::Overlay> overlays;
    for (const Compared &compared : m_compared) {
        // The reference is not overlaid; it is the chart's main history.
        if (compared.name == m_referenceName)
            continue;
        overlays.push_back({&compared.data->history(), colorOf(compared.name),
                            synchronised(compared.name) ? Qt::SolidLine : Qt::DashLine});
    }
    m_history->view().setOverlays(std::move(overlays));
    refreshDifferences();
}

bool ComparisonWindow::synchronised(const QString &station) const
{
    // Only a clock known to run free is left out; one not told of yet is taken as it comes.
    return m_feed.clockOf(station).hostSynchronized.value_or(true);
}

bool ComparisonWindow::leftOutOfPhase(const QString &station) const
{
    // A phase needs both clocks: a station is left out when either it or the reference is known to
    // run free.
    return !synchronised(station) || !synchronised(m_referenceName);
}

void ComparisonWindow::receive(const QString &station, const std::vector<Reading> &telegrams)
{
    const Compared *compared = find(station);
    // Telegrams of a station that is not compared are dropped.
    if (!compared)
        return;
    compared->data->add(telegrams);
    // Only marked: the next refresh tick draws them, and the new generation makes cachedTraces
    // rebuild unless asDrawn.
    m_dirty = true;
    ++m_generation;
}

void ComparisonWindow::clockChanged(const QString &station)
{
    listStations();
    if (find(station))
        refreshOverlays();
}

void ComparisonWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only while the window is visible, so a hidden window does not redraw.
    m_refresh.start();
}

void ComparisonWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.stop();
}

void ComparisonWindow::refreshTick()
{
    if (!m_dirty)
        return;
    // Live redraws the chart above every second; a moved range has redrawn the one below
    // already (and is not dirty then). A range that holds still, Live or not, is redrawn here.
    if (!m_history->isLive())
        m_history->historyChanged();
    refreshDifferences();
}

std::vector<ComparisonView::Trace> ComparisonWindow::tracesOver(const TimeRange &range,
                                                                Resolution resolution,
                                                                Shown shown) const
{
    std::vector<ComparisonView::Trace> traces;
    const Compared *reference = find(m_referenceName);
    // With no reference there is nothing to compare, so no lines.
    if (!reference)
        return traces;
    const std::int64_t fromUs = range.fromMs * kUsPerMs;
    const std::int64_t toUs = range.toMs * kUsPerMs;
    // A telegram or two beyond the range on each side, so its edges have their neighbours.
    constexpr std::int64_t kMarginUs = 1'000'000;
    const std::vector<Reading> referenceTelegrams =
        reference->data->recentBetween(fromUs - kMarginUs, toUs + kMarginUs);
    const AggregateSeries referenceSlots =
        reference->data->history().aggregates(resolution, range.fromMs, range.toMs);
    for (const Compared &compared : m_compared) {
        if (compared.name == m_referenceName)
            continue;
        // A phase is drawn only for stations whose clocks both count as synchronised.
        if (shown == Shown::Phase && leftOutOfPhase(compared.name))
            continue;
        ComparisonView::Trace trace{compared.name, colorOf(compared.name),
                                    synchronised(compared.name) ? Qt::SolidLine : Qt::DashLine,
                                    {}};
        const std::vector<Reading> telegrams =
            compared.data->recentBetween(fromUs - kMarginUs, toUs + kMarginUs);
        if (shown == Shown::Phase) {
            // The phase is taken only from telegrams; there is no slot fallback as for the
            // frequency.
            trace.points = phaseDifferenceDegrees(referenceTelegrams, telegrams);
        } else {
            // The telegrams where both still hold them, the seconds or minutes before.
            const std::int64_t telegramsFromUs =
                std::max(reference->data->recentFromUs().value_or(toUs),
                         compared.data->recentFromUs().value_or(toUs));
            if (telegramsFromUs > fromUs) {
                const AggregateSeries slots =
                    compared.data->history().aggregates(resolution, range.fromMs, range.toMs);
                for (const ComparedPoint &point : meanDifferenceMilliHz(referenceSlots, slots))
                    if (point.timeUs < telegramsFromUs)
                        trace.points.push_back(point);
            }
            for (ComparedPoint point : frequencyDifferenceMilliHz(referenceTelegrams, telegrams))
                if (point.timeUs >= telegramsFromUs) {
                    // The first telegram point after slot points starts a segment, so no line
                    // joins a slot mean to a telegram difference.
                    point.segmentStart = point.segmentStart || trace.points.empty() ||
                                         trace.points.back().timeUs < telegramsFromUs;
                    trace.points.push_back(point);
                }
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

const std::vector<ComparisonView::Trace> &
ComparisonWindow::cachedTraces(const TimeRange &range, Resolution resolution, Shown shown,
                               bool asDrawn) const
{
    // One cache for each kind of difference: index 0 for frequency and 1 for phase.
    TraceCache &cache = m_traceCache[shown == Shown::Phase ? 1 : 0];
    // With asDrawn the generation is ignored, so the statistics read the traces as last drawn even
    // when telegrams came since; refreshDifferences passes false and picks them up.
    if (!cache.valid || cache.range != range || cache.resolution != resolution ||
        cache.structure != m_structure || (!asDrawn && cache.generation != m_generation)) {
        cache.traces = tracesOver(range, resolution, shown);
        cache = {true, range, resolution, m_structure, m_generation, std::move(cache.traces)};
    }
    return cache.traces;
}

void ComparisonWindow::refreshDifferences()
{
    // Cleared first, so a later refreshTick does not draw these telegrams a second time.
    m_dirty = false;
    HistoryView &chart = m_history->view();
    const TimeRange range = chart.range();
    m_differences->setRange(range);
    QString caption;
    QString unit;
    if (m_shown == Shown::Phase) {
        caption = QStringLiteral("Phasendifferenz zu %1 aus den Zeiten der Telegramme der "
                                 "letzten %2 min")
                      .arg(m_referenceName)
                      .arg(ComparedStation::kRecentUs / kUsPerMs / kMinuteMs);
        unit = QStringLiteral("°");
        QStringList leftOut;
        for (const Compared &compared : m_compared)
            if (compared.name != m_referenceName && leftOutOfPhase(compared.name))
                leftOut.append(compared.name);
        if (!leftOut.isEmpty())
            caption += QStringLiteral(" – ohne %1: Uhr nicht synchronisiert")
                           .arg(leftOut.join(QStringLiteral(", ")));
    } else {
        caption = QStringLiteral("Frequenzdifferenz zu %1").arg(m_referenceName);
        unit = QStringLiteral("mHz");
    }
    // The lines come from the cache, so an unchanged range, reference and generation costs no
    // recomputation.
    m_differences->setTraces(cachedTraces(range, chart.resolution(), m_shown, false), unit,
                             caption);
}

QString ComparisonWindow::statisticsOver(const TimeRange &range, Resolution resolution,
                                         double nominalHz) const
{
    if (m_compared.empty())
        return QStringLiteral("Keine Station gewählt.");
    const QLocale locale;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const std::int64_t fromUs = range.fromMs * kUsPerMs;
    const std::int64_t toUs = range.toMs * kUsPerMs;
    // The differences first, then each station's own figures.
    QStringList parts;
    const auto summary = [&](const std::vector<ComparisonView::Trace> &traces,
                             const QString &unit, int decimals) {
        QStringList lines;
        for (const ComparisonView::Trace &trace : traces) {
            // pointStatistics takes only the points inside the shown range, so the margin
            // telegrams added by tracesOver do not count.
            const PointStatistics stats = pointStatistics(trace.points, fromUs, toUs);
            if (stats.count == 0) {
                lines.append(QStringLiteral("%1: keine gemeinsamen Daten").arg(trace.station));
                continue;
            }
            lines.append(
                QStringLiteral("%1: Mittel %2 %7 (%6 Werte)\n"
                               "  kleinste %3 %7, größte %4 %7, Standardabweichung %5 %7")
                    .arg(trace.station, signedNumber(stats.mean, decimals, locale),
                         signedNumber(stats.min, decimals, locale),
                         signedNumber(stats.max, decimals, locale),
                         locale.toString(stats.standardDeviation, 'f', decimals),
                         locale.toString(static_cast<qulonglong>(stats.count)), unit));
        }
        return lines;
    };
    // Differences need a reference and at least one other station.
    if (m_compared.size() > 1) {
        // Of the range as the chart below draws it, telegrams that came since left for the next.
        QStringList lines = summary(cachedTraces(range, resolution, Shown::Difference, true),
                                    QStringLiteral("mHz"), 1);
        parts.append(QStringLiteral("Frequenzdifferenz zu %1\n").arg(m_referenceName) +
                     lines.join(QStringLiteral("\n")));
        lines = summary(cachedTraces(range, resolution, Shown::Phase, true), QStringLiteral("°"),
                        1);
        // Stations dropped from the phase are named, so they do not just disappear from the
        // summary.
        for (const Compared &compared : m_compared)
            if (compared.name != m_referenceName && leftOutOfPhase(compared.name))
                lines.append(QStringLiteral("%1: ausgelassen, Uhr nicht synchronisiert")
                                 .arg(compared.name));
        parts.append(QStringLiteral("Phasendifferenz zu %1\n").arg(m_referenceName) +
                     lines.join(QStringLiteral("\n")));
    }
    for (const Compared &compared : m_compared) {
        const History &history = compared.data->history();
        const QString title =
            compared.name +
            (compared.name == m_referenceName ? QStringLiteral(" (Bezug)") : QString());
        const QString body =
            history.empty()
                ? QStringLiteral("Noch keine Daten.")
                : statisticsText(
                      rangeStatistics(history.aggregates(resolution, range.fromMs, range.toMs),
                                      nominalHz),
                      resolution, zone, locale);
        parts.append(title + QStringLiteral("\n") + body);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString ComparisonWindow::statistics() const
{
    return m_history->statistics();
}

QString ComparisonWindow::note() const
{
    return m_note->text();
}

void ComparisonWindow::showGridEvent(const GridEvent &event)
{
    // An event with the same kind and start is replaced in place; its start is unchanged, so the
    // order holds.
    const auto same = std::find_if(m_events.begin(), m_events.end(), [&event](const GridEvent &e) {
        return e.kind == event.kind && e.startUs == event.startUs;
    });
    if (same != m_events.end()) {
        *same = event;
    } else {
        m_events.push_back(event);
        // Sorted by start, so once over kMaxGridEvents the earliest events are dropped.
        std::sort(m_events.begin(), m_events.end(),
                  [](const GridEvent &a, const GridEvent &b) { return a.startUs < b.startUs; });
        if (m_events.size() > kMaxGridEvents)
            m_events.erase(m_events.begin(),
                           m_events.begin() +
                               static_cast<std::ptrdiff_t>(m_events.size() - kMaxGridEvents));
    }
    // A burst of events is listed once.
    m_relist.start();
}

void ComparisonWindow::listGridEvents()
{
    const QLocale locale;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    m_gridEvents->clear();
    std::vector<AlarmEvent> marks;
    std::vector<ComparisonView::Mark> lowerMarks;
    // The newest first.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        const GridEvent &event = *it;
        QStringList order;
        for (std::size_t i = 0; i < event.sightings.size(); ++i) {
            // At most kMaxSightingsListed are listed and the rest are counted; if the cap were 5,
            // eight sightings would list five and then "und 3 weitere".
            if (i == kMaxSightingsListed) {
                order.append(QStringLiteral("und %1 weitere")
                                 .arg(event.sightings.size() - kMaxSightingsListed));
                break;
            }
            const GridEventSighting &sighting = event.sightings[i];
            // A known delay shows with its sign; otherwise the reason it was left out, or just
            // that there is none.
            order.append(
                sighting.delayMs
                    ? QStringLiteral("%1. %2 %3 ms")
                          .arg(i + 1)
                          .arg(sighting.station, signedNumber(*sighting.delayMs, 1, locale))
                : sighting.delayLeftOutWhy.isEmpty()
                    ? QStringLiteral("%1. %2 (ohne Verzögerung)").arg(i + 1).arg(sighting.station)
                    : QStringLiteral("%1. %2 (Verzögerung ausgelassen: %3)")
                          .arg(i + 1)
                          .arg(sighting.station, sighting.delayLeftOutWhy));
        }
        auto *item = new QTreeWidgetItem(m_gridEvents);
        item->setText(0, reachText(event.reach));
        item->setText(1, event.kind);
        // The milliseconds are appended with three digits; floorMod keeps them between 0 and 999,
        // so 47 ms reads ",047".
        item->setText(2, localTimeText(event.startUs / kUsPerMs, zone) +
                             QStringLiteral(",%1").arg(floorMod(event.startUs / kUsPerMs, 1000),
                                                       3, 10, QLatin1Char('0')));
        item->setText(3, order.join(QStringLiteral(", ")));
        AlarmEvent mark;
        mark.kind = AlarmEvent::Kind::Ended;
        mark.levelName = event.kind.toStdString();
        mark.startMs = event.startUs / kUsPerMs;
        // A mark lasts at least 1 ms, so an event ending where it starts still shows.
        mark.endMs = std::max(event.endUs / kUsPerMs, mark.startMs + 1);
        marks.push_back(mark);
        lowerMarks.push_back({mark.startMs, mark.endMs});
    }
    // Every column but the last fits its contents; the last one stretches.
    for (int column = 0; column < m_gridEvents->columnCount() - 1; ++column)
        m_gridEvents->resizeColumnToContents(column);
    // The same events are marked on the frequency chart and on the differences below it.
    m_history->setEvents(std::move(marks));
    m_differences->setMarks(std::move(lowerMarks));
}
