// The one conversion of a double to int32 that both sides use where a number leaves floating
// point (positions handed to integer encoder routines, task-code conversions, compiled literals,
// version codes): truncation toward zero, saturated at the int32 bounds, NaN gives 0. No input
// makes the conversion undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace zmu::wire {

constexpr std::int32_t TruncateToInt32(double value) noexcept {
    if (!(value == value)) return 0;  // NaN
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace zmu::wire
