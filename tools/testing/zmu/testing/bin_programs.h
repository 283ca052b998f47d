// The programs of the bin folder that the table tests over all programs list: everything
// executable there but tests (*_test) and benchmarks (bench_*), sorted by name.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zmu::testing {

inline std::vector<std::string> ProgramsInBin(const std::string& bin_dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bin_dir)) {
        const std::string name = entry.path().filename().string();
        const bool test = name.size() > 5 && name.ends_with("_test");
        if (!entry.is_regular_file() || test || name.starts_with("bench_") ||
            access(entry.path().c_str(), X_OK) != 0)
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zmu::testing
