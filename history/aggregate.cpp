/*
 * Accumulates telegram period counts into hertz sums and sums of squares, and combines aggregates
 * of shorter stretches into longer ones. The extremes stay as counts until min() and max() convert
 * them.
 */
#include "history/aggregate.h"

#include "measurement/frequency.h"

#include <algorithm>

// Two doubles (16 bytes), a 32-bit count (4) and two 16-bit counts (4) make 24 bytes, with no
// padding.
static_assert(sizeof(Aggregate) == 24, "the rings' size depends on it");

void Aggregate::add(std::uint16_t count)
{
    if (count == 0)
        return;
    const double hz = frequencyHz(count);
    ++m_count;
    m_sum += hz;
    m_sumSquares += hz * hz;
    // Both extremes start out neutral, 0 and 0xFFFF, so the first count sets each. Counts 500 and
    // then 400 leave 500 here and 400 in m_maxHzCount.
    m_minHzCount = std::max(m_minHzCount, count);
    m_maxHzCount = std::min(m_maxHzCount, count);
}

void Aggregate::merge(const Aggregate &other)
{
    if (other.empty())
        return;
    m_count += other.m_count;
    m_sum += other.m_sum;
    m_sumSquares += other.m_sumSquares;
    m_minHzCount = std::max(m_minHzCount, other.m_minHzCount);
    m_maxHzCount = std::min(m_maxHzCount, other.m_maxHzCount);
}

double Aggregate::min() const
{
    return m_count ? frequencyHz(m_minHzCount) : 0.0;
}

double Aggregate::max() const
{
    return m_count ? frequencyHz(m_maxHzCount) : 0.0;
}
