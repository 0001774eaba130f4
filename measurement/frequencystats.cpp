/*
 * Folds each nonzero count's frequency into the running tally, extremes and sum that the header's
 * getters read.
 */
#include "measurement/frequencystats.h"

#include "measurement/frequency.h"

#include <algorithm>

void FrequencyStats::add(std::uint16_t count)
{
    if (count == 0)
        return;
    const double hz = frequencyHz(count);
    ++m_count;
    m_minHz = std::min(m_minHz, hz);
    m_maxHz = std::max(m_maxHz, hz);
    m_sumHz += hz;
}
