// The machine's memory as the about boxes show it.
#pragma once

#include <cstdint>
#include <string>

namespace zmu::gui {

// Total and available physical memory in bytes.
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
MemoryFigures ReadMemoryFigures();

// Whole kilobytes with thousands separators and " KB" ("#,###' KB'").
std::string KilobytesText(std::uint64_t bytes);

}  // namespace zmu::gui
