#include "history/aggregatepyramid.h"

#include <algorithm>

namespace {

// Enough blocks to cover all of level 0, so that every block wholly inside it is still held;
// a block only partly inside may already be a newer one's slot, and is never read.
std::int64_t blocksFor(std::int64_t capacity, std::int64_t blockUnits)
{
    return (capacity + blockUnits - 1) / blockUnits;
}

} // namespace

AggregatePyramid::AggregatePyramid(std::int64_t capacity, std::int64_t unitMs) : m_unitMs(unitMs)
{
    m_levels.emplace_back(capacity);
    for (std::int64_t block = kFactor; block <= capacity; block *= kFactor)
        m_levels.emplace_back(blocksFor(capacity, block));
}

bool AggregatePyramid::merge(std::int64_t index, const Aggregate &aggregate)
{
    if (!m_levels.front().merge(index, aggregate))
        return false;
    int shift = 0;
    for (std::size_t level = 1; level < m_levels.size(); ++level) {
        shift += kFactorBits;
        // Shifting a negative index right rounds it down, as a block number must.
        m_levels[level].merge(index >> shift, aggregate);
    }
    return true;
}

void AggregatePyramid::clear()
{
    for (AggregateRing &level : m_levels)
        level.clear();
}

Aggregate AggregatePyramid::merged(std::int64_t first, std::int64_t end) const
{
    Aggregate result;
    const AggregateRing &base = m_levels.front();
    if (base.empty())
        return result;
    first = std::max(first, base.oldest());
    end = std::min(end, base.newest() + 1);
    // Both ends are whole blocks of the current level; the blocks up to the next level's
    // boundaries are read here, the rest one level up.
    std::int64_t block = 1;
    int shift = 0;
    for (std::size_t level = 0; first < end; ++level, shift += kFactorBits) {
        const AggregateRing &ring = m_levels[level];
        const bool top = level + 1 == m_levels.size();
        const std::int64_t coarser = block * kFactor;
        while (first < end && (top || first % coarser != 0)) {
            result.merge(ring.at(first >> shift));
            first += block;
        }
        while (first < end && end % coarser != 0) {
            end -= block;
            result.merge(ring.at(end >> shift));
        }
        block = coarser;
    }
    return result;
}

std::size_t AggregatePyramid::memoryBytes() const
{
    std::size_t bytes = 0;
    for (const AggregateRing &level : m_levels)
        bytes += level.memoryBytes();
    return bytes;
}

std::size_t AggregatePyramid::allocatedBytes() const
{
    std::size_t bytes = 0;
    for (const AggregateRing &level : m_levels)
        bytes += level.allocatedBytes();
    return bytes;
}
