// The axis count every shared layout is sized for.
#pragma once

namespace zmu::wire {

// A controller drives at most 26 axes (indexes 0 to 25); per-axis tables have 26 entries.
inline constexpr int kMaxAxes = 26;

}  // namespace zmu::wire
