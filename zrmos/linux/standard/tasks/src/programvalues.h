// Controller-wide values that programs change and that go back once no running program holds
// them any more.
//
// Some settings belong to the whole controller although programs write them as part of their
// motion: the path end velocity `TRTVL`, the time unit `TU` (with the acceleration time unit
// that a `TU` store or `G94` sets beside it) and each axis's jog end velocity `jtvl`. Left as a
// program wrote them, they change every later program's moves (lines that never end at rest,
// velocities per minute, jogs that never stop). Each is tracked here by name with a written mark
// per task: a task's run that writes it marks it; when the run ends the mark goes, and the value
// goes back to its initial value only when no other task's run still holds a mark on it — so
// the last of several programs that changed it restores it, and a program that still runs never
// has it reset under it. A program that never wrote a value never has it reset under it either.
#pragma once

#include <cstdint>

namespace zmu::tasks::values {

// A store of the task `task` into `gcncp` at byte `offset`.
void NoteControllerWrite(int task, std::uint32_t offset);
// A store of the task `task` into the axis system variable with the write number `number`.
void NoteAxisWrite(int task, std::int32_t number, std::int32_t axis);
// The run of `task` has ended: its marks go, and every value it marked that no other run holds
// goes back to its initial value.
void RunEnds(int task);
// The task's marks go without any value being written (a task reset).
void Forget(int task);
// The system data have been sent: the initial values taken from them are read now.
void SystemDataSent();

}  // namespace zmu::tasks::values
