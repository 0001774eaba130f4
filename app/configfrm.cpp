/*
 * Builds the main window by hand at fixed pixel positions, links the serial driver to a decoder,
 * the readout and both charts, and opens a start port and rate. The constructor runs buildLayout,
 * then wireEvents, then FormCreate, so the driver and every widget exist before any signal or
 * selection fires. An exception from FormCreate goes to reportUnhandledError instead of leaving
 * the constructor. Received bytes pass from comportReceiveData through m_decoder to the frequency
 * label and both scopes. The driver's state changes and every user selection end in
 * RefreshStatusLine, which sets the status label's text, colour and hint.
 */
#include "configfrm.h"

#include "application.h"
#include "chartposition.h"
#include "commportdriver.h"
#include "connectiondefaults.h"
#include "frequency.h"
#include "localreadout.h"
#include "portentry.h"
#include "portinventory.h"
#include "portnumber.h"
#include "readoutlabel.h"
#include "simscope.h"
#include "statusline.h"
#include "strtoint.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {

// The window is fixed at this size and every widget below is placed absolutely inside it.
constexpr QSize kClientSize{802, 442};
constexpr int kWindowFontPixels = 11;
constexpr int kTitleFontPixels = 13;
constexpr int kTitleHeight = 16;
constexpr int kReadoutFontPixels = 64;
constexpr int kShortScopeInterval = 10; // hundredths of a second: 100 ms
constexpr int kLongScopeInterval = 100; // 1000 ms
constexpr QColor kWarningColor{255, 0, 0};

// The families are tried in order; the size is set in pixels, so the font matches the fixed pixel
// layout.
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

// Sets the object name and the position, then either fixes the given size or sizes the widget to
// its content. It returns the same pointer so that creating and placing fit in one expression.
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

// An empty description leaves any existing accessible description untouched.
void describe(QWidget *widget, const QString &name, const QString &description = {})
{
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

} // namespace

Tconfig::Tconfig(PortInventory &inventory, QWidget *parent)
    : QWidget(parent), m_inventory(inventory)
{
    buildLayout();
    wireEvents();
    // An exception during startup is reported, and the window still exists, only without an opened
    // port.
    try {
        FormCreate(this);
    } catch (const std::exception &error) {
        reportUnhandledError(error);
    }
}

Tconfig::~Tconfig() = default;

void Tconfig::buildLayout()
{
    setObjectName(QStringLiteral("config"));
    setWindowTitle(QStringLiteral("Tavelkorn"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavelkorn.png")));
    setFont(sansFont(kWindowFontPixels));
    setFixedSize(kClientSize);

    comport = new CommPortDriver(this);
    comport->setObjectName(QStringLiteral("comport"));
    // Each port number is resolved through the inventory when it is opened; the lambda holds this,
    // so the inventory must outlive the window.
    comport->setPortPathResolver([this](int n) { return m_inventory.devicePath(n); });

    Label1 = new QLabel(QStringLiteral("Tavelkorn"), this);
    Label1->setFont(sansFont(kTitleFontPixels, true));
    place(Label1, "Label1", {8, 8});
    // Fixed after adjustSize, so only the height is forced and the width still follows the text.
    Label1->setFixedHeight(kTitleHeight);

    scope = place(new SimScope(this), "scope", {368, 40}, {425, 209});
    // The units are hundredths of a second, so the upper chart steps every 100 ms and the lower
    // one every second.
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
    statuslabel = new QLabel(QStringLiteral("Nicht verbunden..."), GroupBox1);
    statuslabel->setFont(sansFont(kWindowFontPixels, true));
    setTextColor(statuslabel, kDisconnectedColor);
    place(statuslabel, "statuslabel", {112, 83}, {233, 13});

    baudratechange = place(new QComboBox(GroupBox1), "baudratechange", {8, 80}, {97, 21});
    for (const std::uint32_t rate : kBaudRates)
        baudratechange->addItem(QString::number(rate));
    // No rate is selected until FormCreate selects the start rate.
    baudratechange->setCurrentIndex(-1);
    portchange = place(new QComboBox(GroupBox1), "portchange", {8, 40}, {337, 21});
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        portchange->addItem(QString::number(n));
    // These classic port numbers remain in the list only if FormCreate's scan fails; a successful
    // scan replaces them.
    portchange->setCurrentIndex(-1);

    Button1 = place(new QPushButton(QStringLiteral("COM-Ports neu suchen"), GroupBox1), "Button1",
                    {208, 11}, {137, 25});
    Button1->setToolTip(QStringLiteral(
        "Falls oben nicht alle verfügbaren COM-Ports angezeigt werden, können hier auf eine "
        "alternative Weise die COM-Ports erkannt werden."));

    GroupBox3 = place(new QGroupBox(QStringLiteral(" Netzfrequenz "), this), "GroupBox3", {8, 152},
                      {353, 97});
    freqlbl = new ReadoutLabel(QStringLiteral("0,000 Hz"), GroupBox3);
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
    // Keyboard order: baud rate, then port, then the rescan button; the boxes and charts were
    // taken out of focus above.
    setTabOrder(baudratechange, portchange);
    setTabOrder(portchange, Button1);

    describe(Label1, QStringLiteral("Tavelkorn"));
    describe(scope, QStringLiteral("Netzfrequenz, kurzer Zeitraum"),
             QStringLiteral("Verlauf der letzten 21 Sekunden, 50 Hz ± 1/15 Hz"));
    describe(scope2, QStringLiteral("Netzfrequenz, langer Zeitraum"),
             QStringLiteral("Verlauf der letzten 6,5 Minuten, 50 Hz ± 1/15 Hz"));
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
    connect(comport, &CommPortDriver::receiveData, this, &Tconfig::comportReceiveData);
    // A fresh opening discards any partial telegram, so bytes from before it are never joined with
    // new ones.
    connect(comport, &CommPortDriver::opened, this, [this] { m_decoder.reset(); });
    connect(comport, &CommPortDriver::stateChanged, this, &Tconfig::RefreshStatusLine);
    connect(portchange, &QComboBox::activated, this,
            guarded([this] { portchangeSelect(portchange); }));
    connect(baudratechange, &QComboBox::activated, this,
            guarded([this] { baudratechangeSelect(baudratechange); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(Button1); }));
}

void Tconfig::FormCreate(QObject *)
{
    // A failed scan leaves nothing opened and the list with its classic numbers.
    if (!DiscoverCOMPorts())
        return;
    // The row is chosen first; portchangeSelect then opens it at the driver's current rate, and
    // the rate selection reopens it at the start rate.
    ActivateCOMPort(kStartPortNumber);
    // An empty list is hidden, which uncovers Label4's warning beneath it.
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
    // Centred only on the first show: for a frame of 820×480 on a 1920×1080 screen, x = 550 and y
    // = 300. std::max keeps the top-left corner on screen when the frame is larger than the
    // screen.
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

void Tconfig::comportReceiveData(QObject *, const void *DataPtr, quint32 DataSize)
{
    // An empty result means this chunk completed no telegram, and nothing changes.
    const auto count = m_decoder.feed(static_cast<const std::uint8_t *>(DataPtr), DataSize);
    if (!count)
        return;
    frequency = frequencyFromCount(*count);
    // A zero count still moves both charts, but the label keeps its last text.
    if (*count > 0)
        freqlbl->setText(localReadoutText(frequency));
    const qint32 position = chartPosition(frequency);
    scope->setPosition(position);
    scope2->setPosition(position);
}

bool Tconfig::DiscoverCOMPorts()
{
    const auto ports = m_inventory.scan();
    // A failed scan returns false and leaves the list untouched.
    if (!ports)
        return false;
    QStringList entries;
    for (const PortInfo &port : *ports)
        entries << QString::fromStdString(inventoryEntry(port));
    // Painting is suspended while the list is cleared and refilled in one step.
    portchange->setUpdatesEnabled(false);
    portchange->clear();
    portchange->addItems(entries);
    portchange->setCurrentIndex(-1); // a list that fills up selects its first row by itself
    portchange->setUpdatesEnabled(true);
    return true;
}

void Tconfig::Button1Click(QObject *)
{
    // The link is closed before probing, and the rebuilt list has no selection, so the user must
    // pick a port before anything reopens.
    comport->Close();
    portchange->clear();
    for (int n = kFirstClassicPort; n <= kLastClassicPort; ++n)
        if (m_inventory.probe(n))
            portchange->addItem(QString::fromStdString(probeEntry(n)));
    portchange->setCurrentIndex(-1);
    portchange->setVisible(portchange->count() > 0);
    // Refreshed because the close changed the link's state.
    RefreshStatusLine();
}

void Tconfig::ActivateCOMPort(int portNumber)
{
    // Falls back to the first row when no row carries this number; an empty list keeps no
    // selection.
    portchange->setCurrentIndex(0);
    for (int i = 0; i < portchange->count(); ++i) {
        if (portNumberOfEntry(portchange->itemText(i).toStdString()) == portNumber) {
            portchange->setCurrentIndex(i);
            return;
        }
    }
}

void Tconfig::portchangeSelect(QObject *)
{
    // Acts only when a row is selected, and it keeps the rate the driver already has.
    if (portchange->count() > 0 && portchange->currentIndex() >= 0) {
        // Read first: a bad entry changes nothing.
        portnr = portNumberOfEntry(portchange->currentText().toStdString());
        comport->reopen(portnr, comport->baudRateValue());
    }
    RefreshStatusLine();
}

void Tconfig::baudratechangeSelect(QObject *)
{
    baudrate = StrToInt(baudratechange->currentText().toStdString());
    // Reopens the port the driver has now at the newly chosen rate.
    comport->reopen(comport->port(), static_cast<quint32>(baudrate));
    RefreshStatusLine();
}

void Tconfig::RefreshStatusLine()
{
    showStatus(statusLine(comport->state()));
}

void Tconfig::showStatus(const StatusLine &status)
{
    // The same hint serves as the tooltip and as the accessible description.
    statuslabel->setText(status.text);
    setTextColor(statuslabel, status.color);
    statuslabel->setToolTip(status.hint);
    statuslabel->setAccessibleDescription(status.hint);
}
