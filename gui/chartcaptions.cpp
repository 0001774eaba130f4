#include "gui/chartcaptions.h"

#include "gui/simscope.h"
#include "measurement/chartposition.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr double kHundredthsPerSecond = 100.0;
constexpr double kSecondsPerMinute = 60.0;

} // namespace

QString chartSpanText(int intervalHundredths, int width, const QLocale &locale)
{
    const double seconds =
        SimScope::visibleSamples(width) * intervalHundredths / kHundredthsPerSecond;
    if (seconds < kSecondsPerMinute)
        return QStringLiteral("%1 Sekunden").arg(std::lround(seconds));
    return QStringLiteral("%1 Minuten").arg(locale.toString(seconds / kSecondsPerMinute, 'f', 1));
}

QString chartRangeText(const QLocale &locale)
{
    // The centre sits at mid-height, so the half height in positions is the span either side.
    const double fraction = kPositionsPerHertz / kCentrePosition;
    return QStringLiteral("± 1/%1 Hz").arg(locale.toString(fraction, 'f', 0));
}
