#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class DeviceChild;
class ReadoutLabel;
class Tconfig;

// Latency from the device's write to the readout. Each telegram's count says which one it is
// (a cycle of DeviceChild::kCycle counts); the child logs when it wrote each. A slot connected
// to the link's receiveData after the window's own handler sees the readout text right after
// the window set it; an event filter on the readout stamps each paint that shows a new text,
// whenever it comes. Both cost a string compare and a lookup per receive chunk and nothing
// else, so they do not shift the CPU figures. Only telegrams that reach the readout count: of
// the two or three that arrive within one polling period the window shows the last, so the
// figure is the age of the newest reading when it appears.
class ReadoutWatch : public QObject
{
public:
    ReadoutWatch(Tconfig &window, const DeviceChild &device);

    void setRecording(bool on) { m_recording = on; }

    std::vector<double> toTextMs;
    std::vector<double> toPaintMs;
    std::uint64_t readings = 0;
    std::uint64_t unknownTexts = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void afterReceive();
    double msSinceWritten(int index) const;

    ReadoutLabel &m_label;
    const DeviceChild &m_device;
    QHash<QString, int> m_indexOfText;
    QString m_lastText;
    QString m_lastPaintedText;
    bool m_recording = false;
};
