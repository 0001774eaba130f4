#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class HistoryWindow;
class Monitor;
class QWidget;

// The history windows a main window opens: the one of the monitor's own history ("Verlauf…"),
// made at the first call and kept, with the rebuild's report and the events as they come; and
// one per recording opened ("Aufzeichnung öffnen…"), closed with it.
class HistoryWindows : public QObject
{
public:
    HistoryWindows(Monitor &monitor, QWidget &owner);

    HistoryWindow &showLive();
    HistoryWindow &open(const QString &path);
    // Asks for a recorded file (or a folder of day files) and opens it.
    void askToOpen(bool folder);

private:
    Monitor &m_monitor;
    QWidget &m_owner;
    QPointer<HistoryWindow> m_live;
};
