#pragma once

#include "summary.h"

#include <functional>

class QWidget;
class SimScope;

// What a chart sample, a paint and a change cost, by direct calls with the charts' timers
// stopped; the max includes any preemption by other processes on the machine.

// Times sample() in microseconds, with positions as the readout gives them: a walk around the
// middle with now and then a jump, some beyond the edges. The figure includes what the sample
// does to bring the chart on screen.
Summary measureSamples(SimScope &scope);

// Times rendering the widget into an image, in milliseconds.
Summary measurePaints(QWidget &widget);

// Times a change that brings itself on screen, in milliseconds; change(i) makes the i-th one.
Summary measureChanges(const std::function<void(int)> &change);
