/*
 * Maps between chart pixels and times or frequencies for the history window, and picks the ticks
 * of both axes. The time step comes from a fixed ladder. Below a day, ticks sit at round
 * wall-clock times in the given zone and are converted back to UTC, so skipped and repeated hours
 * come out right. Day steps use local midnights. Value ticks use steps of 1, 2 or 5 times a power
 * of ten. All functions are pure, and empty ranges and zero sizes return neutral values instead of
 * dividing by zero.
 */
#include "gui/historygeometry.h"

#include "history/rangestatistics.h"
#include "history/timeindex.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::int64_t kHourMs = 60 * kMinuteMs;
// Ascending order matters: timeTickStepMs takes the first step that is wide enough, and the last
// one, 56 days, is the fallback.
constexpr std::array<std::int64_t, 23> kTimeSteps = {
    kSecondMs,      2 * kSecondMs,  5 * kSecondMs,  10 * kSecondMs, 15 * kSecondMs,
    30 * kSecondMs, kMinuteMs,      2 * kMinuteMs,  5 * kMinuteMs,  10 * kMinuteMs,
    15 * kMinuteMs, 30 * kMinuteMs, kHourMs,        2 * kHourMs,    3 * kHourMs,
    6 * kHourMs,    12 * kHourMs,   kDayMs,         2 * kDayMs,     7 * kDayMs,
    14 * kDayMs,    28 * kDayMs,    56 * kDayMs};
// Room above and below the band when the chart holds it.
constexpr double kBandMarginHz = 0.1;
// Of the data's spread, above and below it when the chart fits the data.
constexpr double kFitMargin = 0.1;
constexpr std::array<double, 3> kValueMantissas = {1.0, 2.0, 5.0};
constexpr double kDecimalBase = 10.0;

std::int64_t offsetMsAt(const QTimeZone &zone, std::int64_t utcMs)
{
    // offsetFromUtc is in seconds and is scaled to milliseconds. It is positive east of UTC, for
    // example 3600000 at UTC+1.
    return std::int64_t{zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC))} *
           kSecondMs;
}

// The UTC times at which the zone's clock shows wallMs: none in an hour skipped, two in an hour
// repeated. The offsets tried are those at the range's ends, enough for the one change a range
// with ticks shorter than a day can hold.
std::vector<std::int64_t> utcOfWall(const QTimeZone &zone, std::int64_t wallMs,
                                    const TimeRange &range)
{
    std::vector<std::int64_t> times;
    for (const std::int64_t offset : {offsetMsAt(zone, range.fromMs), offsetMsAt(zone, range.toMs)}) {
        // A candidate is kept only if the zone's offset at that instant maps it back to the same
        // wall time. With UTC+1 moving to UTC+2, wall 02:30 fails under both offsets, so no time
        // is kept. On the night that moves back, both offsets succeed, giving two instants an hour
        // apart.
        const std::int64_t at = wallMs - offset;
        if (at + offsetMsAt(zone, at) == wallMs &&
            std::find(times.begin(), times.end(), at) == times.end())
            times.push_back(at);
    }
    std::sort(times.begin(), times.end());
    return times;
}

QString wallText(const QTimeZone &zone, std::int64_t utcMs, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, zone).toString(format);
}

} // namespace

double xOfTime(const TimeRange &range, int width, std::int64_t timeMs)
{
    // A range without length maps every time to 0.
    if (range.spanMs() <= 0)
        return 0.0;
    // For a range of 0..60000 and a width of 600, time 30000 maps to x 300.
    return static_cast<double>(timeMs - range.fromMs) * width / static_cast<double>(range.spanMs());
}

std::int64_t timeOfX(const TimeRange &range, int width, double x)
{
    if (width <= 0)
        return range.fromMs;
    // For a range of 0..60000 and a width of 600, x 300.5 gives 30050.
    return range.fromMs +
           static_cast<std::int64_t>(std::floor(x * static_cast<double>(range.spanMs()) / width));
}

TimeRange zoomed(const TimeRange &range, double factor, std::int64_t anchorMs)
{
    // Span 600000 with factor 0.5 gives 300000. No factor brings the span below kShortestSpanMs.
    const double span = std::max(static_cast<double>(kShortestSpanMs), range.spanMs() * factor);
    // share is the anchor's fraction along the old range. For range 0..600000, anchor 150000 and
    // new span 300000, share is 0.25 and the result is 75000..375000, so the anchor is still a
    // quarter of the way in.
    const double share = range.spanMs() > 0
                             ? static_cast<double>(anchorMs - range.fromMs) / range.spanMs()
                             : 0.0;
    const auto from = anchorMs - static_cast<std::int64_t>(std::llround(share * span));
    return {from, from + static_cast<std::int64_t>(std::llround(span))};
}

TimeRange panned(const TimeRange &range, std::int64_t byMs)
{
    return {range.fromMs + byMs, range.toMs + byMs};
}

TimeRange keptInside(const TimeRange &range, std::int64_t dataFromMs, std::int64_t dataToMs)
{
    const std::int64_t dataSpan = std::max(dataToMs - dataFromMs, kShortestSpanMs);
    const std::int64_t span = std::min(range.spanMs(), dataSpan);
    std::int64_t from = range.fromMs;
    // The end is checked first and the start last. For data 0..1000000 and range 900000..1200000,
    // the result is 700000..1000000. Data shorter than kShortestSpanMs yields a range that starts
    // at dataFromMs and runs past dataToMs.
    if (from + span > dataToMs)
        from = dataToMs - span;
    if (from < dataFromMs)
        from = dataFromMs;
    return {from, from + span};
}

std::int64_t timeTickStepMs(const TimeRange &range, int width)
{
    if (width <= 0 || range.spanMs() <= 0)
        return kTimeSteps.back();
    // xOfTime over {0, span} gives the pixel width of one step. For one hour at width 900, a step
    // needs 360000 ms to reach 90 px, so 10 minutes is chosen.
    for (const std::int64_t step : kTimeSteps)
        if (xOfTime({0, range.spanMs()}, width, step) >= kMinTickSpacing)
            return step;
    return kTimeSteps.back();
}

std::vector<TimeTick> timeTicks(const TimeRange &range, int width, const QTimeZone &zone)
{
    std::vector<TimeTick> ticks;
    if (width <= 0 || range.spanMs() <= 0)
        return ticks;
    const std::int64_t step = timeTickStepMs(range, width);
    if (step < kDayMs) {
        const QString format =
            step < kMinuteMs ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
        // Wall-clock times from the earlier of the two offsets on, so none is missed.
        const std::int64_t fromWall =
            range.fromMs +
            std::min(offsetMsAt(zone, range.fromMs), offsetMsAt(zone, range.toMs));
        const std::int64_t toWall =
            range.toMs + std::max(offsetMsAt(zone, range.fromMs), offsetMsAt(zone, range.toMs));
        // -floorDiv(-x, step) rounds up to a multiple of step. fromWall 125000 with a 60000 step
        // starts at 180000. Every step below a day divides a day, so the ticks line up with local
        // midnight.
        for (std::int64_t wall = -floorDiv(-fromWall, step) * step; wall < toWall; wall += step) {
            // At a local midnight the tick is major and shows the date instead of the time.
            const bool midnight = floorMod(wall, kDayMs) == 0;
            for (const std::int64_t at : utcOfWall(zone, wall, range)) {
                // The widened window yields candidates outside the range; they are dropped.
                if (at < range.fromMs || at >= range.toMs)
                    continue;
                ticks.push_back({at,
                                 wallText(zone, at, midnight ? QStringLiteral("dd.MM.") : format),
                                 midnight});
            }
        }
        // In a repeated hour, the second instant of one wall time can come after the first instant
        // of the next, so the ticks are put back in time order.
        std::sort(ticks.begin(), ticks.end(),
                  [](const TimeTick &a, const TimeTick &b) { return a.timeMs < b.timeMs; });
        return ticks;
    }
    const std::int64_t stepDays = step / kDayMs;
    QDate day = QDateTime::fromMSecsSinceEpoch(range.fromMs, zone).date();
    // Day steps of 7, 14, 28 and 56 are multiples of 7, so with the Julian-day test below those
    // ticks fall on Mondays. A 2-day step takes even Julian days. The loop starts at the local
    // date of fromMs, whose midnight may precede the range and is then skipped.
    for (;; day = day.addDays(1)) {
        const std::int64_t at = QDateTime(day, QTime(0, 0), zone).toMSecsSinceEpoch();
        if (at >= range.toMs)
            break;
        // Julian day numbers that are multiples of 7 are Mondays.
        if (at < range.fromMs || day.toJulianDay() % stepDays != 0)
            continue;
        ticks.push_back({at, day.toString(QStringLiteral("dd.MM.")), true});
    }
    return ticks;
}

ValueRange bandValueRange(double nominalHz)
{
    // nominalHz ± (kWideBandHz + 0.1 Hz).
    const double half = kWideBandHz + kBandMarginHz;
    return {nominalHz - half, nominalHz + half};
}

ValueRange fittedValueRange(const std::vector<EnvelopePixel> &pixels, double nominalHz)
{
    bool any = false;
    double low = 0.0;
    double high = 0.0;
    for (const EnvelopePixel &pixel : pixels) {
        if (!pixel.hasData)
            continue;
        // The first pixel with data seeds low and high. Later pixels only widen them.
        low = any ? std::min(low, pixel.min) : pixel.min;
        high = any ? std::max(high, pixel.max) : pixel.max;
        any = true;
    }
    if (!any)
        return bandValueRange(nominalHz);
    const double middle = (low + high) / 2.0;
    // The spread is widened by 10 % on each side. 49.95..50.05 becomes 49.94..50.06. A flat 50.0
    // becomes 49.99..50.01 through the 0.02 Hz minimum.
    const double half =
        std::max((high - low) * (1.0 + 2.0 * kFitMargin), kNarrowestValueSpanHz) / 2.0;
    return {middle - half, middle + half};
}

double yOfValue(const ValueRange &range, int height, double hz)
{
    const double span = range.highHz - range.lowHz;
    // A flat or inverted range puts every value at mid-height.
    if (span <= 0.0)
        return height / 2.0;
    // highHz maps to y 0 and lowHz to y height.
    return (range.highHz - hz) * height / span;
}

std::vector<ValueTick> valueTicks(const ValueRange &range, int height, const QLocale &locale)
{
    std::vector<ValueTick> ticks;
    const double span = range.highHz - range.lowHz;
    if (height <= 0 || span <= 0.0)
        return ticks;
    // leastStep is the hertz that 28 pixels cover. For span 0.4 and height 280 it is 0.04, which
    // gives exponent -2 and the first fitting step 5 × 0.01 = 0.05, labelled with 2 decimals:
    // 49,80, 49,85 and so on.
    const double leastStep = span * kMinValueTickSpacing / height;
    int exponent = static_cast<int>(std::floor(std::log10(leastStep)));
    double step = 0.0;
    // When even 5 × 10^n is below leastStep, the next power's 1 fits, so the loop ends by then.
    for (;; ++exponent) {
        const double power = std::pow(kDecimalBase, exponent);
        const auto fits = std::find_if(kValueMantissas.begin(), kValueMantissas.end(),
                                       [&](double m) { return m * power >= leastStep; });
        if (fits != kValueMantissas.end()) {
            step = *fits * power;
            break;
        }
    }
    // A step below 1 Hz needs as many decimals as the power's negative exponent; whole steps get
    // none.
    const int decimals = std::max(0, -exponent);
    // Multiplying an integer n by step avoids the error that repeated addition would build up.
    for (auto n = static_cast<std::int64_t>(std::ceil(range.lowHz / step));
         n * step <= range.highHz; ++n)
        ticks.push_back({n * step, locale.toString(n * step, 'f', decimals)});
    return ticks;
}
