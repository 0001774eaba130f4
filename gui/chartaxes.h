#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

#include "gui/historygeometry.h"

class QFontMetrics;
class QPainter;
class QRect;

// What the history's charts share in drawing: the plot's colours, its frame and grid with the
// local-time axis below and the value axis on the left, and a stretch of time marked across it.

inline constexpr QColor kChartBackground{255, 255, 255};
inline constexpr QColor kChartGridColor{225, 225, 225};
inline constexpr QColor kChartAxisTextColor{60, 60, 60};
inline constexpr QColor kChartMajorGridColor{170, 170, 170};
inline constexpr QColor kChartEventColor{255, 200, 200};

void drawTimeAxis(QPainter &painter, const QRect &plot, const TimeRange &range,
                  const QFontMetrics &metrics);
// Each label followed by the suffix (" mHz"), when there is one.
void drawValueAxis(QPainter &painter, const QRect &plot, const ValueRange &values,
                   const QFontMetrics &metrics, const QString &suffix = {});
// [startMs, endMs) filled across the plot's height, at least a pixel wide so a short one is
// seen at any zoom; nothing when it lies outside the range.
void markTimeSpan(QPainter &painter, const QRect &plot, const TimeRange &range,
                  std::int64_t startMs, std::int64_t endMs, const QColor &color);
