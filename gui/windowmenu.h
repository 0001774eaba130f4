#pragma once

#include <vector>

class HistoryWindows;
class ReadoutLabel;
class QMenu;
class QWidget;
class RecordingControl;
class SimScope;

// What the main window's context menu offers, by where the right-click was: recording, the
// history, the comparison of stations (disabled, saying why, without a feed) and recordings
// everywhere; copying the reading on the readout; a chart's exports on
// a chart; nothing on the controls with a use of the mouse of their own.
struct WindowMenuParts
{
    QWidget &window;
    RecordingControl &recording;
    HistoryWindows &histories;
    const ReadoutLabel &readout;
    const SimScope &shortChart; // "kurz" in the export's name; the other is "lang"
    std::vector<const QWidget *> ownMouse;
};

void fillWindowMenu(QMenu &menu, QWidget *target, const WindowMenuParts &parts);
