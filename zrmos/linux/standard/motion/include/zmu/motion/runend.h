// The end of a program task's run, as the motion side sees it: what the run left queued and never
// started, and a path of it that was left moving with nothing behind it.
//
// The task library calls the entry points here at a run's end (its program ended or stopped on
// an error, was reset or started anew, or a download replaced it) and before a run takes axes.
// Whether a task still runs and where its current line goes the motion side, which includes
// nothing of the tasks, reads from the task words that the task library points here (TaskWords).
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
// (those behind a spooler wait with the wait, also from a wait still queued behind the element
// in work on), and with them its points loaded into the spline pool and the contour segments a
// transformation holds back for it (call before TaskMotionEnds). Takes zrmos_rt_mutex itself.
void TaskMotionFails(std::int32_t task);

// Task `task`'s current run queues on the listed axes (axis in the low 24 bits of an entry) or
// starts their spoolers: the never-started elements that ended runs left on them are given up
// first, on every axis those elements were queued on, each element whole (a run with an element
// that cannot go on some axis, because it is in work or queued to run before any wait, is kept
// on all), with a log line naming their task; elements between stretches that stay are read past
// by the decoder. Elements behind a spooler wait have not begun to move: an axis that waits
// gives them up with the wait, and an axis with an element in work gives up what lies from its
// first queued wait on ("... waited behind a spooler wait; given up ..."). So are the points
// that ended runs loaded into the spline pool when the pool shares one of the listed axes, and
// the contour segments that a transformation sharing one of the listed axes holds back for an
// ended run. Takes zrmos_rt_mutex itself.
void RunTakesAxes(std::int32_t task, std::int32_t n, const std::int32_t* axes);
// Task `task`'s current run deletes the spooled motion of the listed axes (SDELS): the
// never-started elements that ended runs queued there are given up first as RunTakesAxes gives
// them up (each whole, on every axis it spans; "before task N's run deletes a queue they are on"),
// as an ended run's element that spans an axis the delete leaves would run there alone. What
// waits outside the spoolers (held segments, loaded points) is not touched by a delete and stays.
void RunDeletesOnAxes(std::int32_t task, std::int32_t n, const std::int32_t* axes);
// Task `task`'s run starts the spoolers of the listed axes (SSMS; STOPTOSS acting for the task).
// As RunTakesAxes, but the starting run is the task's current one while it is `live`, and after
// its end the latest of the task's runs with elements queued on the listed axes, whose elements
// are then started as its own and not given up. Every other task's live run whose queued
// elements the start takes along is named in the log, one line per axis. Takes zrmos_rt_mutex
// itself.
void RunStartsAxes(std::int32_t task, bool live, std::int32_t n, const std::int32_t* axes);

// Task `task` begins a run (a start, a continue at the program's first instruction, a single
// step), begun by task `starter`'s current run (-1 or any other number: the host or the kernel).
// Published for the host with every axis's owners (GdC::runtree). Takes zrmos_rt_mutex itself.
void RunBegins(std::int32_t task, std::int32_t starter);

// The run that what this thread queues for task `task` now is recorded as: the task's current
// run, or the run a QueueAs of this thread names (0 for the host and a task outside 0..3).
std::uint32_t RunQueuingFor(std::int32_t task);
// Whether run `run` of task `task` has ended (its task counted a later run); never for the host.
bool RunHasEnded(std::int32_t task, std::uint32_t run);

// What waits outside the spoolers (a loaded spline point, a segment held back by a
// transformation) keeps the run that made it: while a QueueAs lives in a thread, what that thread
// queues for task `task` is recorded as run `run` of the task, not as its current run.
class QueueAs {
  public:
    QueueAs(std::int32_t task, std::uint32_t run);
    ~QueueAs();
    QueueAs(const QueueAs&) = delete;
    QueueAs& operator=(const QueueAs&) = delete;

  private:
    std::int32_t task_;
    std::uint32_t run_;
    bool on_;
};

// The axis functions that a host and a program call alike (the jogs, the stops) write their
// elements unnoted, as the host's: while a QueueFor lives in a thread, what that thread writes
// unnoted is recorded as task `task`'s current run.
class QueueFor {
  public:
    explicit QueueFor(std::int32_t task);
    ~QueueFor();
    QueueFor(const QueueFor&) = delete;
    QueueFor& operator=(const QueueFor&) = delete;

  private:
    std::int32_t task_;
};

// What the motion side reads of program task 0..3, pointed here by the task library where it
// makes its task records and cleared where it frees them: the task's current-line word, which the
// profile generator sets to the program line of the element in work, and its state word, which
// says that the task runs while (*state & ~state_ignored) == state_running.
struct TaskWords {
    std::int32_t* line = nullptr;
    const std::int32_t* state = nullptr;
    std::int32_t state_ignored = 0;
    std::int32_t state_running = 0;
};
// Sets the words of `task` (0..3; others are ignored). Before the first call no task library is
// there: every task runs, and a current-line word asked for is refused with a log line.
void TaskWordsAt(std::int32_t task, const TaskWords& words);
// Whether task `task` runs (its state word is running, also while it waits for its next tick);
// false for a task outside 0..3 or without a state word.
bool TaskRuns(std::int32_t task);
// The current-line word of task `task`, or null.
std::int32_t* TaskLineWord(std::int32_t task);

}  // namespace zmu::motion
