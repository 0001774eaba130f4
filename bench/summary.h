#pragma once

#include <cstddef>
#include <vector>

// Mean and nearest-rank percentiles of a set of timings.
struct Summary
{
    std::size_t count = 0;
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values);
