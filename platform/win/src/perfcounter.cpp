/*
 * Reads CLOCK_MONOTONIC as one 64-bit nanosecond count and states the matching tick rate.
 */
#include "zmu/win/perfcounter.h"

#include <ctime>

namespace zmu::win {

int64_t perf_frequency() {
    return 1000000000;
}

int64_t perf_counter() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace zmu::win
