#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "telegramdecoder.h"

class CommPortDriver;
class PortInventory;
class QContextMenuEvent;
class QMenu;
class Recorder;
class SilenceWatch;
struct RecordingError;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class ReadoutLabel;
class SimScope;
struct StatusLine;

// The main window: the readout, the two strip charts, the port and baud-rate lists, the rescan
// button and the status line. Its handlers are thin and call the logic in measurement/ and
// serial/. The creation handler runs at the end of the constructor, before the window is shown.
class Tconfig : public QWidget
{
    Q_OBJECT

public:
    explicit Tconfig(PortInventory &inventory, QWidget *parent = nullptr);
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
    void comportReceiveData(QObject *Sender, const void *DataPtr, quint32 DataSize);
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

    // Records into a file or a folder (a file per UTC day); the error box says why it cannot.
    bool startRecording(const QString &path);
    void stopRecording();
    bool isRecording() const;

    // Asks where to save: caption, suggested path and filter in, the chosen path or nothing
    // out. The default is the save dialog; tests answer it themselves.
    using SaveFileChooser = std::function<QString(
        const QString &caption, const QString &suggestedPath, const QString &filter)>;
    void setSaveFileChooser(SaveFileChooser chooser);
    // The context menu for a right-click on the widget: the window's free area, the readout or
    // a chart; nothing for the lists and the button.
    void fillContextMenu(QMenu &menu, QWidget *target);

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildLayout();
    void wireEvents();
    void showStatus(const StatusLine &status);
    void linkStateChanged();
    void recordingFailed(const RecordingError &error);
    void askToStartRecording();
    void saveChartPicture(const SimScope &chart);
    void saveChartHistory(const SimScope &chart);
    QString chartExportName(const SimScope &chart, const QString &extension) const;
    void copyReading();
    QString chooseSaveFile(const QString &caption, const QString &suggestedName,
                           const QString &filter);

    int portnr = 0;
    int baudrate = 0;
    float frequency = 0.0f;

    PortInventory &m_inventory;
    TelegramDecoder m_decoder;
    // Every telegram of the latest receive chunk, while recording.
    std::vector<std::uint16_t> m_counts;
    Recorder *m_recorder = nullptr;
    SilenceWatch *m_silence = nullptr;
    SaveFileChooser m_chooseSaveFile;
    bool m_shown = false;
};
