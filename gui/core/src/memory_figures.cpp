/*
 * Reads total and available physical memory in bytes, and formats byte counts for display.
 */
#include "zmu/gui/memory_figures.h"

#include <unistd.h>

namespace zmu::gui {

MemoryFigures ReadMemoryFigures() {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return {static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * page,
            static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) * page};
}

std::string KilobytesText(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes / 1024);
    // Working from the right keeps the remaining positions valid: "1234567" gets commas at 4, then
    // 1.
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    return digits + " KB";
}

}  // namespace zmu::gui
