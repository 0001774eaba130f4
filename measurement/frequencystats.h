#pragma once

#include <cstdint>
#include <limits>

// How many telegrams a stretch of time brought, and the least, greatest and mean of their
// frequencies. A count of 0 measures no period and is left out.
class FrequencyStats
{
public:
    void add(std::uint16_t count);
    void clear() { *this = FrequencyStats(); }

    std::uint64_t count() const { return m_count; }
    // 0 when the stretch brought no telegram.
    double minHz() const { return m_count ? m_minHz : 0.0; }
    double maxHz() const { return m_count ? m_maxHz : 0.0; }
    double meanHz() const { return m_count ? m_sumHz / static_cast<double>(m_count) : 0.0; }

private:
    std::uint64_t m_count = 0;
    double m_minHz = std::numeric_limits<double>::infinity();
    double m_maxHz = -std::numeric_limits<double>::infinity();
    double m_sumHz = 0.0;
};
