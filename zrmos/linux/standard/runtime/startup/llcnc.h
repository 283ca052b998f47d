// The built-in start-up program: a complete task code file that start-up copies into task 0
// and starts. With a pause starting at 800 and a counter from 1 to 30 it switches the three
// board LEDs (codes 70, 71, 72) on and off one after the other, shrinking the pause by 50 per
// round while it is above 200; so it proves that task 0 and the interpreter run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zmu::runtime {

inline constexpr std::size_t kLLCncSize = 1872;
inline constexpr std::size_t kLLCncCodeOffset = 1536;  // first instruction of a task code file

// The file as bytes, built once.
const std::array<std::uint8_t, kLLCncSize>& LLCncBuffer();

}  // namespace zmu::runtime
