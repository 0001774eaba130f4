#include "gui/chartcaptions.h"

#include "gui/simscope.h"
#include "measurement/chartposition.h"

#include <cmath>

namespace {

constexpr double kHundredthsPerSecond = 100.0;
constexpr double kSecondsPerMinute = 60.0;

// German whatever the locale, like every other text of the window.
QString germanNumber(double value, int decimals)
{
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QString chartSpanText(int intervalHundredths, int width)
{
    const double seconds =
        SimScope::visibleSamples(width) * intervalHundredths / kHundredthsPerSecond;
    if (seconds < kSecondsPerMinute)
        return QStringLiteral("%1 Sekunden").arg(std::lround(seconds));
    return QStringLiteral("%1 Minuten").arg(germanNumber(seconds / kSecondsPerMinute, 1));
}

QString chartRangeText()
{
    // The centre sits at mid-height, so the half height in positions is the span either side.
    const double fraction = kPositionsPerHertz / kCentrePosition;
    return QStringLiteral("± 1/%1 Hz").arg(germanNumber(fraction, 0));
}
