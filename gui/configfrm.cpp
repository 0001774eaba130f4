#include "gui/configfrm.h"

#include "acquisition/eventwatch.h"
#include "acquisition/eventwatch.h"
#include "acquisition/monitor.h"
#include "acquisition/monitor.h"
#include "acquisition/publishing.h"
#include "acquisition/publishing.h"
#include "acquisition/readingstream.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "acquisition/remotesource.h"
#include "acquisition/silencewatch.h"
#include "acquisition/silencewatch.h"
#include "core/eventtexts.h"
#include "core/eventtexts.h"
#include "core/linktexts.h"
#include "core/localreadout.h"
#include "core/localreadout.h"
#include "core/programinfo.h"
#include "core/programinfo.h"
#include "core/recordingtexts.h"
#include "core/recordingtexts.h"
#include "core/sourcelist.h"
#include "gui/application.h"
#include "gui/application.h"
#include "gui/chartcaptions.h"
#include "gui/chartcaptions.h"
#include "gui/chartexport.h"
#include "gui/chartexport.h"
#include "gui/desktopnotifier.h"
#include "gui/desktopnotifier.h"
#include "gui/eventnotifications.h"
#include "gui/eventnotifications.h"
#include "gui/filedialog.h"
#include "gui/historytexts.h"
#include "gui/historytexts.h"
#include "gui/historywindow.h"
#include "gui/historywindow.h"
#include "gui/readoutlabel.h"
#include "gui/readoutlabel.h"
#include "gui/recordingcontrol.h"
#include "gui/recordingcontrol.h"
#include "gui/simscope.h"
#include "gui/simscope.h"
#include "gui/statusline.h"
#include "gui/statusline.h"
#include "history/history.h"
#include "history/history.h"
#include "measurement/chartposition.h"
#include "measurement/chartposition.h"
#include "measurement/frequency.h"
#include "measurement/frequency.h"
#include "measurement/recordingrows.h"
#include "measurement/recordingrows.h"
#include "recording/recorder.h"
#include "recording/recorder.h"
#include "serial/commportdriver.h"
#include "serial/commportdriver.h"
#include "serial/connectiondefaults.h"
#include "serial/connectiondefaults.h"
#include "serial/portentry.h"
#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/portnumber.h"
#include "serial/strtoint.h"
#include "serial/strtoint.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {

constexpr QSize kClientSize{802, 442};
constexpr int kWindowFontPixels = 11;
constexpr int kTitleFontPixels = 13;
constexpr int kTitleHeight = 16;
constexpr int kReadoutFontPixels = 64;
constexpr int kShortScopeInterval = 10; // hundredths of a second: 100 ms
constexpr int kLongScopeInterval = 100; // 1000 ms
constexpr QColor kWarningColor{255, 0, 0};

QFont pixelFont(const QStringList &families, int pixels, bool bold)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// "MS Sans Serif" where it exists; Liberation Sans has Arial's metrics.
QFont sansFont(int pixels, bool bold = false)
{
    return pixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")},
                     pixels, bold);
}

QFont arialFont(int pixels, bool bold)
{
    return pixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, pixels, bold);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

template <typename W> W *place(W *widget, const char *name, QPoint at, QSize size = {})
{
    widget->setObjectName(QLatin1String(name));
    widget->move(at);
    if (size.isValid())
        widget->setFixedSize(size);
    else
        widget->adjustSize();
    return widget;
}

void describe(QWidget *widget, const QString &name, const QString &description = {})
{
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

} // namespace

Tconfig::Tconfig(Monitor &monitor, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_inventory(monitor.inventory()),
      m_stream(monitor.stream()), m_silence(monitor.silence()), m_events(monitor.events())
{
    comport = &m_stream.link();
    m_notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    notifyEvents(m_events, *m_notifier);
    m_recording = new RecordingControl(monitor.recorder(), *this);
    buildLayout();
    wireEvents();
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
    showStatus(statusLine(LinkState{}));
    place(statuslabel, "statuslabel", {112, 83}, {233, 13});

    baudratechange = place(new QComboBox(GroupBox1), "baudratechange", {8, 80}, {97, 21});
    for (const std::uint32_t rate : kBaudRates)
        baudratechange->addItem(QString::number(rate));
    baudratechange->setCurrentIndex(-1);
    portchange = place(new QComboBox(GroupBox1), "portchange", {8, 40}, {337, 21});
    m_sources = new SourceList(portchange);
    m_sources->setStationText([this](const QString &station) {
        return m_remote ? stationEntry(station, m_remote->state()) : station;
    });
    portchange->setModel(m_sources);
    QStringList classicPorts;
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        classicPorts << QString::number(n);
    m_sources->setLocalPorts(classicPorts);
    portchange->setCurrentIndex(-1);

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
        classic->setParent(this);
        GroupBox1->setStyle(classic);
        GroupBox3->setStyle(classic);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{GroupBox1, GroupBox3, scope, scope2})
        w->setFocusPolicy(Qt::NoFocus);
    setTabOrder(baudratechange, portchange);
    setTabOrder(portchange, Button1);

    describe(Label1, title);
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
    connect(&m_stream, &ReadingStream::telegramsReceived, this,
            [this](const std::vector<Reading> &telegrams) {
                comportReceiveData(&m_stream, telegrams);
            });
    connect(&m_stream, &ReadingStream::linkChanged, this, &Tconfig::linkStateChanged);
    connect(&m_silence, &SilenceWatch::silentSecondsChanged, this, &Tconfig::RefreshStatusLine);
    connect(&m_events, &EventWatch::eventStarted, this, &Tconfig::RefreshStatusLine);
    connect(&m_events, &EventWatch::eventEnded, this, &Tconfig::RefreshStatusLine);
    connect(&m_monitor.hostClock(), &HostClockWatch::changed, this, &Tconfig::RefreshStatusLine);
    connect(portchange, &QComboBox::activated, this,
            guarded([this] { portchangeSelect(portchange); }));
    connect(baudratechange, &QComboBox::activated, this,
            guarded([this] { baudratechangeSelect(baudratechange); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(Button1); }));
    followRemote();
    connect(&m_monitor, &Monitor::remoteChanged, this, guarded([this] {
                followRemote();
                listStations();
                chooseWantedStation();
                RefreshStatusLine();
            }));
}

void Tconfig::followRemote()
{
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = m_monitor.remote();
    if (!m_remote)
        return;
    connect(m_remote, &RemoteSource::stationsChanged, this, guarded([this] {
                listStations();
                chooseWantedStation();
            }));
    connect(m_remote, &RemoteSource::stateChanged, this, &Tconfig::RefreshStatusLine);
}

void Tconfig::FormCreate(QObject *)
{
    if (!DiscoverCOMPorts())
        return;
    ActivateCOMPort(kStartPortNumber);
    portchange->setVisible(portchange->count() > 0);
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
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize outer = frameGeometry().size();
        const QRect area = screen->geometry();
        move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
             area.y() + std::max(0, (area.height() - outer.height()) / 2));
    }
    baudratechange->setFocus(Qt::OtherFocusReason);
    FormShow(this);
}

void Tconfig::comportReceiveData(QObject *, const std::vector<Reading> &telegrams)
{
    if (telegrams.empty())
        return;
    const std::uint16_t count = telegrams.back().count;
    frequency = frequencyFromCount(count);
    if (count > 0)
        freqlbl->setText(localReadoutText(frequency));
    const qint32 position = chartPosition(frequency);
    scope->setPosition(position);
    scope2->setPosition(position);
    const double hz = frequencyHz(count);
    scope->setValue(hz);
    scope2->setValue(hz);
}

bool Tconfig::DiscoverCOMPorts()
{
    const auto ports = m_inventory.scan();
    noteScan(ports.has_value());
    if (!ports)
        return false;
    QStringList entries;
    for (const PortInfo &port : *ports)
        entries << QString::fromStdString(inventoryEntry(port));
    portchange->setUpdatesEnabled(false);
    m_sources->setLocalPorts(entries);
    listStations();
    portchange->setCurrentIndex(-1); // a list that fills up selects its first row by itself
    portchange->setUpdatesEnabled(true);
    return true;
}

void Tconfig::Button1Click(QObject *)
{
    showLocalPort();
    m_stream.close();
    // Afresh, so an adapter plugged in since start-up has a number to be probed under.
    noteScan(m_inventory.scan().has_value());
    QStringList probed;
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        if (m_inventory.probe(n))
            probed << QString::fromStdString(probeEntry(n));
    m_sources->setLocalPorts(probed);
    listStations();
    portchange->setCurrentIndex(-1);
    portchange->setVisible(portchange->count() > 0);
    RefreshStatusLine();
}

void Tconfig::ActivateCOMPort(int portNumber)
{
    portchange->setCurrentIndex(0);
    for (const QString &entry : m_sources->localPorts()) {
        if (portNumberOfEntry(entry.toStdString()) == portNumber) {
            portchange->setCurrentIndex(m_sources->rowOf(SourceList::Kind::LocalPort, entry));
            return;
        }
    }
}

void Tconfig::portchangeSelect(QObject *)
{
    const int row = portchange->currentIndex();
    if (m_sources->kind(row) == SourceList::Kind::Station) {
        showStation(m_sources->key(row));
        return;
    }
    showLocalPort();
    if (m_sources->kind(row) == SourceList::Kind::LocalPort) {
        // Read first: a bad entry changes nothing.
        portnr = portNumberOfEntry(m_sources->key(row).toStdString());
        m_stream.reopen(portnr, comport->baudRateValue());
    }
    RefreshStatusLine();
}

void Tconfig::baudratechangeSelect(QObject *)
{
    baudrate = StrToInt(baudratechange->currentText().toStdString());
    m_stream.reopen(comport->port(), static_cast<quint32>(baudrate));
    RefreshStatusLine();
}

void Tconfig::RefreshStatusLine()
{
    const StatusText source =
        shownStation().isEmpty()
            ? linkStatusText(m_stream.status().state, m_silence.silentSeconds())
            : remoteStatusText(m_remote->state(), m_silence.silentSeconds());
    showStatus(coloured(composeStatus(
        {source, shownStation().isEmpty() ? m_inventoryHint : QString(),
         m_publishing ? std::optional(m_publishing->state()) : std::nullopt, &m_events.running(),
         &m_events.levels(), shownStation().isEmpty() && m_stream.status().state.open,
         m_stream.meterClockPpm(), m_monitor.hostClock().state()})));
}

void Tconfig::listStations()
{
    const QStringList stations = m_remote ? m_remote->stations() : QStringList();
    if (stations == m_sources->stations())
        return;
    portchange->setUpdatesEnabled(false);
    // Only the rows that differ change, and the list's current row follows its source.
    m_sources->setStations(stations);
    if (const QString chosen = shownStation(); !chosen.isEmpty())
        portchange->setCurrentIndex(m_sources->rowOf(SourceList::Kind::Station, chosen));
    else if (m_sources->kind(portchange->currentIndex()) == SourceList::Kind::Station)
        portchange->setCurrentIndex(-1); // a list that fills up selects its first row by itself
    portchange->setUpdatesEnabled(true);
    portchange->setVisible(portchange->count() > 0);
}

void Tconfig::showStationWhenListed(const QString &station)
{
    m_wantedStation = station;
    chooseWantedStation();
}

void Tconfig::chooseWantedStation()
{
    if (m_wantedStation.isEmpty())
        return;
    const int row = m_sources->rowOf(SourceList::Kind::Station, m_wantedStation);
    if (row < 0)
        return;
    m_wantedStation.clear();
    portchange->setCurrentIndex(row);
    portchangeSelect(this);
}

QString Tconfig::shownStation() const
{
    return m_remote ? m_remote->state().station : QString();
}

void Tconfig::showPublishing(const Publishing *publishing)
{
    if (m_publishing)
        disconnect(m_publishing, nullptr, this, nullptr);
    m_publishing = publishing;
    if (m_publishing)
        connect(m_publishing, &Publishing::stateChanged, this, &Tconfig::RefreshStatusLine);
    RefreshStatusLine();
}

void Tconfig::showStation(const QString &station)
{
    m_stream.close();
    m_remote->choose(station);
    baudratechange->setEnabled(false);
    baudratechange->setToolTip(QStringLiteral("Die Station %1 liest ihr Messgerät selbst; die "
                                              "Baudrate wird dort eingestellt.")
                                   .arg(station));
    RefreshStatusLine();
}

void Tconfig::showLocalPort()
{
    if (shownStation().isEmpty())
        return;
    m_remote->choose(QString());
    baudratechange->setEnabled(true);
    baudratechange->setToolTip(QString());
}

void Tconfig::showStatus(const StatusLine &status)
{
    statuslabel->setText(status.text);
    setTextColor(statuslabel, status.color);
    statuslabel->setToolTip(status.hint);
    statuslabel->setAccessibleDescription(status.hint);
}

void Tconfig::linkStateChanged(const LinkStatus &)
{
    RefreshStatusLine();
}

// The list keeps its rows when the system's cannot be read; the tooltip says why.
void Tconfig::noteScan(bool listed)
{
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
    QWidget *target = childAt(event->pos());
    QMenu menu;
    fillContextMenu(menu, target ? target : this);
    if (menu.isEmpty())
        return;
    menu.exec(event->globalPos());
}

void Tconfig::fillContextMenu(QMenu &menu, QWidget *target)
{
    // The lists and the button have their own use of the mouse.
    for (QWidget *w = target; w && w != this; w = w->parentWidget())
        if (w == portchange || w == baudratechange || w == Button1)
            return;

    if (isRecording())
        menu.addAction(QStringLiteral("Aufzeichnung beenden"), this, &Tconfig::stopRecording);
    else
        menu.addAction(QStringLiteral("Aufzeichnung starten…"), this,
                       [this] { m_recording->askToStart(); });
    menu.addAction(QStringLiteral("Verlauf…"), this, [this] { showHistory(); });
    menu.addAction(QStringLiteral("Aufzeichnung öffnen…"), this,
                   [this] { askToOpenRecording(false); });
    menu.addAction(QStringLiteral("Aufzeichnungsordner öffnen…"), this,
                   [this] { askToOpenRecording(true); });

    if (target == freqlbl) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Messwert kopieren"), this, &Tconfig::copyReading);
    } else if (auto *chart = qobject_cast<SimScope *>(target)) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Bild speichern…"), this,
                       [this, chart] { saveChartPicture(*chart); });
        menu.addAction(QStringLiteral("Verlauf speichern…"), this,
                       [this, chart] { saveChartHistory(*chart); });
    }
}

void Tconfig::saveChartPicture(const SimScope &chart)
{
    saveWithDialog(this, QStringLiteral("Bild speichern"),
                   chartExportName(chart, QStringLiteral("png")),
                   QStringLiteral("PNG-Bilder (*.png)"),
                   [&chart](const QString &path) { return ::saveChartPicture(chart, path); });
}

void Tconfig::saveChartHistory(const SimScope &chart)
{
    saveWithDialog(this, QStringLiteral("Verlauf speichern"),
                   chartExportName(chart, QStringLiteral("csv")),
                   QStringLiteral("CSV-Dateien (*.csv)"),
                   [&chart](const QString &path) { return ::saveChartHistory(chart, path); });
}

QString Tconfig::chartExportName(const SimScope &chart, const QString &extension) const
{
    const QString which = &chart == scope ? QStringLiteral("kurz") : QStringLiteral("lang");
    return suggestedFileName(
        QStringLiteral("%1-%2").arg(QString::fromLatin1(kRecordingFileStem), which),
        QDateTime::currentDateTime(), extension);
}

void Tconfig::copyReading()
{
    QGuiApplication::clipboard()->setText(freqlbl->text());
}

HistoryWindow &Tconfig::showHistory()
{
    if (!m_history) {
        m_history = new HistoryWindow(this);
        m_history->showLive(m_monitor.history());
        connect(&m_monitor, &Monitor::historyRebuilt, m_history, [this] {
            m_history->historyChanged();
            if (m_monitor.lastRebuild())
                m_history->setNote(loadReportText(*m_monitor.lastRebuild(), QLocale()));
        });
        // The run's ended events and those lasting now, marked as they come.
        const auto showEvents = [this] {
            std::vector<AlarmEvent> events = m_events.events();
            events.insert(events.end(), m_events.running().begin(), m_events.running().end());
            m_history->setEvents(std::move(events));
        };
        showEvents();
        connect(&m_events, &EventWatch::eventStarted, m_history, showEvents);
        connect(&m_events, &EventWatch::eventEnded, m_history, showEvents);
    }
    if (m_monitor.rebuildingHistory())
        m_history->setNote(QStringLiteral("Lese die Aufzeichnungen der letzten Tage …"));
    else if (m_monitor.lastRebuild())
        m_history->setNote(loadReportText(*m_monitor.lastRebuild(), QLocale()));
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
    return *m_history;
}

HistoryWindow &Tconfig::openRecording(const QString &path)
{
    auto *window = new HistoryWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openRecording(path);
    window->show();
    return *window;
}

void Tconfig::askToOpenRecording(bool folder)
{
    const QString caption =
        folder ? QStringLiteral("Aufzeichnungsordner öffnen") : QStringLiteral("Aufzeichnung öffnen");
    const QString path =
        folder ? FileDialog::folderName(this, caption)
               : FileDialog::openFileName(this, caption, QStringLiteral("CSV-Dateien (*.csv)"));
    if (!path.isEmpty())
        openRecording(path);
}
