#pragma once

#include "history/aggregate.h"

#include <cstdint>
#include <vector>

// The aggregates of consecutive stretches of time of one length: slot i covers
// [startMs + i × stepMs, startMs + (i + 1) × stepMs). An empty slot is a gap.
struct AggregateSeries
{
    std::int64_t startMs = 0;
    std::int64_t stepMs = 0;
    std::vector<Aggregate> slots;

    std::int64_t slotStartMs(std::size_t slot) const
    {
        return startMs + static_cast<std::int64_t>(slot) * stepMs;
    }
};
