/*
 * Saves the history either as CSV text of its aggregated slots or as a PNG of its chart. Both go
 * through saveWholeFile with a caption naming what is saved. historyTableText builds one row per
 * slot that holds data. saveHistoryTable counts the write as failed unless every byte was
 * accepted.
 */
#include "gui/historyexport.h"

#include "gui/chartexport.h"
#include "history/aggregateseries.h"
#include "measurement/recordingrows.h"

#include <QImage>
#include <QSaveFile>

#include <array>
#include <charconv>

namespace {

constexpr int kHzDecimals = 6;
constexpr std::size_t kNumberRoom = 32;

void appendHz(std::string &text, double hz)
{
    // 32 characters hold a frequency in fixed notation with six decimals. to_chars writes no
    // terminator, so the digits are appended as the range up to the returned end.
    std::array<char, kNumberRoom> digits{};
    const auto end =
        std::to_chars(digits.data(), digits.data() + digits.size(), hz, std::chars_format::fixed,
                      kHzDecimals)
            .ptr;
    text.append(digits.data(), end);
}

} // namespace

std::string historyTableText(const AggregateSeries &series)
{
    std::string text(kHistoryTableHeader);
    for (std::size_t slot = 0; slot < series.slots.size(); ++slot) {
        const Aggregate &aggregate = series.slots[slot];
        // Slots without data are skipped, so a gap leaves no row and the row count can fall below
        // the slot count.
        if (aggregate.empty())
            continue;
        text += utcTimestamp(series.slotStartMs(slot));
        text += ',';
        appendHz(text, aggregate.min());
        text += ',';
        appendHz(text, aggregate.max());
        text += ',';
        appendHz(text, aggregate.mean());
        text += ',';
        text += std::to_string(aggregate.count());
        text += '\n';
    }
    return text;
}

std::optional<QString> saveHistoryPicture(const QImage &picture, const QString &path)
{
    return saveWholeFile(QStringLiteral("Das Bild"), path,
                         [&picture](QSaveFile &file) { return picture.save(&file, "PNG"); });
}

std::optional<QString> saveHistoryTable(const AggregateSeries &series, const QString &path)
{
    const std::string text = historyTableText(series);
    return saveWholeFile(QStringLiteral("Der Verlauf"), path, [&text](QSaveFile &file) {
        // A short write returns false, which saveWholeFile treats as failure.
        return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    });
}
