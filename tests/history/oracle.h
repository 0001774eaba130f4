#pragma once

#include "measurement/frequency.h"
#include "measurement/reading.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

// The history's aggregates worked out the plain way, from every telegram, for the tests to
// hold the library against.
namespace oracle {

struct Stretch
{
    double min = 0.0;
    double max = 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    std::uint64_t count = 0;

    void add(double hz)
    {
        min = count ? std::min(min, hz) : hz;
        max = count ? std::max(max, hz) : hz;
        sum += hz;
        sumSquares += hz * hz;
        ++count;
    }
    void add(const Stretch &other)
    {
        if (!other.count)
            return;
        min = count ? std::min(min, other.min) : other.min;
        max = count ? std::max(max, other.max) : other.max;
        sum += other.sum;
        sumSquares += other.sumSquares;
        count += other.count;
    }
};

inline std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// Per stretch of `unitMs`, of what a ring of `kept` stretches holds after the readings in
// their order: one older than the ring reaches back from the newest so far is dropped, and at
// the end only the last `kept` stretches are left.
inline std::map<std::int64_t, Stretch> keptStretches(const std::vector<Reading> &readings,
                                                     std::int64_t unitMs, std::int64_t kept)
{
    std::map<std::int64_t, Stretch> stretches;
    bool started = false;
    std::int64_t newest = 0;
    for (const Reading &reading : readings) {
        if (reading.count == 0)
            continue;
        const std::int64_t index = floorDiv(reading.timeMs(), unitMs);
        newest = started ? std::max(newest, index) : index;
        started = true;
        if (index > newest - kept)
            stretches[index].add(frequencyHz(reading.count));
    }
    std::erase_if(stretches, [&](const auto &entry) { return entry.first <= newest - kept; });
    return stretches;
}

} // namespace oracle
