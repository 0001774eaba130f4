/*
 * Builds the main window at fixed positions, wires it to the monitor's stream, silence watch,
 * event watch, host clock and source choice, and drives the readout and both charts from each
 * batch of telegrams. The constructor takes the stream's link, creates the recording control and
 * the history windows, lays out and wires the widgets, then runs FormCreate. FormCreate scans the
 * ports, picks the starting port and baud rate and opens the stream. Picking a port or a rate
 * reopens the stream. Each change that touches the status line calls RefreshStatusLine, which
 * rebuilds the whole line from the current state. Context menus, recording and history requests
 * are handed to their helpers.
 */
#include "gui/configfrm.h"

#include "acquisition/eventwatch.h"
#include "acquisition/monitor.h"
#include "acquisition/publishing.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "acquisition/silencewatch.h"
#include "core/linktexts.h"
#include "core/localreadout.h"
#include "core/programinfo.h"
#include "core/sourcelist.h"
#include "gui/application.h"
#include "gui/chartcaptions.h"
#include "gui/historywindows.h"
#include "gui/readoutlabel.h"
#include "gui/recordingcontrol.h"
#include "gui/simscope.h"
#include "gui/sourcechoice.h"
#include "gui/statusline.h"
#include "gui/widgetplacing.h"
#include "gui/windowmenu.h"
#include "measurement/chartposition.h"
#include "measurement/frequency.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/strtoint.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The window is fixed at this size by setFixedSize, so every position and size below is absolute
// and never reflows.
constexpr QSize kClientSize{802, 442};
constexpr int kWindowFontPixels = 11;
constexpr int kTitleFontPixels = 13;
constexpr int kTitleHeight = 16;
constexpr int kReadoutFontPixels = 64;
constexpr int kShortScopeInterval = 10; // hundredths of a second: 100 ms
constexpr int kLongScopeInterval = 100; // 1000 ms
constexpr QColor kWarningColor{255, 0, 0};

} // namespace

Tconfig::Tconfig(Monitor &monitor, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_inventory(monitor.inventory()),
      m_stream(monitor.stream()), m_silence(monitor.silence()), m_events(monitor.events())
{
    // The link's current port and baud rate are read back whenever only one of the two is changed
    // by the lists.
    comport = &m_stream.link();
    m_recording = new RecordingControl(monitor.recorder(), *this);
    m_histories = new HistoryWindows(monitor, *this);
    buildLayout();
    // Wiring comes before FormCreate, so the link changes that opening the port causes already
    // reach the status line.
    wireEvents();
    // An exception from the start-up scan or from opening the port is reported rather than passed
    // on, so the window is still constructed and can be shown.
    try {
        FormCreate(this);
    } catch (const std::exception &error) {
        reportUnhandledError(error);
    }
}

Tconfig::~Tconfig() = default;

void Tconfig::buildLayout()
{
    const QString title = QString::fromUtf16(kWindowTitle);
    setObjectName(QStringLiteral("config"));
    setWindowIcon(QIcon(QString::fromLatin1(kWindowIconPath)));
    setFont(sansFont(kWindowFontPixels));
    setFixedSize(kClientSize);

    Label1 = new QLabel(title, this);
    Label1->setFont(sansFont(kTitleFontPixels, true));
    place(Label1, "Label1", {8, 8});
    // The title label keeps the width it took from its text; only its height is pinned.
    Label1->setFixedHeight(kTitleHeight);

    scope = place(new SimScope(this), "scope", {368, 40}, {425, 209});
    scope->setInterval(kShortScopeInterval);
    scope2 = place(new SimScope(this), "scope2", {8, 256}, {785, 177});
    scope2->setInterval(kLongScopeInterval);

    GroupBox1 = place(new QGroupBox(QStringLiteral(" Kommunikationseinstellungen "), this),
                      "GroupBox1", {8, 32}, {353, 113});
    Label2 =
        place(new QLabel(QStringLiteral("Serieller Anschluss:"), GroupBox1), "Label2", {8, 24});
    Label3 = place(new QLabel(QStringLiteral("Baudrate:"), GroupBox1), "Label3", {8, 64});
    // Created before the port list so that the list covers it; it shows only when the list
    // is hidden.
    Label4 = new QLabel(QStringLiteral("kein serieller Anschluss mehr frei"), GroupBox1);
    Label4->setFont(sansFont(kWindowFontPixels));
    setTextColor(Label4, kWarningColor);
    place(Label4, "Label4", {8, 44});
    Label5 = place(new QLabel(QStringLiteral("Status:"), GroupBox1), "Label5", {112, 64});
    statuslabel = new QLabel(GroupBox1);
    statuslabel->setFont(sansFont(kWindowFontPixels, true));
    // Until the stream reports a link, the status line shows the text for a default, unopened link
    // state.
    showStatusLine(*statuslabel, statusLine(LinkState{}));
    place(statuslabel, "statuslabel", {112, 83}, {233, 13});

    baudratechange = place(new QComboBox(GroupBox1), "baudratechange", {8, 80}, {97, 21});
    for (const std::uint32_t rate : kBaudRates)
        baudratechange->addItem(QString::number(rate));
    // No rate is selected until FormCreate picks the starting one.
    baudratechange->setCurrentIndex(-1);
    portchange = place(new QComboBox(GroupBox1), "portchange", {8, 40}, {337, 21});
    m_choice = new SourceChoice(m_monitor, *portchange, *baudratechange);
    // The classic port numbers fill the list first. DiscoverCOMPorts replaces them with the
    // scanned ports, and they stay when that scan fails.
    QStringList classicPorts;
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        classicPorts << QString::number(n);
    m_choice->setLocalPorts(classicPorts);

    Button1 = place(new QPushButton(QStringLiteral("COM-Ports neu suchen"), GroupBox1), "Button1",
                    {208, 11}, {137, 25});
    Button1->setToolTip(QStringLiteral(
        "Falls oben nicht alle verfügbaren COM-Ports angezeigt werden, können hier auf eine "
        "alternative Weise die COM-Ports erkannt werden."));

    GroupBox3 = place(new QGroupBox(QStringLiteral(" Netzfrequenz "), this), "GroupBox3", {8, 152},
                      {353, 97});
    freqlbl = new ReadoutLabel(localReadoutText(0.0f), GroupBox3);
    freqlbl->setFont(arialFont(kReadoutFontPixels, true));
    freqlbl->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The readout changes many times a second; filling its own background (the classic box has
    // no face of its own) spares repainting the box and the window under it each time.
    freqlbl->setAutoFillBackground(true);
    place(freqlbl, "freqlbl", {8, 16}, {337, 73});

    // The positions inside the boxes assume the caption on the frame line, as the classic style
    // draws it; its plain frame is also cheap to repaint under the readout, which changes many
    // times a second.
    // Created after the boxes, so as their child-sibling it is destroyed after them.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        // Parenting the style to the window ties its lifetime to the window's children.
        classic->setParent(this);
        GroupBox1->setStyle(classic);
        GroupBox3->setStyle(classic);
    }
    // Without focus on the boxes and charts, Tab moves only between the two lists and the button,
    // in the order set next.
    for (QWidget *w : std::initializer_list<QWidget *>{GroupBox1, GroupBox3, scope, scope2})
        w->setFocusPolicy(Qt::NoFocus);
    setTabOrder(baudratechange, portchange);
    setTabOrder(portchange, Button1);

    describe(Label1, title);
    // Each chart's description names the span it covers. That span follows from its interval and
    // width, so this has to run after both have been set above.
    for (auto [chart, name] : {std::pair{scope, QStringLiteral("Netzfrequenz, kurzer Zeitraum")},
                               std::pair{scope2, QStringLiteral("Netzfrequenz, langer Zeitraum")}})
        describe(chart, name,
                 QStringLiteral("Verlauf der letzten %1, 50 Hz %2")
                     .arg(chartSpanText(chart->interval(), chart->width(), QLocale()),
                          chartRangeText(QLocale())));
    describe(GroupBox1, QStringLiteral("Kommunikationseinstellungen"));
    describe(Label2, QStringLiteral("Serieller Anschluss:"));
    describe(Label3, QStringLiteral("Baudrate:"));
    describe(Label4, QStringLiteral("kein serieller Anschluss mehr frei"));
    describe(Label5, QStringLiteral("Status:"));
    describe(statuslabel, QStringLiteral("Verbindungsstatus"));
    describe(baudratechange, QStringLiteral("Baudrate"));
    describe(portchange, QStringLiteral("Serieller Anschluss"));
    describe(Button1, QStringLiteral("COM-Ports neu suchen"), Button1->toolTip());
    describe(GroupBox3, QStringLiteral("Netzfrequenz"));
    describe(freqlbl, QStringLiteral("Netzfrequenz"));
}

void Tconfig::wireEvents()
{
    // The lambda adapts the stream's signal to the handler, which also takes a sender.
    connect(&m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                comportReceiveData(&m_stream, telegrams);
            });
    connect(&m_stream, &ReadingStream::linkChanged, this, &Tconfig::RefreshStatusLine);
    connect(&m_silence, &SilenceWatch::silentSecondsChanged, this, &Tconfig::RefreshStatusLine);
    connect(&m_events, &EventWatch::eventStarted, this, &Tconfig::RefreshStatusLine);
    connect(&m_events, &EventWatch::eventEnded, this, &Tconfig::RefreshStatusLine);
    connect(&m_monitor.hostClock(), &HostClockWatch::changed, this, &Tconfig::RefreshStatusLine);
    connect(portchange, &QComboBox::activated, this,
            guarded([this] { portchangeSelect(portchange); }));
    connect(baudratechange, &QComboBox::activated, this,
            guarded([this] { baudratechangeSelect(baudratechange); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(Button1); }));
    connect(m_choice, &SourceChoice::changed, this, &Tconfig::RefreshStatusLine);
    // When the source choice reports that the wanted entry is now chosen, that row is applied
    // through the same handler a user pick goes through.
    connect(m_choice, &SourceChoice::wantedChosen, this, [this] { portchangeSelect(this); });
}

void Tconfig::FormCreate(QObject *)
{
    // If the scan fails, no port is opened and the baud list stays unselected. The window still
    // shows the classic numbers.
    if (!DiscoverCOMPorts())
        return;
    // If the starting port is not among the listed entries, ActivateCOMPort leaves row 0 chosen.
    ActivateCOMPort(kStartPortNumber);
    // An empty list is hidden, which uncovers the warning label created beneath it.
    portchange->setVisible(portchange->count() > 0);
    // This opens the chosen port at the link's previous rate. The next two lines then reopen it at
    // the starting rate, so the stream is opened twice at start-up.
    portchangeSelect(this);
    baudratechange->setCurrentIndex(baudratechange->findText(QString::number(kStartBaudRate)));
    baudratechangeSelect(this);
}

void Tconfig::FormShow(QObject *)
{
    scope->setActive(true);
    scope2->setActive(true);
}

void Tconfig::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again each time the window is re-shown. The flag makes centring, the first
    // focus and starting the charts happen once only.
    if (m_shown)
        return;
    m_shown = true;
    centreOnScreen(*this);
    baudratechange->setFocus(Qt::OtherFocusReason);
    FormShow(this);
}

void Tconfig::comportReceiveData(QObject *, const std::vector<Reading> &telegrams)
{
    // An empty batch leaves the readout, the charts and the stored frequency as they were.
    if (telegrams.empty())
        return;
    // Only the last telegram of a batch reaches the display; the earlier ones are skipped.
    const std::uint16_t count = telegrams.back().count;
    frequency = frequencyFromCount(count);
    // A count of zero keeps the last readout text, while both charts still receive its position
    // and value.
    if (count > 0)
        freqlbl->setText(m_readoutTexts.of(count));
    const qint32 position = chartPosition(frequency);
    scope->setPosition(position);
    scope2->setPosition(position);
    const double hz = frequencyHz(count);
    scope->setValue(hz);
    scope2->setValue(hz);
}

bool Tconfig::DiscoverCOMPorts()
{
    // The scan yields no list on failure. noteScan then keeps the reason for the status line's
    // hint, and the list keeps its current rows.
    const auto ports = m_inventory.scan();
    noteScan(ports.has_value());
    if (!ports)
        return false;
    QStringList entries;
    // Each scanned port becomes one entry text. setLocalPorts replaces only the local-port rows,
    // and stations stay after them.
    for (const PortInfo &port : *ports)
        entries << QString::fromStdString(inventoryEntry(port));
    m_choice->setLocalPorts(entries);
    return true;
}

void Tconfig::Button1Click(QObject *)
{
    m_choice->showLocalPort();
    // The stream is closed before probing and stays closed until a port or rate is picked again.
    m_stream.close();
    // Afresh, so an adapter plugged in since start-up has a number to be probed under.
    noteScan(m_inventory.scan().has_value());
    QStringList probed;
    // Each number in the classic range is probed, and only those that answer are listed. If none
    // answer, the list is hidden below and the warning shows.
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        if (m_inventory.probe(n))
            probed << QString::fromStdString(probeEntry(n));
    m_choice->setLocalPorts(probed);
    portchange->setVisible(portchange->count() > 0);
    RefreshStatusLine();
}

void Tconfig::ActivateCOMPort(int portNumber)
{
    // Rows hold local ports first, then stations. rowOf turns the first entry whose number matches
    // into its row across both kinds.
    portchange->setCurrentIndex(0);
    const SourceList &sources = m_choice->sources();
    for (const QString &entry : sources.localPorts()) {
        if (portNumberOfEntry(entry.toStdString()) == portNumber) {
            portchange->setCurrentIndex(sources.rowOf(SourceList::Kind::LocalPort, entry));
            return;
        }
    }
}

void Tconfig::portchangeSelect(QObject *)
{
    const int row = portchange->currentIndex();
    const SourceList &sources = m_choice->sources();
    // Choosing a station row does not reopen the local stream. The status line then takes its
    // state from the remote source.
    if (sources.kind(row) == SourceList::Kind::Station) {
        m_choice->showStation(sources.key(row));
        RefreshStatusLine();
        return;
    }
    m_choice->showLocalPort();
    // Any other row switches back to local display. Only a local-port row reopens the stream, at
    // the link's current baud rate.
    if (sources.kind(row) == SourceList::Kind::LocalPort) {
        // Read first: a bad entry changes nothing.
        portnr = portNumberOfEntry(sources.key(row).toStdString());
        m_stream.reopen(portnr, comport->baudRateValue());
    }
    RefreshStatusLine();
}

void Tconfig::baudratechangeSelect(QObject *)
{
    // The rate comes from the list's text, and the port is kept as the link has it. For example,
    // picking a rate from the list reopens the same port at that rate.
    baudrate = StrToInt(baudratechange->currentText().toStdString());
    m_stream.reopen(comport->port(), static_cast<quint32>(baudrate));
    RefreshStatusLine();
}

void Tconfig::RefreshStatusLine()
{
    // An empty station name means a local port is shown. The source text then comes from the
    // stream's link state, otherwise from the remote source; both include the seconds of silence.
    const StatusText source =
        shownStation().isEmpty()
            ? linkStatusText(m_stream.status().state, m_silence.silentSeconds())
            : remoteStatusText(m_choice->remote()->state(), m_silence.silentSeconds());
    // The inventory hint and the local open flag count only while a local port is shown. The
    // publishing state is passed only when a publishing has been set.
    showStatusLine(*statuslabel, coloured(composeStatus(
        {source, shownStation().isEmpty() ? m_inventoryHint : QString(),
         m_publishing ? std::optional(m_publishing->state()) : std::nullopt, &m_events.running(),
         &m_events.levels(), shownStation().isEmpty() && m_stream.status().state.open,
         m_stream.meterClockPpm(), m_monitor.hostClock().state()})));
}

void Tconfig::showStationWhenListed(const QString &station)
{
    m_choice->showWhenListed(station);
}

QString Tconfig::shownStation() const
{
    return m_choice->shownStation();
}

void Tconfig::showPublishing(const Publishing *publishing)
{
    // Dropping the old publishing's connections to this window stops a replaced one from
    // refreshing the line. Passing null only clears it.
    if (m_publishing)
        disconnect(m_publishing, nullptr, this, nullptr);
    m_publishing = publishing;
    if (m_publishing)
        connect(m_publishing, &Publishing::stateChanged, this, &Tconfig::RefreshStatusLine);
    RefreshStatusLine();
}

// The list keeps its rows when the system's cannot be read; the tooltip says why.
void Tconfig::noteScan(bool listed)
{
    // A successful scan clears the hint; a failed one stores the inventory's reason.
    m_inventoryHint = listed ? QString() : inventoryErrorHint(m_inventory.scanError());
    RefreshStatusLine();
}

bool Tconfig::startRecording(const QString &path)
{
    return m_recording->start(path);
}

void Tconfig::stopRecording()
{
    m_recording->stop();
}

bool Tconfig::isRecording() const
{
    return m_recording->isRecording();
}

void Tconfig::contextMenuEvent(QContextMenuEvent *event)
{
    // childAt returns the deepest child under the cursor. Over the window's free area it returns
    // null, and the window itself becomes the target.
    QWidget *target = childAt(event->pos());
    QMenu menu;
    fillContextMenu(menu, target ? target : this);
    // When nothing applies to the target, no menu opens at all.
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

void Tconfig::fillContextMenu(QMenu &menu, QWidget *target)
{
    fillWindowMenu(menu, target,
                   {*this, *m_recording, *m_histories, *freqlbl, *scope,
                    {portchange, baudratechange, Button1}});
}

HistoryWindow &Tconfig::showHistory()
{
    return m_histories->showLive();
}

HistoryWindow &Tconfig::openRecording(const QString &path)
{
    return m_histories->open(path);
}

void Tconfig::setStationFeed(StationFeed *feed)
{
    m_histories->setStationFeed(feed);
}

ComparisonWindow *Tconfig::showComparison()
{
    return m_histories->showComparison();
}

void Tconfig::showGridEvent(const GridEvent &event)
{
    m_histories->showGridEvent(event);
}
