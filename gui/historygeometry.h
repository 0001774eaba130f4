#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "history/envelope.h"

class QLocale;
class QTimeZone;

// Where things go in the history window's chart: the pixel of a time and of a frequency, the
// ticks of both axes, zooming and panning. Pure functions of the range and the size, so tests
// call them directly.

// [fromMs, toMs) of what the chart shows.
struct TimeRange
{
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;

    std::int64_t spanMs() const { return toMs - fromMs; }
    bool operator==(const TimeRange &) const = default;
};

inline constexpr std::int64_t kShortestSpanMs = 60 * 1000;

// x from the left edge of a plot `width` pixels wide; the range's end is at `width`.
double xOfTime(const TimeRange &range, int width, std::int64_t timeMs);
// The time at x, rounded down to a millisecond.
std::int64_t timeOfX(const TimeRange &range, int width, double x);

// The span times `factor`, the anchor staying where it is on screen; never shorter than
// kShortestSpanMs.
TimeRange zoomed(const TimeRange &range, double factor, std::int64_t anchorMs);
TimeRange panned(const TimeRange &range, std::int64_t byMs);
// Inside [dataFromMs, dataToMs] where that is long enough, keeping the span (at most the whole
// of it); a range already inside is left as it is.
TimeRange keptInside(const TimeRange &range, std::int64_t dataFromMs, std::int64_t dataToMs);

// A tick of the time axis: local time, aligned to the zone's wall clock (whole minutes, hours,
// midnights, Mondays); major at a local midnight, where the label gives the date.
struct TimeTick
{
    std::int64_t timeMs = 0;
    QString label;
    bool major = false;

    bool operator==(const TimeTick &) const = default;
};

// The step between ticks: the shortest of 1 s, 2 s, 5 s … 12 h, 1 d, 2 d, 7 d, 14 d, 28 d
// that leaves kMinTickSpacing pixels between them.
inline constexpr int kMinTickSpacing = 90;
std::int64_t timeTickStepMs(const TimeRange &range, int width);
std::vector<TimeTick> timeTicks(const TimeRange &range, int width, const QTimeZone &zone);

// The frequencies the chart's height spans, low at the bottom.
struct ValueRange
{
    double lowHz = 0.0;
    double highHz = 0.0;

    bool operator==(const ValueRange &) const = default;
};

// The band (nominal ± kWideBandHz) with room above and below.
ValueRange bandValueRange(double nominalHz);
// The shown data with a margin, never narrower than kNarrowestValueSpanHz; the band range
// when nothing is shown.
inline constexpr double kNarrowestValueSpanHz = 0.02;
ValueRange fittedValueRange(const std::vector<EnvelopePixel> &pixels, double nominalHz);

// y from the top edge of a plot `height` pixels high.
double yOfValue(const ValueRange &range, int height, double hz);

struct ValueTick
{
    double hz = 0.0;
    QString label;

    bool operator==(const ValueTick &) const = default;
};

// Ticks at multiples of 1, 2 or 5 × 10^n Hz, at least kMinValueTickSpacing pixels apart,
// labelled with as many decimals as the step needs, in the locale's way.
inline constexpr int kMinValueTickSpacing = 28;
std::vector<ValueTick> valueTicks(const ValueRange &range, int height, const QLocale &locale);
