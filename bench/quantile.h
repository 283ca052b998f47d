// The q-quantile of a set of timings (sorted in place), 0 for an empty set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

inline double Quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}
