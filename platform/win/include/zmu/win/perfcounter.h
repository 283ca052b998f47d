// The performance counter: a monotonic tick count and its rate.
//
// Ticks are nanoseconds of CLOCK_MONOTONIC, so the frequency is 1e9 per
// second. Unlike the Windows counter they cannot fail on Linux.
#pragma once

#include <cstdint>

namespace zmu::win {

// Ticks per second.
int64_t perf_frequency();
// Current tick count; only differences of two readings carry meaning.
int64_t perf_counter();

}  // namespace zmu::win
