// The spooler commands of the host and of tasks on a list of axes: start (every listed axis
// with spooled elements starts in the same sample), the replay of the sequence marked at the
// last start, stop, delete, the spooler function element, the end of a chained sequence and the
// end velocity of a queued sequence.
#include <algorithm>
#include <array>

#include "path_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/objecthandles.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace {

std::int32_t AxisOfEntry(std::int32_t entry) {
    return entry & 0xFFFFFF;
}

// Axis command `code` on every listed axis, taken over by the sample cycle before the call
// returns.
void PostAndWait(std::int32_t code, std::int32_t n, const std::int32_t* axes) {
    CTRLRWaitSyncSema(n, axes);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis < kAxisRecords) CTRLRCmd_as(code, axis);
    }
    CTRLRSetSyncSema(n, axes);
    CTRLRWaitSyncSema(n, axes);
}

// A resource handle of the special function 3000: it must name a valid object of the controller's
// object handle table; a host number is never taken as an address.
bool ValidHandle(std::int32_t handle) {
    return ObjectHandleValid(handle);
}

// What the sequence still holds back before it can end: the pending contour segment of the
// transformation object of the listed axes (its Zpw list runs after it), then the spline points
// loaded but not yet spooled.
void FlushHeldSegments(std::int32_t starter, std::int32_t n, const std::int32_t* axes) {
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < n; ++i) mask |= 1u << (AxisOfEntry(axes[i]) % 32);
    ExecuteLastProf(TransformationWithin(mask));
    RunSplinePoolAlong(starter, n, axes, nullptr);
}

// The end of a chained sequence (spooler function 2001, no element): the held segments are
// spooled, the newest chained element of every listed axis ends at rest, and the start pass
// plans the chain to stop there.
void EndSequence(std::int32_t starter, std::int32_t n, const std::int32_t* axes) {
    FlushHeldSegments(starter, n, axes);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords) continue;
        GdC& g = Axis(axis);
        RtLock lock;
        if (g.lastvep.is_null()) continue;
        if (WindowBytes(g.lastvep.offset(), sizeof(double)) != nullptr)
            StoreAt(g.lastvep.offset(), 0.0);
        g.tv = 0.0;
        g.lastvep = {};
    }
    LookAheadSeqSSF(n, axes);
}

// Every start of a list of axes is one start, counted here (0 stands for none): the axes it
// starts share its number in their marks.
std::uint32_t starts = 0;

std::uint32_t NextStart() {
    if (++starts == 0) ++starts;
    return starts;
}

// An axis a replay rewinds: its spooler is empty and the last start marked two elements or
// more.
bool Replayable(const GdC& g) {
    return g.nspooled < 1 && g.marknspooled >= 2;
}

bool Listed(std::int32_t axis, std::int32_t n, const std::int32_t* axes) {
    for (std::int32_t i = 0; i < n; ++i)
        if (AxisOfEntry(axes[i]) == axis) return true;
    return false;
}

// Another axis that the start of `g`'s marks marked too and that the replay of the listed axes
// does not rewind with it: not listed, not rewound, or marked since by another start. -1: none.
std::int32_t LeftBehind(const GdC& g, std::int32_t n, const std::int32_t* axes) {
    const ProfileAxis& p = PAxis(g);
    const std::uint32_t others = p.markaxes & ~(1u << AxisOf(g));
    for (std::int32_t axis = 0; axis < kAxisRecords; ++axis) {
        if (!((others >> axis) & 1u)) continue;
        const GdC& o = Axis(axis);
        if (!Listed(axis, n, axes) || !Replayable(o) || PAxis(o).markstart != p.markstart)
            return axis;
    }
    return -1;
}

// A replay rewinds each listed axis to its own marks. It is refused (log line, ERRORREG 0x200)
// when the marked elements of an axis it would rewind were overwritten since, or when an axis
// it would rewind holds marked path elements of a start that also marked an axis the replay
// leaves: the path would run again on some of its axes only. The caller holds zrmos_rt_mutex.
bool ReplayRefused(std::int32_t n, const std::int32_t* axes) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords || !Replayable(Axis(axis))) continue;
        const GdC& g = Axis(axis);
        if (!MarkedBytesIntact(g)) {
            board::printk(KERN_ERR
                          "A%i: marked sequence overwritten by later elements; not replayed\n",
                          AxisOf(g) + 1);
            RaiseError(wire::kErrorregCommand);
            return true;
        }
        const std::int32_t left = g.marknpathseg > 0 ? LeftBehind(g, n, axes) : -1;
        if (left >= 0) {
            board::printk(KERN_ERR
                          "A%i: marked path of a start that also marked A%i, which is not "
                          "replayed with it; not replayed\n",
                          AxisOf(g) + 1, left + 1);
            RaiseError(wire::kErrorregCommand);
            return true;
        }
    }
    return false;
}

// An empty spooler before a replay: back to the marks of the last start when they hold a
// sequence of two elements or more, whoever made that start; else the set-point becomes the
// target. The write pointer goes back to the end of the marked sequence too: what was appended
// since has run, and the next element belongs behind the replayed ones, where the free bytes of
// the mark begin. The replayed elements are owned by `replayer` (task -1: the host). The caller
// holds zrmos_rt_mutex and has checked the marks (ReplayRefused).
void RewindToMark(GdC& g, std::int32_t replayer) {
    if (Replayable(g)) {
        ProfileAxis& p = PAxis(g);
        g.nspooled = g.marknspooled;
        g.npathseg = g.marknpathseg;
        g.lsm = g.marklsm;
        g.sprd = g.marksprd;
        g.spwr = p.markspwr;
        p.spwrlaps = p.markspwrlaps;
        ClearBits(g.ctrlrflags, kCfSpoolRun);
        SetBits(g.axst, wire::kAxstPe);
        OwnReplay(g, replayer);
    } else {
        ClearBits(g.ctrlrflags, kCfSpoolRun);
        g.tp = g.pend = g.dp;
        SetBits(g.axst, wire::kAxstPe);
        g.tv = g.dv;
        SpoolerSyncRemoveEntry(g);
    }
    g.vmax = 0.0;
}

// Rewinds the listed axes with an empty spooler for `replayer` (task -1: the host) and starts
// them with the listed axes that still hold elements; a refused replay rewinds and starts
// nothing.
void Replay(std::int32_t replayer, std::int32_t n, const std::int32_t* axes) {
    {
        RtLock lock;
        if (ReplayRefused(n, axes)) return;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t axis = AxisOfEntry(axes[i]);
            if (axis < kAxisRecords && Axis(axis).nspooled < 1) RewindToMark(Axis(axis), replayer);
        }
    }
    StartSpoolers(replayer, n, axes);
}

}  // namespace

void MFssmsr(std::int32_t n, const std::int32_t* axes) {
    Replay(-1, n, axes);
}

void TaskSsmsr(std::int32_t task, std::int32_t n, const std::int32_t* axes) {
    RunStartsAxes(task, true, n, axes);
    Replay(task, n, axes);
}

void MFsstvl(std::int32_t n, const std::int32_t* axes, const double* vend) {
    double v = *vend;
    ElementTable last{};
    {
        RtLock lock;
        for (std::int32_t i = 0; i < n && i < kAxisRecords; ++i) {
            const std::int32_t axis = AxisOfEntry(axes[i]);
            if (axis >= kAxisRecords) continue;
            const Elem seg = LastSeg(Axis(axis));
            if (!seg) continue;
            if (i == 0) v = std::min(v, seg.vjmax());
            seg.vend(v);
            last[static_cast<std::size_t>(axis)] = seg.at;
        }
    }
    LookAheadSeqBackward(n, axes, last);
}

void MFssms(std::int32_t n, const std::int32_t* axes) {
    StartSpoolers(-1, n, axes);
}

void TaskSsms(std::int32_t task, std::int32_t n, const std::int32_t* axes) {
    TaskSsmsFor(task, true, n, axes);
}

void TaskSsmsFor(std::int32_t task, bool live, std::int32_t n, const std::int32_t* axes) {
    RunStartsAxes(task, live, n, axes);
    StartSpoolers(task, n, axes);
}

void StartSpoolers(std::int32_t starter, std::int32_t n, const std::int32_t* axes) {
    if (Spl().blocksize == 0) RunSplinePoolAlong(starter, n, axes, nullptr);
    CTRLRWaitSyncSema(n, axes);
    RtLock lock;
    std::array<std::int32_t, kAxisRecords> start{};
    int count = 0;
    for (std::int32_t i = 0; i < n && count < kAxisRecords; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords || Axis(axis).nspooled < 1) continue;
        ClearBits(Axis(axis).axst, wire::kAxstPe | wire::kAxstIp);
        start[static_cast<std::size_t>(count++)] = axis;
    }
    if (count == 0) return;
    const std::uint32_t id = NextStart();
    for (int i = 0; i < count; ++i) {
        GdC& g = Axis(start[static_cast<std::size_t>(i)]);
        NoteStarter(g, starter);
        PAxis(g).startid = id;
    }
    for (int i = 0; i < count; ++i) CTRLRCmd_as(53, start[static_cast<std::size_t>(i)]);
    CTRLRSetSyncSema(count, start.data());
}

void MFsstps(std::int32_t n, const std::int32_t* axes) {
    PostAndWait(54, n, axes);
}

void MFsdels(std::int32_t n, const std::int32_t* axes) {
    PostAndWait(55, n, axes);
}

void TaskSdels(std::int32_t task, std::int32_t n, const std::int32_t* axes) {
    RunDeletesOnAxes(task, n, axes);
    MFsdels(n, axes);
}

void MFssf(std::int32_t n, const std::int32_t* axes, std::int32_t subcode, double value,
           std::int32_t lineorpcap, std::int32_t task) {
    if (n <= 0) return;
    if (subcode == kSsfEndSequence) return EndSequence(task, n, axes);
    if (subcode == kSsfHandle && !ValidHandle(lineorpcap)) {
        board::printk(KERN_ERR "No valid Handle (0x%x) found at SSFI (3000)\n",
                      static_cast<unsigned>(lineorpcap));
        RaiseError(wire::kErrorregCommand);
        return;
    }
    const wire::SpecialFunctionElement e{wire::kOpSpecialFunction, subcode, value, lineorpcap, 0};
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords) continue;
        RtLock lock;
        if (SpecialFunctionHolds(subcode))
            NoteQueuedWait(Axis(axis), task);
        else
            NoteQueuedBy(Axis(axis), task);
        SpoolerPut(Axis(axis), &e, sizeof e);
    }
}

}  // namespace zmu::motion
