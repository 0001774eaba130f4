#include "history/aggregatering.h"

#include <algorithm>

namespace {

const Aggregate kEmpty;

} // namespace

AggregateRing::AggregateRing(std::int64_t capacity)
    : m_slots(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1)))
{}

bool AggregateRing::merge(std::int64_t index, const Aggregate &aggregate)
{
    if (!m_started) {
        m_started = true;
        m_newest = index;
        m_newestSlot = 0;
        m_firstMerged = index;
    } else if (index > m_newest) {
        moveTo(index);
    } else if (!holds(index)) {
        return false;
    }
    m_slots[slotOf(index)].merge(aggregate);
    m_firstMerged = std::min(m_firstMerged, index);
    return true;
}

void AggregateRing::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Aggregate());
    m_started = false;
    m_newest = 0;
    m_newestSlot = 0;
    m_firstMerged = 0;
}

bool AggregateRing::holds(std::int64_t index) const
{
    return m_started && index <= m_newest && index > m_newest - capacity();
}

const Aggregate &AggregateRing::at(std::int64_t index) const
{
    return holds(index) ? m_slots[slotOf(index)] : kEmpty;
}

std::size_t AggregateRing::slotOf(std::int64_t index) const
{
    std::int64_t slot = m_newestSlot - (m_newest - index);
    if (slot < 0)
        slot += capacity();
    return static_cast<std::size_t>(slot);
}

void AggregateRing::moveTo(std::int64_t index)
{
    const std::int64_t step = index - m_newest;
    if (step >= capacity()) {
        std::fill(m_slots.begin(), m_slots.end(), Aggregate());
        m_newestSlot = 0;
    } else {
        for (std::int64_t i = 0; i < step; ++i) {
            if (++m_newestSlot == capacity())
                m_newestSlot = 0;
            m_slots[static_cast<std::size_t>(m_newestSlot)] = Aggregate();
        }
    }
    m_newest = index;
}
