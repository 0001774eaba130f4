/*
 * Generates one UTC day of the simulated meter in simulated time. The FrequencyModel walk plus the
 * fixed excursions gives each period's count, and that period moves the time on. Each row is
 * appended to the day file and fed to an AlarmDetector. Rows collect in a string that goes to a
 * QSaveFile about every megabyte, so a failed write or commit leaves no partial file and returns
 * nothing.
 */
#include "sim/simulatedday.h"

#include "history/folderrebuild.h"
#include "history/timeindex.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "sim/frequencymodel.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>
#include <string>

namespace {

// An excursion drops (or rises) within this, then comes back exponentially.
constexpr double kOnsetS = 3.0;
// An excursion counts until three recovery time constants after its onset, when about 5% of its
// depth remains.
constexpr double kRecoveryTimeConstants = 3.0;
// Rows are handed to the file in blocks of about this size.
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::int64_t kUsPerMs = 1000;
constexpr double kUsPerSecond = 1e6;

double excursionHz(double t)
{
    double sum = 0.0;
    for (const SimulatedExcursion &excursion : kSimulatedExcursions) {
        const double since = t - excursion.startS;
        if (since < 0.0 || since > kOnsetS + excursion.seconds * kRecoveryTimeConstants)
            continue;
        // A linear ramp during the onset, then exponential decay. For -0.32 Hz and 90 s, 1.5 s in
        // gives -0.16 Hz, and 90 s after the onset gives about -0.118 Hz.
        sum += since < kOnsetS
                   ? excursion.depthHz * since / kOnsetS
                   : excursion.depthHz * std::exp(-(since - kOnsetS) / excursion.seconds);
    }
    return sum;
}

} // namespace

std::optional<std::vector<AlarmEvent>> writeSimulatedDay(const QString &folder,
                                                         std::int64_t dayStartMs, quint32 seed)
{
    QSaveFile file(QDir(folder).filePath(QString::fromStdString(dailyRecordingName(dayStartMs))));
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    AlarmDetector detector;
    std::vector<AlarmEvent> events;
    FrequencyModel model(seed);
    std::string text(kRecordingHeader);
    text.reserve(kBlockBytes + 64);
    bool written = true;
    const double daySeconds = static_cast<double>(kDayMs) / kSecondMs;
    for (double t = 0.0;;) {
        const std::uint16_t count = countFromFrequency(model.frequency() + excursionHz(t));
        const double period = count / kTicksPerSecond;
        // t becomes this period's end, derived from the count itself, so the rows are spaced as
        // their counts say; no row is written at or past the day's length.
        t += period;
        if (t >= daySeconds)
            break;
        model.advance(period);
        const Reading reading{dayStartMs * kUsPerMs + static_cast<std::int64_t>(t * kUsPerSecond),
                              count};
        text += recordingRowUs(reading.timeUs, reading.count);
        for (AlarmEvent &event : detector.feed(reading))
            events.push_back(std::move(event));
        if (text.size() >= kBlockBytes) {
            written = written && file.write(text.data(), static_cast<qint64>(text.size())) ==
                                     static_cast<qint64>(text.size());
            text.clear();
        }
    }
    written = written && file.write(text.data(), static_cast<qint64>(text.size())) ==
                             static_cast<qint64>(text.size());
    if (!written || !file.commit())
        return std::nullopt;
    return events;
}
