// The bits of the module parameter `ndxr_trace`, which the board program sets after loading the
// module: what the sample cycle logs with the board time.
#pragma once

namespace zmu::runtime {

// Each watchdog time-out in a start-up or reset state ("ndxr: T us watchdog in state S
// SetTO(100)"): a sample that came far too late.
inline constexpr int kNdxrTraceWatchdog = 1;
// Every change of the cycle's state and sample-timer setting ("ndxr: T us state A -> B
// SetTO(N)"): the start-up sequence and each re-entry through the reset states.
inline constexpr int kNdxrTraceStates = 2;
inline constexpr int kNdxrTraceAll = kNdxrTraceWatchdog | kNdxrTraceStates;

}  // namespace zmu::runtime
