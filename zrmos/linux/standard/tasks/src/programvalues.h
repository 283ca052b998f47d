// Controller-wide values that programs change: they go back to what they were once no program
// that changed them still holds them.
//
// Some settings belong to the whole controller although programs write them as part of their
// motion: the path end velocity `TRTVL`, the time unit `TU` (with the acceleration time unit
// that a `TU` store or `G94` sets beside it), the cut-velocity word `CUTVELCFG` that `G94` clears
// and each axis's jog end velocity `jtvl`. Left as a program wrote them, they change every later
// program's moves and the host's (lines that never end at rest, velocities per minute, jogs that
// never stop). Each is tracked here by name with a mark per task: the first store of a task's run
// marks it, and when no run held it before, the value it had then is kept as the value to go
// back to. When the run ends (its end, a new start or reset of its task, a download into it, a
// system reset: never a stop, which only pauses it) its marks go, and the last run that held a
// value gives back the kept value. The host's writes while a run holds a value (`ctru`,
// `wrtrtvl`, `wrjtvl`, the system data) become the kept value: the host's setting survives the
// run. A program that never wrote a value never has it changed under it.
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
// The run of `task` has ended: its marks go, and every value it marked that no other run holds
// goes back to the value kept for it.
void RunEnds(int task);
// The system data have been sent: a jog end velocity that a run holds goes back to the sent one.
void SystemDataSent();
// No run holds anything (a fresh controller).
void Clear();

}  // namespace zmu::tasks::values
