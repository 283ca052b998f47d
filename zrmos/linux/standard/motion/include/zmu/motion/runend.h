// The end of a program task's run, as the motion side sees it: what the run left queued and never
// started, and a path of it that was left moving with nothing behind it.
//
// The task library calls the entry point here at a run's end (its program ended, stopped on an
// error, was stopped, reset or started anew, or a download replaced it); the motion side, which
// includes nothing of the tasks, asks back whether a task still runs through
// ProfileServices::TaskRunning, which the run-time binds to the task library.
#pragma once

#include <cstdint>

namespace zmu::motion {

// The end of task `task`'s run (its program ended or was stopped, reset, started anew or
// replaced); the task counts its next run from here. Elements queued and never started (the
// spooler stands, no element in work, no wait) are given up as a jog gives them up (the target
// becomes the set-point) on every axis whose queued elements were all queued by runs that are
// over, this one or an earlier one; what another task's running program queued stays, whatever
// this run did on the axis. Elements that only hold the axis still (a part program's passive
// axis whose loop is open) are given up without a word: they are no lost move. `axes` (a mask,
// bit n for axis n: the axes the run moved) names the axes whose elements of no recorded queuer
// are this run's. Moves in work run on. An axis that a path of an ended run left moving at its end velocity with nothing queued is brought to
// rest at the path's deceleration, with ERRORREG 0x2 and a log line. Takes zrmos_rt_mutex
// itself.
void TaskMotionEnds(std::int32_t task, std::uint32_t axes);

}  // namespace zmu::motion
