#pragma once

#include <QString>

#include <optional>
#include <string>

class QImage;
struct AggregateSeries;

// The shown range of the history saved as the picture of its chart (PNG) or as its seconds or
// minutes (CSV), whole or not at all (chartexport.h). Nothing on success, else the text the
// error box shows, with the reason.

inline constexpr char kHistoryTableHeader[] = "time_utc,min_hz,max_hz,mean_hz,count\n";

// "2026-12-16T14:03:07.000Z,49.981000,50.012000,49.995123,50\n" for each slot with data, at
// the slot's start; a gap has no row.
std::string historyTableText(const AggregateSeries &series);

std::optional<QString> saveHistoryPicture(const QImage &picture, const QString &path);
std::optional<QString> saveHistoryTable(const AggregateSeries &series, const QString &path);
