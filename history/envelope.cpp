/*
 * Maps each pixel column of a chart to the level-0 stretches its share of the time overlaps, and
 * reads their combined aggregate from the pyramid. pixelUnits cuts [fromMs, toMs) into width
 * near-equal parts; envelope turns each part's merged aggregate into min, max and mean, or an
 * empty pixel.
 */
#include "history/envelope.h"

#include "history/aggregatepyramid.h"
#include "history/timeindex.h"

namespace {

// fromMs + span × pixel / width without the product overflowing.
std::int64_t pixelStartMs(std::int64_t fromMs, std::int64_t spanMs, int width, int pixel)
{
    const std::int64_t whole = spanMs / width;
    const std::int64_t rest = spanMs % width;
    // Span 1000, width 3, pixel 2: 333 × 2 + 1 × 2 / 3 = 666.
    return fromMs + whole * pixel + rest * pixel / width;
}

} // namespace

UnitSpan pixelUnits(std::int64_t fromMs, std::int64_t toMs, int width, int pixel,
                    std::int64_t unitMs)
{
    const std::int64_t spanMs = toMs - fromMs;
    const std::int64_t startMs = pixelStartMs(fromMs, spanMs, width, pixel);
    const std::int64_t endMs = pixelStartMs(fromMs, spanMs, width, pixel + 1);
    const std::int64_t first = floorDiv(startMs, unitMs);
    // endMs − 1 is the pixel's last millisecond; a pixel with no milliseconds of its own keeps
    // just its first stretch.
    return {first, endMs > startMs ? floorDiv(endMs - 1, unitMs) : first};
}

std::vector<EnvelopePixel> envelope(const AggregatePyramid &pyramid, std::int64_t fromMs,
                                    std::int64_t toMs, int width)
{
    std::vector<EnvelopePixel> pixels;
    if (width <= 0 || toMs <= fromMs)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(width));
    for (int pixel = 0; pixel < width; ++pixel) {
        const UnitSpan units = pixelUnits(fromMs, toMs, width, pixel, pyramid.unitMs());
        const Aggregate seen = pyramid.merged(units.first, units.last + 1);
        if (seen.empty())
            pixels.push_back({});
        else
            pixels.push_back({seen.min(), seen.max(), seen.mean(), true});
    }
    return pixels;
}
