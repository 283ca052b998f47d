// The end velocities that programs change: they go back to what they were once no run that
// held them still runs.
//
// The controller's settings that programs store by name (`TU` with `acctime`, `CUTVELCFG`, the
// units, `IPOLMODE`, `TRVL`) stay as they were written, whoever wrote them: the controller keeps
// them in `gcncp` and cannot tell a program's store from a part program's modal code. Two values
// are different: the path end velocity `TRTVL` and each axis's jog end velocity `jtvl`. Left as a
// program wrote them, every later move of another program or of the host ends moving. Each is
// tracked here by name with a mark per task: the first store of a task's run marks it, and when
// no run held it before, the value it had then is kept as the value to go back to. A run that a
// holding run started or continued holds too, for as long as it lives (and so on, down every run
// it starts in turn): a worker never has its starter's end velocity taken from under it. When a
// run ends (its end, a new start or reset of its task, a download into it, a system reset: never
// a stop, which only pauses it) its marks go, and the last run that held a value gives back the
// kept value. The host's writes while a run holds a value (`wrtrtvl`, `wrjtvl`, the system data)
// become the kept value: the host's setting survives the run. A program that never wrote a value
// and was never started by one that did never has it changed under it.
#pragma once

#include <cstdint>

namespace zmu::tasks::values {

// A store of the task `task` into `gcncp` at byte `offset`, before the value is written.
void NoteControllerWrite(int task, std::uint32_t offset);
// A store of the task `task` into the axis system variable with the write number `number`,
// before the value is written.
void NoteAxisWrite(int task, std::int32_t number, std::int32_t axis);
// The host has written the value of its command `number` (for an axis value, of `axis`): while a
// run holds it, what the host wrote is what it goes back to.
void NoteHostWrite(std::int32_t number, std::int32_t axis);
// The live run of task `task` was started or continued by the live run of task `by`: it holds
// what `by` holds, now and when `by` ends before it. Runs of the start-up program, which task 0
// runs until a program is downloaded into it and which never ends, hold only what they write
// themselves.
void RunHeldBy(int task, int by);
// The run of `task` has ended: the runs it started or continued take over its marks, its own
// marks go, and every value it marked that no other run holds goes back to the value kept for
// it.
void RunEnds(int task);
// The system data have been sent: a jog end velocity that a run holds goes back to the sent one.
void SystemDataSent();
// A program is downloaded into `task`: task 0 no longer runs the start-up program.
void TaskDownloaded(int task);
// No run holds anything, and task 0 runs the start-up program (a fresh controller).
void Clear();

}  // namespace zmu::tasks::values
