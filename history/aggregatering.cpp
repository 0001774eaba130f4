/*
 * Keeps the aggregates of the newest `capacity` stretches in a ring whose slots are found relative
 * to the newest slot, with storage in blocks of kBlockSlots that are allocated on first write.
 * merge starts the ring at its first index, moves it on through moveTo for a later index, and
 * refuses an index older than the ring reaches. at checks holds and returns the shared empty
 * aggregate for a stretch not held or a block not yet allocated. moveTo resets every slot it
 * passes, so an old stretch never shows through after the ring wraps.
 */
#include "history/aggregatering.h"

#include <algorithm>

namespace {

const Aggregate kEmpty;

} // namespace

// A capacity below 1 becomes 1, so the ring always holds at least the newest stretch; the block
// count rounds up, e.g. 10,000 slots give 3 blocks, none of them allocated yet.
AggregateRing::AggregateRing(std::int64_t capacity)
    : m_capacity(std::max<std::int64_t>(capacity, 1)),
      m_blocks((static_cast<std::size_t>(m_capacity) + kBlockSlots - 1) / kBlockSlots)
{}

std::size_t AggregateRing::allocatedBytes() const
{
    std::size_t bytes = 0;
    for (const std::vector<Aggregate> &block : m_blocks)
        bytes += block.capacity() * sizeof(Aggregate);
    return bytes;
}

Aggregate &AggregateRing::slot(std::size_t slot)
{
    std::vector<Aggregate> &block = m_blocks[slot / kBlockSlots];
    if (block.empty()) {
        // The last block may be short: with 10,000 slots the third block starts at 8192 and gets
        // 1808 slots.
        const std::size_t first = slot / kBlockSlots * kBlockSlots;
        block.resize(std::min(kBlockSlots, static_cast<std::size_t>(m_capacity) - first));
    }
    return block[slot % kBlockSlots];
}

void AggregateRing::emptyAll()
{
    for (std::vector<Aggregate> &block : m_blocks)
        std::vector<Aggregate>().swap(block);
}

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
    slot(slotOf(index)).merge(aggregate);
    m_firstMerged = std::min(m_firstMerged, index);
    return true;
}

void AggregateRing::clear()
{
    emptyAll();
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
    if (!holds(index))
        return kEmpty;
    const std::size_t slot = slotOf(index);
    const std::vector<Aggregate> &block = m_blocks[slot / kBlockSlots];
    return block.empty() ? kEmpty : block[slot % kBlockSlots];
}

std::size_t AggregateRing::slotOf(std::int64_t index) const
{
    // The slot lies as far behind the newest slot as the index lies behind the newest index,
    // wrapping once: capacity 8, newest 20 in slot 2, index 15 gives 2 − 5 = −3, so slot 5; holds
    // keeps the distance below capacity, so one wrap is enough.
    std::int64_t slot = m_newestSlot - (m_newest - index);
    if (slot < 0)
        slot += capacity();
    return static_cast<std::size_t>(slot);
}

void AggregateRing::moveTo(std::int64_t index)
{
    const std::int64_t step = index - m_newest;
    // A step of capacity or more leaves no old stretch in range, so all blocks are freed instead
    // of each slot being reset.
    if (step >= capacity()) {
        emptyAll();
        m_newestSlot = 0;
    } else {
        for (std::int64_t i = 0; i < step; ++i) {
            if (++m_newestSlot == capacity())
                m_newestSlot = 0;
            // A block never written to is empty already.
            std::vector<Aggregate> &block =
                m_blocks[static_cast<std::size_t>(m_newestSlot) / kBlockSlots];
            if (!block.empty())
                block[static_cast<std::size_t>(m_newestSlot) % kBlockSlots] = Aggregate();
        }
    }
    m_newest = index;
}
