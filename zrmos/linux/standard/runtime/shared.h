// What every room of the run-time shares without calling into another: the two locks, the kick
// of the task timer and the stop request.
//
// The task timer (cycle/tasktimer.cpp) and the start-up (startup/startup.cpp) hand their entries
// to this frame once, at load; the dispatcher, the machine functions, the boot configuration and
// the interrupts reach them only through the functions below, so no room calls back into the one
// that started it.
#pragma once

#include "zmu/board/sync.h"

namespace zmu::runtime {

// Host commands and task steps hold `mxi_mutex`; the sample cycle and every writer of axis,
// spooler and profile data hold `zrmos_rt_mutex`. Order: mxi_mutex before zrmos_rt_mutex; the
// sample context never takes mxi_mutex.
extern zmu::board::Mutex mxi_mutex;
extern zmu::board::Mutex zrmos_rt_mutex;

// Re-arms a parked task timer when there is work for it (a task made runnable, an element in the
// pending list); does nothing otherwise, and nothing before the task timer has set its kick. Any
// context may call it.
void TaskTimerKick();
// The task timer's own kick (set once by the task timer).
void SetTaskTimerKick(void (*kick)());

// The stop sequence; `reason` 0 is a user request, any other value a fatal error. The first call
// of a load runs the sequence the start-up set (from an interrupt thread or the task timer in a
// service context of its own, since they cannot remove themselves); a later call from a process
// context waits until that run has ended.
void ZRMOSTerminate(int reason);
// True once ZRMOSTerminate has run for this load.
bool ZRMOSTerminated();
// The sequence ZRMOSTerminate runs (set once by the start-up).
void SetStopSequence(void (*sequence)(int reason));
// Forgets an earlier load's stop (module start).
void StopReset();

}  // namespace zmu::runtime
