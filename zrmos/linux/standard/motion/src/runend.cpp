// What a task's run leaves on the axes when it ends: moves it queued that never started, and a
// path that ended at its end velocity with nothing queued behind it.
//
// A path or line ends at its end velocity (TRTVL, or what the look-ahead planned) and, when
// nothing follows, the axis keeps that velocity until a next segment takes over. While the task
// that spooled it runs, that next segment is the task's own; once the task no longer runs nothing
// will come, and the axis would move on without limit. Such an axis is brought to rest along its
// path at the path's deceleration, and the stop is reported (ERRORREG 0x2 and the log). Motion
// that has no end on purpose (a home search, position or velocity blocks, a host's move) belongs
// to no task and is left alone.
#include <cmath>

#include "profile_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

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

// The queue is given up as a jog gives it up: the target becomes the set-point.
void GiveUpQueue(GdC& g, std::int32_t task) {
    const std::int32_t elements = g.nspooled;
    ClearSpooler(g, 0);
    g.tp = g.pend = g.dp;
    g.tv = g.dv;
    board::printk(KERN_INFO
                  "A%i: %i queued elements of task %i were never started; given up with the "
                  "task's run\n",
                  AxisOf(g) + 1, elements, task);
}

// The axis is left moving by a path of a task's run: it stands idle with nothing queued.
bool LeftMoving(const GdC& g, std::int32_t task) {
    return PAxis(g).endtask == task && g.dv != 0 && g.nspooled <= 0 && !Running(g) &&
           g.profstate == kProfIdle;
}

}  // namespace

namespace detail {

void NoteEndedMoving(GdC& g) {
    ProfileAxis& p = PAxis(g);
    p.endtask = p.elemtask;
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
    return LeftMoving(g, p.endtask) && !PSvc().TaskRunning(p.endtask);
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

void TaskMotionEnds(std::int32_t task, std::uint32_t axes) {
    const int n = AxisCount();
    for (int a = 0; a < n && a < kAxisRecords; ++a) {
        GdC& g = Axis(a);
        RtLock lock;
        if (((axes >> a) & 1u) != 0 && NeverStarted(g)) GiveUpQueue(g, task);
        if (LeftMoving(g, task)) BringToRest(g);
    }
}

}  // namespace zmu::motion
