#pragma once

#include <QWidget>

#include "telegramdecoder.h"

class CommPortDriver;
class PortInventory;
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void wireEvents();
    void showStatus(const StatusLine &status);

    int portnr = 0;
    int baudrate = 0;
    float frequency = 0.0f;

    PortInventory &m_inventory;
    TelegramDecoder m_decoder;
    bool m_shown = false;
};
