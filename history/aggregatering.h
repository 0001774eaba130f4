#pragma once

#include "history/aggregate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The aggregates of the last `capacity` numbered stretches (seconds, minutes, blocks of them)
// up to the newest one anything was added to. A slot is found from the newest one's, so no
// index is ever divided; moving the newest on empties the slots passed over, and a stretch no
// telegram fell into stays empty, a gap.
class AggregateRing
{
public:
    explicit AggregateRing(std::int64_t capacity);

    // Into the stretch `index`; a later index than any before moves the ring on. False, and
    // nothing kept, for a stretch older than the ring reaches back.
    bool merge(std::int64_t index, const Aggregate &aggregate);
    void clear();

    bool empty() const { return !m_started; }
    std::int64_t capacity() const { return m_capacity; }
    // The oldest and newest stretch kept; only when not empty.
    std::int64_t oldest() const { return m_newest - capacity() + 1; }
    std::int64_t newest() const { return m_newest; }
    bool holds(std::int64_t index) const;
    // The lowest stretch merged into since the start or the last clear: none before it holds
    // anything, so a search for the first data begins there. Only when not empty.
    std::int64_t firstMerged() const { return m_firstMerged; }
    // An empty aggregate for a stretch not held.
    const Aggregate &at(std::int64_t index) const;

    // What the ring takes once every slot has been written to.
    std::size_t memoryBytes() const
    {
        return static_cast<std::size_t>(m_capacity) * sizeof(Aggregate);
    }
    // What it takes now: its slots are allocated a block at a time, when the first aggregate
    // falls into the block, so a ring that has seen minutes of a day holds only those.
    std::size_t allocatedBytes() const;

    static constexpr std::size_t kBlockSlots = 4096;

private:
    std::size_t slotOf(std::int64_t index) const;
    Aggregate &slot(std::size_t slot);
    void moveTo(std::int64_t index);
    void emptyAll();

    std::int64_t m_capacity = 1;
    std::vector<std::vector<Aggregate>> m_blocks; // empty until written to
    std::int64_t m_newest = 0;
    std::int64_t m_newestSlot = 0;
    std::int64_t m_firstMerged = 0;
    bool m_started = false;
};
