// The end of a program task's run, as the motion side sees it: what the run left queued and never
// started, and a path of it that was left moving with nothing behind it.
//
// The task library calls the entry points here at a run's end (its program ended or stopped on
// an error, was reset or started anew, or a download replaced it) and before a run takes axes;
// the motion side, which includes nothing of the tasks, asks back whether a task still runs through
// ProfileServices::TaskRunning, which the run-time binds to the task library.
#pragma once

#include <cstdint>

namespace zmu::motion {

// The end of task `task`'s run (its program ended or was reset, started anew or replaced, or
// the system reset); the task counts its next run from here. Its elements that never started stay
// for the host to start or delete (RunTakesAxes gives them up before another run takes their
// axes), except on an axis whose loop is open: closing the loop empties the spooler, so they are
// given up (with every other axis's share of those elements: an element is given up whole).
// Elements that only hold the axis still (a part program's passive axis) are given up without a
// word. Moves in work run on. An axis that a path of an ended run left moving at its end velocity
// with nothing queued is brought to rest at the path's deceleration, with ERRORREG 0x2 and a log
// line. `axes` (the axes the run moved) is not needed: every element names its owner. Takes
// zrmos_rt_mutex itself.
void TaskMotionEnds(std::int32_t task, std::uint32_t axes);

// A run that ends on an error gives up its elements that never started at once, on every axis
// (call before TaskMotionEnds). Takes zrmos_rt_mutex itself.
void TaskMotionFails(std::int32_t task);

// Task `task`'s current run queues on the listed axes (axis in the low 24 bits of an entry) or
// starts their spoolers: the never-started elements that ended runs left on them are given up
// first, on every axis those elements were queued on, each element whole (a run with an element
// that cannot go on some axis, because it is in work or waits, is kept on all), with a log line
// naming their task; elements between stretches that stay are read past by the decoder. Takes
// zrmos_rt_mutex itself.
void RunTakesAxes(std::int32_t task, std::int32_t n, const std::int32_t* axes);

}  // namespace zmu::motion
