// Cycle-time statistics of the sample cycle, measured with the processor's count register (half
// the processor clock) and published in microseconds in `ZmuStatus`, and the low-speed timer
// (seconds since start-up).
#pragma once

#include <cstdint>

#include "ground/records.h"

namespace zmu::runtime {

// The statistics words that the status tree reads and the low-speed timer are records of the
// run-time (ground/records.h).

// The count register at the entry of the sample interrupt (written by cycle/interrupts.cpp): the
// start of the sample time that CalcTimers measures.
extern std::uint32_t XcptTimer;

// Remembers the count register as the start of the low-speed timer.
void SetupMipsTimer();
// Advances the low-speed timer and publishes `uptime`.
void UpdateLowSpeedTimer();
// Statistics step of a running sample.
void CalcTimers();
// Restarts the minimum, maximum and mean and the sample-period extremes.
void ResetTimer();
// Clears the statistics (module start).
void CycleTimesReset();

}  // namespace zmu::runtime
