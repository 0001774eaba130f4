/*
 * Summarises a set of timings; the values are taken by value, so the sort leaves the caller's
 * vector as it was, and an empty set gives all zeros with count 0.
 */
#include "bench/summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kP50 = 0.50;
constexpr double kP99 = 0.99;

} // namespace

Summary summarise(std::vector<double> values)
{
    Summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto rank = [&values](double p) {
        const auto n = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        // Nearest rank: the p99 of 150 values takes ceil(148.5) = 149, the 149th smallest value;
        // the clamp keeps the rank at no less than 1 and never past the last value.
        return values[std::clamp<std::size_t>(n, 1, values.size()) - 1];
    };
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(s.count);
    s.p50 = rank(kP50);
    s.p99 = rank(kP99);
    s.max = values.back();
    return s;
}
