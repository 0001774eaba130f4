#pragma once

#include <QString>

class QMenu;
class QWidget;
class SimScope;

// What a chart's context menu offers: its picture as PNG and its samples as CSV, each asked for
// by a file dialog over `window` and saved under a name of the recording's stem, `which` chart
// ("kurz", "lang") and the time; a failure is shown over the window with its reason.
void addChartExports(QMenu &menu, QWidget *window, const SimScope &chart, const QString &which);
