#pragma once

#include <QColor>
#include <QString>

enum class OpenError;

// What the status line shows for the state of the link.
struct StatusLine
{
    QString text;
    QColor color;
    QString hint; // tooltip: why the port is not open, empty when it is
};

struct LinkState
{
    bool open = false;
    int portNumber = 0;
    int baudRate = 0;
    OpenError openError{};
    bool waitingForPort = false; // the open port vanished and its return is awaited
};

inline const QColor kConnectedColor{0, 128, 0};
inline const QColor kDisconnectedColor{255, 0, 0};

StatusLine statusLine(const LinkState &state);
// Why a port did not open, in words for the user.
QString openErrorHint(OpenError error);
