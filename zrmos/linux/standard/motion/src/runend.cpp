// What a task's run leaves on the axes when it ends: moves it queued that never started, and a
// path that ended at its end velocity with nothing queued behind it.
//
// A run is one start of a task's program until its end; every task counts its runs. Each
// writer of a move notes its task and run in the axis's queue marks (NoteQueuedBy), and the
// decoder hands them on to the element it takes: what a run's end gives up or brakes is what
// that run queued, never what another task queued on the same axis, and a path of an ended run
// is braked even while the same task already runs its next program.
//
// A path or line ends at its end velocity (TRTVL, or what the look-ahead planned) and, when
// nothing follows, the axis keeps that velocity until a next segment takes over. While the task
// that spooled it runs, that next segment is the task's own; once the task no longer runs nothing
// will come, and the axis would move on without limit. Such an axis is brought to rest along its
// path at the path's deceleration, and the stop is reported (ERRORREG 0x2 and the log). Motion
// that has no end on purpose (a home search, position or velocity blocks, a host's move) belongs
// to no task and is left alone.
#include "zmu/motion/runend.h"

#include <array>
#include <atomic>
#include <cmath>

#include "profile_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The program tasks 0 to 3.
constexpr std::size_t kProgramTasks = 4;
// The current run of every task: changed at each end of a run, read by the sample cycle.
std::array<std::atomic<std::uint32_t>, kProgramTasks> g_runs{};

bool KnownTask(std::int32_t task) {
    return task >= 0 && static_cast<std::size_t>(task) < kProgramTasks;
}

std::uint32_t CurrentRun(std::int32_t task) {
    return g_runs[static_cast<std::size_t>(task)].load(std::memory_order_acquire);
}

// A run has ended when its task counted a later one or no longer runs. The host's elements
// (and those of no known task) belong to no run that ends.
bool RunEnded(std::int32_t task, std::uint32_t run) {
    if (!KnownTask(task)) return false;
    if (run != kAnyRun && run != CurrentRun(task)) return true;
    return !PSvc().TaskRunning(task);
}

// A run is over once its task counted a later one: its queued elements are given up. A task
// stopped within its run (a STOP that a continue resumes) keeps its queue.
bool RunOver(std::int32_t task, std::uint32_t run) {
    if (!KnownTask(task)) return false;
    return run == kAnyRun ? !PSvc().TaskRunning(task) : run != CurrentRun(task);
}

bool Running(const GdC& g) {
    return (g.ctrlrflags & kCfSpoolRun) != 0;
}

bool Waits(const GdC& g) {
    return g.spwait != 0 || g.spwaitin != 0 || g.spwaitz || g.syncmask != 0 || g.spwaitb;
}

// Elements are queued and none was started: no element is in work, no wait holds them back, and
// the spooler stands or the axis's loop is open (an open axis takes no element: what a program
// queued on it would run once someone closes the loop; the open-loop step output, which takes
// its element with the loop open, is left alone).
bool NeverStarted(const GdC& g) {
    if (g.ctrlrflags & kCfOlStep) return false;
    const bool open = (g.axst & wire::kAxstCl) == 0;
    return g.nspooled > 0 && (!Running(g) || open) && g.profstate == kProfIdle && !Waits(g);
}

// Drops the marks of elements the decoder has read past: a mark stays first until the decoder
// reaches the element that a later mark begins with.
void DropReadMarks(ProfileAxis& p, std::uint32_t read) {
    int first = 0;
    for (int i = 1; i < p.nmarks; ++i)
        if (p.marks[static_cast<std::size_t>(i)].at == read) first = i;
    if (first == 0) return;
    for (int i = first; i < p.nmarks; ++i)
        p.marks[static_cast<std::size_t>(i - first)] = p.marks[static_cast<std::size_t>(i)];
    p.nmarks -= first;
}

// Who queued what a run's end gives up: the task of the first element, and whether any of them
// moves the axis.
struct Queuer {
    std::int32_t task = -1;
    bool moves = true;
};

// The queued elements of the axis belong to runs that are over only (the one that ends now, or
// one that ended before while another run's elements stood behind it); `queuer` takes the task
// that queued the first of them. Elements of no recorded queuer are the ending run's when that
// run moved the axis.
bool QueuedByEndedRuns(GdC& g, bool moved, std::int32_t ending, Queuer& queuer) {
    ProfileAxis& p = PAxis(g);
    DropReadMarks(p, g.sprd.offset());
    if (p.nmarks == 0) {
        queuer = {ending, true};
        return moved;
    }
    queuer = {p.marks[0].task, false};
    for (int i = 0; i < p.nmarks; ++i) {
        const QueueMark& m = p.marks[static_cast<std::size_t>(i)];
        if (!RunOver(m.task, m.run)) return false;
        queuer.moves = queuer.moves || m.moves;
    }
    return true;
}

// The queue is given up as a jog gives it up: the target becomes the set-point. Elements that
// would only have held the axis still are no lost move: nothing is said of them.
void GiveUpQueue(GdC& g, const Queuer& queuer) {
    const std::int32_t elements = g.nspooled;
    ClearSpooler(g, 0);
    g.tp = g.pend = g.dp;
    g.tv = g.dv;
    if (!queuer.moves) return;
    board::printk(KERN_INFO
                  "A%i: %i queued elements of task %i were never started; given up with the "
                  "task's run\n",
                  AxisOf(g) + 1, elements, queuer.task);
}

// The axis is left moving by a path of an ended run: it stands idle with nothing queued.
bool LeftMoving(const GdC& g) {
    const ProfileAxis& p = PAxis(g);
    return p.endtask >= 0 && g.dv != 0 && g.nspooled <= 0 && !Running(g) &&
           g.profstate == kProfIdle && RunEnded(p.endtask, p.endrun);
}

// The run that ends now: the task counts its next one (never kAnyRun, which names no run).
void EndRun(std::int32_t task) {
    std::atomic<std::uint32_t>& run = g_runs[static_cast<std::size_t>(task)];
    if (run.fetch_add(1, std::memory_order_acq_rel) + 1 == kAnyRun)
        run.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

namespace detail {

void NoteEndedMoving(GdC& g) {
    ProfileAxis& p = PAxis(g);
    p.endtask = p.elemtask;
    p.endrun = p.elemrun;
    if (p.endtask < 0) return;
    // Along the path every axis brakes in the same time: its share of the path deceleration is
    // its share of the path velocity. Without a path velocity the axis's stop deceleration.
    const double share = g.vend > 1e-20 ? std::fabs(g.dv) / g.vend : 0.0;
    p.enddec = p.elemacc > 0 && share > 0 ? p.elemacc * share : SysData(AxisOf(g)).sdec.incr;
}

bool LeftMovingByEndedRun(GdC& g) {
    ProfileAxis& p = PAxis(g);
    if (p.endtask < 0) return false;
    if (g.dv == 0) {
        p.endtask = -1;
        return false;
    }
    return LeftMoving(g);
}

QueueMark TakeQueuer(GdC& g, std::uint32_t at) {
    ProfileAxis& p = PAxis(g);
    DropReadMarks(p, at);
    p.readowner = p.nmarks > 0 ? p.marks[0] : QueueMark{};
    return p.readowner;
}

void BringToRest(GdC& g) {
    ProfileAxis& p = PAxis(g);
    const std::int32_t task = p.endtask;
    p.endtask = -1;
    const wire::StopElement e{wire::kOpStop, 0, p.enddec};
    if (SpoolerPut(g, &e, sizeof e) != SpoolStatus::Ok) return;
    SetBits(g.ctrlrflags, kCfSpoolRun);
    const double per_second = SG().timefactor[0] > 0 ? 1.0 / SG().timefactor[0] : 0.0;
    const double factor = PositionFactor(g);
    const double velocity = factor != 0 ? g.dv / factor * per_second : g.dv;
    board::printk(KERN_WARNING
                  "A%i: task %i no longer runs and its path left the axis moving at %.3f units/s "
                  "with nothing queued: brought to rest at the path deceleration\n",
                  AxisOf(g) + 1, task, velocity);
    RaiseError(kErrorregEndedMoving);
}

}  // namespace detail

void NoteQueuedBy(GdC& g, std::int32_t task, bool moves) {
    ProfileAxis& p = PAxis(g);
    const QueueMark mark{g.spwr.offset(), task, KnownTask(task) ? CurrentRun(task) : kAnyRun,
                         moves};
    if (g.nspooled <= 0) p.nmarks = 0;
    if (p.nmarks > 0) {
        QueueMark& last = p.marks[static_cast<std::size_t>(p.nmarks - 1)];
        if (last.task == mark.task && last.run == mark.run) {
            last.moves = last.moves || moves;
            return;
        }
        // An element begun there and not placed: the new writer's from there on.
        if (last.at == mark.at) {
            last = mark;
            return;
        }
        if (p.nmarks == kQueueMarks) {
            last.run = kAnyRun;
            last.moves = last.moves || moves;
            if (last.task != task) last.task = -1;
            return;
        }
    }
    p.marks[static_cast<std::size_t>(p.nmarks++)] = mark;
}

void TaskMotionEnds(std::int32_t task, std::uint32_t axes) {
    if (!KnownTask(task)) return;
    {
        RtLock lock;
        EndRun(task);
    }
    const int n = AxisCount();
    for (int a = 0; a < n && a < kAxisRecords; ++a) {
        GdC& g = Axis(a);
        RtLock lock;
        Queuer queuer;
        if (NeverStarted(g) && QueuedByEndedRuns(g, ((axes >> a) & 1u) != 0, task, queuer))
            GiveUpQueue(g, queuer);
        if (LeftMoving(g)) BringToRest(g);
    }
}

}  // namespace zmu::motion
