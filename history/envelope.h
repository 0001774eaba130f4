#pragma once

#include <cstdint>
#include <vector>

class AggregatePyramid;

// What one pixel column of a chart shows: the least, greatest and mean frequency (weighted by
// the telegrams) of the stretches it covers; nothing when none of them holds a telegram.
struct EnvelopePixel
{
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    bool hasData = false;

    bool operator==(const EnvelopePixel &) const = default;
};

// The stretches [first, last] (numbered in units of unitMs) that pixel `pixel` of `width`
// across [fromMs, toMs) covers: those its share of the time overlaps, so a pixel boundary
// inside a stretch gives that stretch to both neighbours, and a pixel shorter than a stretch
// gets the one it lies in.
struct UnitSpan
{
    std::int64_t first = 0;
    std::int64_t last = 0;
};
UnitSpan pixelUnits(std::int64_t fromMs, std::int64_t toMs, int width, int pixel,
                    std::int64_t unitMs);

// One pixel for each of `width` columns across [fromMs, toMs); nothing for an empty range or
// width. A pixel of n stretches reads O(kFactor × log n) aggregates of the pyramid.
std::vector<EnvelopePixel> envelope(const AggregatePyramid &pyramid, std::int64_t fromMs,
                                    std::int64_t toMs, int width);
