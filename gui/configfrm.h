#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

#include "core/localreadout.h"
#include "measurement/reading.h"

class CommPortDriver;
class ComparisonWindow;
class EventWatch;
class HistoryWindow;
class HistoryWindows;
class Monitor;
class PortInventory;
class Publishing;
class QContextMenuEvent;
class QMenu;
class ReadingStream;
class RecordingControl;
class SilenceWatch;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class ReadoutLabel;
class SimScope;
class SourceChoice;
class StationFeed;
struct GridEvent;

// The main window, one view of the monitor's stream of readings: the readout, the two strip
// charts, the port and baud-rate lists, the rescan button and the status line. It holds the
// layout, the wiring and the display; its handlers are thin and call the logic below it: the
// stream and the link (acquisition/, serial/), the status texts (core/statustext), the source
// choice, the context menu and the history windows (gui/). The creation handler runs at the end
// of the constructor, before the window is shown.
class Tconfig : public QWidget
{
    Q_OBJECT

public:
    explicit Tconfig(Monitor &monitor, QWidget *parent = nullptr);
    ~Tconfig() override;

    CommPortDriver *comport = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *statuslabel = nullptr;
    QComboBox *baudratechange = nullptr;
    QComboBox *portchange = nullptr;
    QLabel *Label1 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    ReadoutLabel *freqlbl = nullptr;
    QPushButton *Button1 = nullptr;
    SimScope *scope = nullptr;
    SimScope *scope2 = nullptr;

    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    // Where the telegrams of a poll reach the display.
    void comportReceiveData(QObject *Sender, const std::vector<Reading> &telegrams);
    void portchangeSelect(QObject *Sender);
    void baudratechangeSelect(QObject *Sender);
    void Button1Click(QObject *Sender);
    bool DiscoverCOMPorts();
    void ActivateCOMPort(int portNumber);
    void RefreshStatusLine();

    int portNumber() const { return portnr; }
    int baudRate() const { return baudrate; }
    float lastValue() const { return frequency; }

    // Beyond the layout, through context menus, the title bar and the command line: recording
    // every telegram, saving a chart, copying the reading.

    // Records into a file or a folder (a file per UTC day), stopping a recording that runs; the
    // error box says why it cannot.
    bool startRecording(const QString &path);
    void stopRecording();
    bool isRecording() const;

    // The history window of the monitor's history ("Verlauf…"), made at the first call.
    HistoryWindow &showHistory();
    // A recorded file or folder in a history window of its own ("Aufzeichnung öffnen…").
    HistoryWindow &openRecording(const QString &path);
    // The stations "Vergleich…" sets side by side; without one the entry is disabled. The feed
    // stays the caller's.
    void setStationFeed(StationFeed *feed);
    // The comparison window, made at the first call; nothing without a feed.
    ComparisonWindow *showComparison();
    // A grid event among the feed's stations, for the comparison window now or when it opens.
    void showGridEvent(const GridEvent &event);

    // The context menu for a right-click on the widget: the window's free area, the readout or
    // a chart; nothing for the lists and the button.
    void fillContextMenu(QMenu &menu, QWidget *target);

    // Stations on a broker (the monitor's remote source) follow the local ports in the list;
    // choosing one shows its readings. Shows this one as soon as it is listed.
    void showStationWhenListed(const QString &station);
    // The station whose readings are shown; empty while a local port is chosen.
    QString shownStation() const;
    // Where the open port's readings are published; the status line's tooltip says how that
    // goes. The publishing stays the caller's.
    void showPublishing(const Publishing *publishing);

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildLayout();
    void wireEvents();
    void noteScan(bool listed);

    int portnr = 0;
    int baudrate = 0;
    float frequency = 0.0f;

    Monitor &m_monitor;
    PortInventory &m_inventory;
    ReadingStream &m_stream;
    SilenceWatch &m_silence;
    const Publishing *m_publishing = nullptr;
    SourceChoice *m_choice = nullptr; // what the port list shows and which is chosen
    QString m_inventoryHint; // why the latest scan of the ports found nothing
    EventWatch &m_events;
    RecordingControl *m_recording = nullptr;
    HistoryWindows *m_histories = nullptr;
    bool m_shown = false;
    ReadoutTexts m_readoutTexts; // the readout's text of each count lately shown
};
