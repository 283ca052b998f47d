/* The host side's wall clock for waits (C, header only): seconds on the monotonic clock, and a
 * nap of some microseconds between two looks at the controller. */
#pragma once

#include <time.h>

static inline double Seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static inline void Nap(long microseconds) {
    struct timespec nap = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    nanosleep(&nap, NULL);
}
