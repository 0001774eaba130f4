#pragma once

#include <QString>

#include <optional>

class SimScope;

// A chart saved as the picture it shows (PNG, pixel for pixel) or as its samples (CSV). Whole or
// not at all: an existing file is replaced only once the new one is complete. Nothing on
// success, else the text the error box shows, with the reason.
std::optional<QString> saveChartPicture(const SimScope &chart, const QString &path);
std::optional<QString> saveChartHistory(const SimScope &chart, const QString &path);
