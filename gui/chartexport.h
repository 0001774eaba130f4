#pragma once

#include <QString>

#include <functional>
#include <optional>

class QSaveFile;
class SimScope;

// Writes a file through a QSaveFile: the text the error box shows when that failed ("Das Bild
// kann nicht in … gespeichert werden." and the reason), nothing when it is complete.
std::optional<QString> saveWholeFile(const QString &what, const QString &path,
                                     const std::function<bool(QSaveFile &)> &write);

// A chart saved as the picture it shows (PNG, pixel for pixel) or as its samples (CSV). Whole or
// not at all: an existing file is replaced only once the new one is complete. Nothing on
// success, else the text the error box shows, with the reason.
std::optional<QString> saveChartPicture(const SimScope &chart, const QString &path);
std::optional<QString> saveChartHistory(const SimScope &chart, const QString &path);
