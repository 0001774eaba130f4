#pragma once

#include "history/aggregate.h"
#include "history/aggregatering.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The aggregates of the last `capacity` stretches (level 0) and above them levels each
// kFactor times coarser, as long as a block is no longer than the whole: for 86,400 seconds
// blocks of 16 s, 256 s, 4096 s and 65,536 s. Every level is kept up to date as telegrams
// arrive, so the aggregate of any run of stretches reads at most 2 × (kFactor − 1) aggregates
// a level instead of the whole run.
class AggregatePyramid
{
public:
    static constexpr int kFactorBits = 4;
    static constexpr std::int64_t kFactor = std::int64_t{1} << kFactorBits;

    // `unitMs`: how long one stretch of level 0 is.
    AggregatePyramid(std::int64_t capacity, std::int64_t unitMs);

    // Into stretch `index` of level 0 and the blocks above it; false, and nothing kept, for a
    // stretch older than level 0 reaches back.
    bool merge(std::int64_t index, const Aggregate &aggregate);
    void clear();

    const AggregateRing &base() const { return m_levels.front(); }
    std::int64_t unitMs() const { return m_unitMs; }
    std::size_t levelCount() const { return m_levels.size(); }

    // Everything the stretches [first, end) of level 0 measured. Only blocks wholly inside what
    // level 0 keeps are read, so a block part of which has already left level 0 never counts.
    Aggregate merged(std::int64_t first, std::int64_t end) const;

    std::size_t memoryBytes() const;
    std::size_t allocatedBytes() const; // see AggregateRing

private:
    std::vector<AggregateRing> m_levels;
    std::int64_t m_unitMs = 0;
};
