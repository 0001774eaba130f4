#pragma once

#include "bench/summary.h"

#include <functional>

class QWidget;
class SimScope;

// What a chart sample, a paint and a change cost, by direct calls with the charts' timers
// stopped; the max includes any preemption by other processes on the machine.

// Times sample() and the pass of the event loop after it, which brings it on screen, in
// microseconds, with positions as the readout gives them: a walk around the middle with now
// and then a jump, some beyond the edges.
Summary measureSamples(SimScope &scope);

// Times rendering the widget into an image, in milliseconds.
Summary measurePaints(QWidget &widget);

// Times a change and the pass of the event loop that brings it on screen, in milliseconds;
// change(i) makes the i-th one.
Summary measureChanges(const std::function<void(int)> &change);
