#pragma once

#include <cstdint>

// What the telegrams of one stretch of time (a second, a minute, a block of them) measured: how
// many, the least and greatest frequency, the sum and the sum of squares of their frequencies.
// The extremes are kept as the period counts they came from (the least frequency is the
// greatest count), so they are exact and an aggregate takes 24 bytes, not 40.
class Aggregate
{
public:
    // A count of 0 measures no period and is left out.
    void add(std::uint16_t count);
    void merge(const Aggregate &other);

    bool empty() const { return m_count == 0; }
    std::uint32_t count() const { return m_count; }
    // In hertz; 0 for an empty aggregate.
    double min() const;
    double max() const;
    double sum() const { return m_sum; }
    double sumSquares() const { return m_sumSquares; }
    double mean() const { return m_count ? m_sum / m_count : 0.0; }

    bool operator==(const Aggregate &) const = default;

private:
    static constexpr std::uint16_t kNoCount = 0xFFFF;

    double m_sum = 0.0;
    double m_sumSquares = 0.0;
    std::uint32_t m_count = 0;
    std::uint16_t m_minHzCount = 0;
    std::uint16_t m_maxHzCount = kNoCount;
};
