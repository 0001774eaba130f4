/*
 * Builds the German texts of the history window: the readout under the pointer, the statistics of
 * the shown range, and the report on loading the daily files. Frequencies have three decimals in
 * the locale's format. Times are local to the given zone as dd.MM.yyyy HH:mm:ss. Long lists of
 * files, days and gaps are cut to a few named entries followed by a count or an ellipsis.
 */
#include "gui/historytexts.h"

#include "acquisition/historyloader.h"
#include "acquisition/hostclock.h"
#include "core/recordingtexts.h"
#include "history/envelope.h"
#include "history/rangestatistics.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace {

constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr int kHzDecimals = 3;
constexpr int kRateDecimals = 3;
constexpr int kShareDecimals = 2;
constexpr int kDeviationDecimals = 2;
constexpr double kPercent = 100.0;
// The gaps named one by one; the rest are counted.
constexpr std::size_t kGapsNamed = 5;
// The files or days named one by one; any more show as "…".
constexpr std::size_t kFilesNamed = 3;

QString hz(double value, const QLocale &locale)
{
    // 49.9812 in a German locale gives "49,981 Hz".
    return QStringLiteral("%1 Hz").arg(locale.toString(value, 'f', kHzDecimals));
}

QString names(const std::vector<std::string> &all)
{
    QStringList shown;
    // Five names give "a, b, c, …".
    for (std::size_t i = 0; i < all.size() && i < kFilesNamed; ++i)
        shown << QString::fromStdString(all[i]);
    if (all.size() > kFilesNamed)
        shown << QStringLiteral("…");
    return shown.join(QStringLiteral(", "));
}

QString skipReason(const SkippedFile &file)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    switch (file.reason) {
    case RecordingRead::Outcome::NotARecording:
        return QStringLiteral("keine Aufzeichnung");
    case RecordingRead::Outcome::NotAFile:
        return QStringLiteral("keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe");
    case RecordingRead::Outcome::TooLarge:
        // The limit is given in whole MiB, rounded down: 67108864 bytes show as 64.
        return QStringLiteral("größer als %1 MiB").arg(file.limitBytes / kMiB);
    case RecordingRead::Outcome::UnpacksTooLarge:
        return QStringLiteral("entpackt größer als %1 MiB").arg(file.limitBytes / kMiB);
    case RecordingRead::Outcome::Damaged:
        return QStringLiteral("beschädigt: die gepackten Daten sind fehlerhaft oder enden zu früh");
    case RecordingRead::Outcome::Stopped:
        return QStringLiteral("abgebrochen");
    // Read and Unreadable fall through to the system error text of the file.
    case RecordingRead::Outcome::Read:
    case RecordingRead::Outcome::Unreadable:
        break;
    }
    return systemErrorReason(file.systemError);
}

} // namespace

QString durationText(std::int64_t ms)
{
    // Each field is taken from the remainder after the larger units, and only the two largest are
    // shown. 93784000 ms is 1 d 2 h 3 min 4 s and shows as "1 d 2 h". 3600000 shows as "1 h 0
    // min".
    const std::int64_t seconds = ms / kSecondMs;
    const std::int64_t days = ms / kDayMs;
    const std::int64_t hours = ms % kDayMs / kHourMs;
    const std::int64_t minutes = ms % kHourMs / kMinuteMs;
    const std::int64_t rest = seconds % 60;
    if (days > 0)
        return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
    if (minutes > 0)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(rest);
    return QStringLiteral("%1 s").arg(seconds);
}

QString localTimeText(std::int64_t timeMs, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, zone)
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString pointerText(std::int64_t timeMs, const EnvelopePixel &pixel, const QTimeZone &zone,
                    const QLocale &locale)
{
    const QString at = localTimeText(timeMs, zone);
    // A pixel without data shows only the time and "keine Daten".
    if (!pixel.hasData)
        return QStringLiteral("%1   keine Daten").arg(at);
    return QStringLiteral("%1   min %2   max %3   Mittel %4")
        .arg(at, hz(pixel.min, locale), hz(pixel.max, locale), hz(pixel.mean, locale));
}

QString statisticsText(const RangeStatistics &stats, Resolution resolution, const QTimeZone &zone,
                       const QLocale &locale)
{
    // Without data, the whole text is one sentence.
    if (!stats.hasData())
        return QStringLiteral("Keine Daten im gezeigten Zeitraum.");
    // Chosen by resolution for the rate-of-change line, which uses it with its last letter
    // dropped.
    const QString per = resolution == Resolution::Second ? QStringLiteral("Sekunden")
                                                         : QStringLiteral("Minuten");
    const auto share = [&locale](double part) {
        // A share of 0.0123 gives "1,23 %".
        return QStringLiteral("%1 %").arg(locale.toString(part * kPercent, 'f', kShareDecimals));
    };
    const auto band = [&](double bandHz) {
        // The band is shown in whole mHz: 0.2 Hz gives "200".
        return locale.toString(bandHz * 1000.0, 'f', 0);
    };
    QStringList lines;
    // The lines come in a fixed order. The note about the meter's clock is appended only when
    // timeDeviationMeterPpm tests true.
    lines << QStringLiteral("Nennfrequenz: %1").arg(hz(stats.nominalHz, locale))
          << QStringLiteral("Minimum: %1 um %2")
                 .arg(hz(stats.minHz, locale), localTimeText(stats.minTimeMs, zone))
          << QStringLiteral("Maximum: %1 um %2")
                 .arg(hz(stats.maxHz, locale), localTimeText(stats.maxTimeMs, zone))
          << QStringLiteral("Mittelwert: %1").arg(hz(stats.meanHz, locale))
          << QStringLiteral("Standardabweichung: %1")
                 .arg(QStringLiteral("%1 mHz").arg(
                     locale.toString(stats.standardDeviationHz * 1000.0, 'f', 1)))
          << QStringLiteral("Zeitanteil außerhalb ±%1 mHz: %2")
                 .arg(band(kNarrowBandHz), share(stats.shareOutsideNarrow))
          << QStringLiteral("Zeitanteil außerhalb ±%1 mHz: %2")
                 .arg(band(kWideBandHz), share(stats.shareOutsideWide))
          << QStringLiteral("Abweichungen über ±%1 mHz: %2, zusammen %3")
                 .arg(band(kWideBandHz))
                 .arg(stats.excursions)
                 .arg(durationText(stats.excursionMs))
          << QStringLiteral("Größte Änderung (%1mittel): %2 Hz/s um %3")
                 .arg(per.chopped(1), locale.toString(stats.maxRateOfChangeHzPerS, 'f',
                                                       kRateDecimals),
                      localTimeText(stats.maxRateOfChangeTimeMs, zone))
          << QStringLiteral("Netzzeitabweichung: %1 s über %2 mit Daten%3")
                 .arg(locale.toString(stats.timeDeviationS, 'f', kDeviationDecimals),
                      durationText(stats.dataMs),
                      stats.timeDeviationMeterPpm
                          ? QStringLiteral(", um die Uhr des Messgeräts korrigiert (%1)")
                                .arg(meterClockText(stats.timeDeviationMeterPpm, locale))
                          : QString());
    if (stats.gaps.empty()) {
        lines << QStringLiteral("Datenlücken: keine");
    } else {
        lines << QStringLiteral("Datenlücken: %1, zusammen %2 (nicht überbrückt)")
                     .arg(stats.gaps.size())
                     .arg(durationText(stats.gapMs));
        // At most five gaps are listed with start and length. With 8 gaps, five lines are followed
        // by "und 3 weitere".
        for (std::size_t i = 0; i < stats.gaps.size() && i < kGapsNamed; ++i)
            lines << QStringLiteral("  ab %1: %2")
                         .arg(localTimeText(stats.gaps[i].startMs, zone),
                              durationText(stats.gaps[i].durationMs));
        if (stats.gaps.size() > kGapsNamed)
            lines << QStringLiteral("  und %1 weitere").arg(stats.gaps.size() - kGapsNamed);
    }
    return lines.join(QLatin1Char('\n'));
}

QString loadReportText(const LoadedHistory &loaded, const QLocale &locale)
{
    const RebuildReport &report = loaded.report;
    QStringList parts;
    // Nothing found at all gives a single sentence. Otherwise the rows are counted with the
    // locale's grouping, 12345 showing as "12.345" in German.
    if (report.filesRead.empty() && report.skippedFiles.empty() && report.missingDays.empty())
        parts << QStringLiteral("Keine Tagesdateien gefunden.");
    else
        parts << QStringLiteral("%1 Zeilen aus %2 Datei(en) gelesen.")
                     .arg(locale.toString(static_cast<qulonglong>(report.rows)))
                     .arg(report.filesRead.size());
    if (!report.missingDays.empty())
        parts << QStringLiteral("Fehlende Tage: %1.").arg(names(report.missingDays));
    if (report.cutOffLines > 0)
        parts << QStringLiteral("Abgeschnittene letzte Zeile in %1 Datei(en) übergangen.")
                     .arg(report.cutOffLines);
    if (report.skippedLines > 0)
        parts << QStringLiteral("%1 unlesbare Zeile(n) übergangen.").arg(report.skippedLines);
    // The first three skipped files are named with their reasons; the rest are only counted.
    for (std::size_t i = 0; i < report.skippedFiles.size() && i < kFilesNamed; ++i)
        parts << QStringLiteral("Übersprungen: %1 (%2).")
                     .arg(QString::fromStdString(report.skippedFiles[i].name),
                          skipReason(report.skippedFiles[i]));
    if (report.skippedFiles.size() > kFilesNamed)
        parts << QStringLiteral("Und %1 weitere übersprungen.")
                     .arg(report.skippedFiles.size() - kFilesNamed);
    if (report.laterDayCount > 0)
        parts << QStringLiteral("%1 Datei(en) mit einem Datum nach morgen übergangen: %2.")
                     .arg(report.laterDayCount)
                     .arg(names(report.laterDays));
    // The parts are joined with spaces into one line.
    return parts.join(QLatin1Char(' '));
}
