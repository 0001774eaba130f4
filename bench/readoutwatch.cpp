/*
 * Times readout latency for the bench: the constructor maps the readout text of each count in the
 * device's cycle to its index, then hooks the link's receive signal and the label's paint events.
 * Both paths compare the label's text with the last text they saw. Only on a change that is found
 * in the map, and only while recording, do they store the milliseconds since the device wrote that
 * index.
 */
#include "bench/readoutwatch.h"

#include "bench/devicechild.h"
#include "core/localreadout.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "measurement/frequency.h"
#include "serial/commportdriver.h"

#include <QEvent>

namespace {

constexpr double kNsPerMs = 1e6;

} // namespace

ReadoutWatch::ReadoutWatch(Tconfig &window, const DeviceChild &device)
    : m_label(*window.freqlbl), m_device(device)
{
    // The texts are built the way the window builds them, so a lookup by the label's text gives
    // back the cycle index; if two counts had the same text, the later index would be kept.
    for (int i = 0; i < DeviceChild::kCycle; ++i)
        m_indexOfText.insert(localReadoutText(frequencyFromCount(DeviceChild::countOf(i))), i);
    connect(window.comport, &CommPortDriver::receiveData, this, [this] { afterReceive(); });
    m_label.installEventFilter(this);
}

bool ReadoutWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    const QString text = m_label.text();
    if (text == m_lastPaintedText)
        return false;
    m_lastPaintedText = text;
    const auto found = m_indexOfText.constFind(text);
    // A new text is remembered even when it is unknown or recording is off, so a later repaint of
    // the same text is not stamped.
    if (m_recording && found != m_indexOfText.cend())
        toPaintMs.push_back(msSinceWritten(*found));
    return false;
}

void ReadoutWatch::afterReceive()
{
    const QString text = m_label.text();
    if (text == m_lastText)
        return;
    m_lastText = text;
    const auto found = m_indexOfText.constFind(text);
    if (found == m_indexOfText.cend()) {
        // This is counted whether or not recording is on, unlike readings.
        ++unknownTexts;
        return;
    }
    if (m_recording) {
        ++readings;
        toTextMs.push_back(msSinceWritten(*found));
    }
}

double ReadoutWatch::msSinceWritten(int index) const
{
    return static_cast<double>(monotonicNs() - m_device.writtenAtNs(index)) / kNsPerMs;
}
