// The task timer: a high-resolution timer that works off the pending list and steps the four
// program tasks, one instruction per runnable task per round, at most 128 rounds per tick. It
// runs every 1000 µs, and 200 µs after a run that a pending sample interrupt cut short. It never
// waits for `mxi_mutex`: a tick that cannot take it at once leaves the work to the next tick.
//
// A tick after which no task is runnable (waiting on time or for the next tick counts as
// runnable) and the pending list is empty parks the timer: an idle controller wakes only for its
// samples. Whatever gives the timer work calls TaskTimerKick (shared.h), which arms it for the
// tick it would have run at next had it never stopped.
#pragma once

#include <cstdint>

#include "ground/records.h"

namespace zmu::runtime {

// The pending list `NdxrCmdPending` is a record of the run-time (ground/records.h).

inline constexpr std::uint32_t kTaskTimerPeriodUs = 1000;
inline constexpr std::uint32_t kTaskTimerShortUs = 200;
inline constexpr int kTaskRoundsMax = 128;

void zmu_nc_hrtimer_setup();
void zmu_nc_hrtimer_start(std::uint32_t us);
void zmu_nc_hrtimer_stop();
// True while the timer is parked.
bool TaskTimerParked();
// One tick; returns the time in µs after which the timer runs again.
std::uint32_t HrTimerNCTick();
// Clears the step counter (module start).
void TaskTimerReset();

}  // namespace zmu::runtime
