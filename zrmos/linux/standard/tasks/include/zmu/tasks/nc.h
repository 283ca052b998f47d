// The four program tasks: their records and memories, task control and the instruction step.
//
// `NCInit` places the four task records `GdNcs` and, per task, a code memory (boot key
// "SZTSKn", default 100000 bytes) and a common buffer ("SZCBUFn", default 1000 bytes) in the
// board window. `NCCommand` starts, stops, continues, single-steps and resets a task; the task
// timer calls `NextNcOpcode` for every runnable task, one instruction per call.
//
// Callers hold `mxi_mutex` (task timer, host commands, start-up); `NCResetAllTasks` also runs in
// the sample cycle for special command 34 while the poster holds it.
#pragma once

#include <cstdint>

#include "zmu/tasks/gdncs.h"

namespace zmu::tasks {

inline constexpr int kTasks = kNcTasks;
inline constexpr std::int32_t kDefaultTaskCodeSize = 100000;
inline constexpr std::int32_t kDefaultCommonBufferSize = 1000;
// The smallest code memory: file header, event vector block and one instruction word.
inline constexpr std::int32_t kMinTaskCodeSize = kNcCodeOffset + 4;

// State words as the task timer tests them (the whole word must be 0 for a step).
inline constexpr std::int32_t kTaskRunnable = kNcRunning;
inline constexpr std::int32_t kTaskStopped = kNcStopped;

// The four records (null before NCInit and after NCFreeMemory) and the one being stepped or
// initialised.
extern GdNcRecord* GdNcs;
extern GdNcRecord* GdNc;
// Least free stack a step needs (4 bytes per configured axis), and the wrap of the task timer
// base (2^37 µs).
extern std::int32_t MinCncStackFree;
extern double ModuloTimerLowSpeed;

// Places and initialises the four task records and memories. 0; -1 after an allocation failure
// (logged, ZRMOSTerminate(1) has run).
int NCInit();
// Gives the records and memories back to the window.
void NCFreeMemory();
// Prepares a task for a fresh start (instruction pointer at byte 1536, empty stacks, axis map).
void CNCTskInit(std::int32_t task);
// Task control: 57/210 start, 58/212 stop (a pause), 59/209 continue (on from the instruction
// pointer: a paused run goes on, a program at its first instruction begins a new run, a program
// halted by END. or ABORT halts again; refused while an error is set), 60/211 single step, 34/213
// reset (the run ends, its values go back), 2052 start the spoolers of the AXSEL axes for the
// stopped task's run, live or ended, and enter state 2; any other number sets error 64.
// Returns the command, -1 for a task number outside 0 to 3 (nothing done).
std::int32_t NCCommand(std::int32_t code, std::int32_t task);
void NCResetAllTasks();
// The end of a task's run: its program ended (END., ABORT, M30, an error) or the run was ended
// from outside (a new start or a reset by a task command, an accepted download; a system reset
// ends every run through command 34). A stop ends no run: it pauses it, and its values, queued
// elements and owner records stay for the continue. The controller-wide values the run changed
// (`TRTVL`; `TU` with the acceleration time unit and `CUTVELCFG`; each axis's `jtvl`) go back to
// what they were before the first run that still held them changed them (host writes in between
// included) once no other run holds them; the moves it queued and never started are given up,
// and an axis its path left moving is brought to rest (zmu::motion::TaskMotionEnds,
// zmu/motion/runend.h).
void NCTaskRunEnds(std::int32_t task);
// A run of `task` begins without a start: the step of a task whose run has ended executed an
// instruction other than its halt (an event handler entered before the halt).
void NCTaskRunBegins(std::int32_t task);
// Whether the run of `task` is live: started and not yet ended (a stopped run is paused, still
// live). A continue of a task whose run is not live begins a run only where its program stands at
// its first instruction.
bool NCTaskRunLive(int task);
// A task code file is being downloaded into `task`: from now on its runs are those of a
// downloaded program (task 0 no longer runs the start-up program).
void NCTaskDownloaded(std::int32_t task);
// The host wrote the value of its command `number` (`ctru`, `wrtrtvl`, `wrjtvl`; `axis` for an
// axis value): while a run holds that value, the host's value is what it goes back to.
void NCHostWroteValue(std::int32_t number, std::int32_t axis);
// Whether `task` runs: its state word says running (or waiting for its next tick). False for a
// number outside 0 to 3 and while the task records do not exist.
bool NCTaskRuns(int task);
// The system data have been sent to the controller: a jog end velocity (`jtvl`) that a run
// holds goes back to the sent one at the run's end.
void NCSystemDataSent();
void NCStopCncAllTasks();
// Executes one instruction of `task`.
void NextNcOpcode(std::int32_t task);

// Waits of the current task (GdNc). `weop`: until the profiles of the listed axes have ended
// (`list`: count, then that many axis entries); `wTimer`: for `duration` timer units (64 µs),
// then on at `ret` (a window offset).
void weop(const std::int32_t* list);
void wTimer(std::int32_t duration, std::uint32_t ret);
// 1 when the profiles of the listed axes have ended (or the current task is not running), 0
// while one runs.
std::int32_t CheckProfilStatus(const std::int32_t* list);

// The timer value of the task instructions: TimerLowSpeed modulo 2^37 in 64 µs units.
std::uint32_t NcTimerValue();

// Accessors for the run-time. The state word of a task (a dummy stopped word before NCInit).
std::int32_t& NCTaskState(int task);
// The task's code memory and its size in bytes (null before NCInit).
std::uint8_t* NCTaskCode(int task, std::int32_t* size);
// The current, previous and pre-previous source lines of the task.
void NCTaskLines(int task, std::int32_t lines[3]);
// The task being stepped, or -1.
int NCActiveTask();

}  // namespace zmu::tasks
