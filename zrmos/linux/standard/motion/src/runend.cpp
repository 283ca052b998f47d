// Who owns what the spoolers hold, and what a task's run leaves on the axes when it ends: moves it
// queued that never started, and a path that ended at its end velocity with nothing queued
// behind it or only elements that were never started.
//
// A run is one start of a task's program until its end; every task counts its runs. Every
// element in a spooler has one owner, a task's run or the host, recorded beside the spooler for
// as long as the element is queued (QueueOwner: one record per stretch that one owner queued in a
// row, in a ring sized to what the spooler can hold). A writer notes its owner before it places
// an element (NoteQueuedBy); an element that no writer noted is the host's. The decoder hands the
// owner on to the element it takes: what a run's end brakes is what that run queued, never what
// another task or the host queued on the same axis, and a path of an ended run is braked even
// while the same task already runs its next program.
//
// An ended run's elements that never started stay for the host to start or delete, but no other
// run starts them: before a run queues on an axis or starts its spooler they are given up, on
// every axis they were queued on (an element spanning several axes is given up whole or kept
// whole), with a log line naming their owner. A run that ends on an error gives its own up at
// once; so does a run's end for elements on an axis whose loop is open (closing the loop empties
// the spooler, so they could never run).
//
// Elements behind a spooler wait (a time, inputs, a word, a sync bit, a stop of the spooler) have
// not begun to move either: they are their run's pending motion, whether the axis waits now or
// the wait is still queued behind the element in work. Every wait a writer places begins an owner
// record of its own (QueueOwner::waits), so what lies behind it can go from the wait on. At a
// normal end they stay, and the wait still releases them; before another run takes the axis, and
// at their run's error, they are given up with their wait (its words cleared as ClearSpooler
// clears them), and what others queued behind stays queued, unstarted.
//
// What waits outside the spoolers carries its run the same way: the points loaded into the
// controller-wide spline pool (splineload.cpp) and the contour segment that a transformation holds
// back until the next one decides its corner (contour.cpp). When they are spooled later they are
// recorded as the run that made them (QueueAs), they go with that run when it ends on an error,
// and they are given up before another run takes their axes (for the pool: any axes, as every
// start and chained segment runs the whole pool).
//
// A path or line ends at its end velocity (TRTVL, or what the look-ahead planned) and, when
// nothing follows, the axis keeps that velocity until a next segment takes over. While the run
// that spooled it goes on, that next segment is the run's own; once the task no longer runs
// nothing will come, and the axis would move on without limit. Such an axis is brought to rest
// along its path at the path's deceleration, and the stop is reported (ERRORREG 0x2 and the
// log). A program's jog to a distance or a position ends at its axis's jog end velocity the same
// way and is braked at its jog deceleration. A delete of the spooler (sdels) while no element is
// in work (a jog that took the axis over from a line and never began) leaves the axis at the
// velocity of the element last in work: that element's run owns it the same way; where no run
// answers for it (the host's block deleted while it ran) the delete brings it to rest at once, at
// the axis's stop deceleration, with a log line. An element that ends at a velocity before
// elements that a delete or a stop left its spooler not running into is left moving as with
// nothing queued. Motion that has no end on purpose (a home search, position or velocity blocks, a
// host's move or jog) is the host's and is left alone.
#include "zmu/motion/runend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "profile_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The program tasks 0 to 3.
constexpr std::size_t kProgramTasks = 4;
// The current run of every task: changed at each end of a run, read by the sample cycle.
std::array<std::atomic<std::uint32_t>, kProgramTasks> g_runs{};

// The owner records of every axis (ProfileAxis::ownerhead/nowners index them).
std::array<std::vector<QueueOwner>, kAxisRecords> g_owners;

// The read offset of an element in work whose owner record went (no window offset is this).
constexpr std::uint32_t kReadFromNoRecord = ~std::uint32_t{0};

// The smallest element a spooler holds: a spooler of `bytes` holds at most one per 8 bytes, and
// one more that begins in the ring and ends in its tail.
constexpr std::int32_t kSmallestElement = 8;

bool KnownTask(std::int32_t task) {
    return task >= 0 && static_cast<std::size_t>(task) < kProgramTasks;
}

// The task words (TaskWords), and whether the task library has set any yet.
std::array<TaskWords, kProgramTasks> g_taskwords{};
bool g_taskwords_set = false;

std::uint32_t CurrentRun(std::int32_t task) {
    return g_runs[static_cast<std::size_t>(task)].load(std::memory_order_acquire);
}

// The run that what this thread queues for a task is recorded as, set by QueueAs.
struct Acting {
    std::int32_t task = -1;
    std::uint32_t run = 0;
};
thread_local Acting t_acting;
// The owner of what this thread writes unnoted, set by QueueFor (-1: the host).
thread_local std::int32_t t_unnoted = -1;
// The axes of the element this thread places, set by QueueSpan (0: its own axis only).
thread_local std::uint32_t t_span = 0;

std::uint32_t RunQueuing(std::int32_t task) {
    if (!KnownTask(task)) return 0;
    return t_acting.task == task ? t_acting.run : CurrentRun(task);
}

// A run is over once its task counted a later one. The host's elements belong to no run.
bool RunOver(const QueueOwner& o) {
    return KnownTask(o.task) && o.run != CurrentRun(o.task);
}

// A path of a run is braked once the run is over or its task no longer runs (stopped: nothing
// of it will follow the path).
bool RunEnded(std::int32_t task, std::uint32_t run) {
    if (!KnownTask(task)) return false;
    return run != CurrentRun(task) || !TaskRuns(task);
}

// The owner record of task `task`'s current run (-1: the host) from window offset `at` on, with
// the writers' bookkeeping as it stands.
QueueOwner OwnerFrom(const GdC& g, std::uint32_t at, std::int32_t task, bool moves) {
    QueueOwner o;
    o.at = at;
    o.task = task;
    o.run = RunQueuing(task);
    o.moves = moves;
    o.tp = g.tp;
    o.tv = g.tv;
    o.lastseg = g.lastseg;
    o.lastvep = g.lastvep;
    return o;
}

bool SameRun(const QueueOwner& a, const QueueOwner& b) {
    return a.task == b.task && a.run == b.run;
}

// ---- The ring of owner records --------------------------------------------------------------

std::vector<QueueOwner>& Ring(const GdC& g) {
    return g_owners[static_cast<std::size_t>(AxisOf(g))];
}

QueueOwner& OwnerAt(const GdC& g, std::int32_t i) {
    std::vector<QueueOwner>& ring = Ring(g);
    const ProfileAxis& p = PAxis(g);
    return ring[static_cast<std::size_t>(p.ownerhead + i) % ring.size()];
}

// The ring with room for `records`, the records in use kept in their order.
void Resize(GdC& g, std::size_t records) {
    std::vector<QueueOwner> bigger(records);
    ProfileAxis& p = PAxis(g);
    for (std::int32_t i = 0; i < p.nowners; ++i)
        bigger[static_cast<std::size_t>(i)] = OwnerAt(g, i);
    Ring(g).swap(bigger);
    p.ownerhead = 0;
    OwnersChanged(g);
}

void Push(GdC& g, const QueueOwner& o) {
    ProfileAxis& p = PAxis(g);
    // A ring too small for another record (a spooler block that was not allocated here, as unit
    // tests set it up) grows; the allocation sizes it so that this never happens in the sample.
    if (static_cast<std::size_t>(p.nowners) >= Ring(g).size())
        Resize(g, std::max<std::size_t>(16, Ring(g).size() * 2));
    p.nowners += 1;
    OwnersChanged(g);
    OwnerAt(g, p.nowners - 1) = o;
}

void PopFront(GdC& g, std::int32_t n) {
    ProfileAxis& p = PAxis(g);
    p.ownerhead =
        static_cast<std::int32_t>(static_cast<std::size_t>(p.ownerhead + n) % Ring(g).size());
    p.nowners -= n;
    OwnersChanged(g);
}

// How far `offset` lies behind `from` in the ring.
std::uint32_t RingDistance(const GdC& g, std::uint32_t from, std::uint32_t offset) {
    const auto size = static_cast<std::uint32_t>(RingSize(g));
    return size == 0 ? 0 : (offset + size - from) % size;
}

// Drops the records of stretches the decoder has read past: a record stays first until the
// decoder reaches the element that the next record begins with.
void DropReadOwners(GdC& g, std::uint32_t read) {
    ProfileAxis& p = PAxis(g);
    while (p.nowners >= 2) {
        const std::uint32_t first = OwnerAt(g, 0).at;
        if (RingDistance(g, first, OwnerAt(g, 1).at) > RingDistance(g, first, read)) break;
        PopFront(g, 1);
    }
}

// ---- Giving elements up ---------------------------------------------------------------------

bool Running(const GdC& g) {
    return (g.ctrlrflags & kCfSpoolRun) != 0;
}

bool Waits(const GdC& g) {
    return g.spwait != 0 || g.spwaitin != 0 || g.spwaitz || g.syncmask != 0 || g.spwaitb;
}

bool LoopOpen(const GdC& g) {
    return (g.axst & wire::kAxstCl) == 0;
}

// Elements are queued and none has begun to move: no element is in work, and the spooler stands,
// waits, or the axis's loop is open (an open axis takes no element; the open-loop step output,
// which takes its element with the loop open, is left alone).
bool Stands(const GdC& g) {
    if (g.ctrlrflags & kCfOlStep) return false;
    return g.nspooled > 0 && (!Running(g) || LoopOpen(g)) && g.profstate == kProfIdle;
}

// The axis waits now: what it holds lies behind the wait.
bool WaitsNow(const GdC& g) {
    return Stands(g) && !Running(g) && Waits(g);
}

// The first owner record whose elements the decoder has not begun to read: the first record
// holds the element in work, unless its stretch begins at the read pointer and the element in
// work was read from another (that element emptied the spooler when it was taken, and its
// record went before the next element was queued: ClearQueueOwners marks it read from none, as
// an emptied spooler may place the next element where the one in work was read from).
std::int32_t FirstUnread(const GdC& g) {
    const ProfileAxis& p = PAxis(g);
    const std::uint32_t read = g.sprd.offset();
    return p.nowners > 0 && OwnerAt(g, 0).at == read && p.readowner.at != read ? 0 : 1;
}

// The first owner record behind the element in work that begins with a wait not yet reached
// (the decoder has not read its first element); the record count when there is none.
std::int32_t QueuedWait(const GdC& g) {
    const std::int32_t n = PAxis(g).nowners;
    for (std::int32_t i = FirstUnread(g); i < n; ++i)
        if (OwnerAt(g, i).waits) return i;
    return n;
}

// Everything the axis holds lies behind a wait: the one it waits on now, or one first in its
// standing queue that the decoder has not read.
bool BehindAWait(const GdC& g) {
    const std::int32_t first = FirstUnread(g);
    return WaitsNow(g) || (first < PAxis(g).nowners && OwnerAt(g, first).waits);
}

// The first record whose stretch may be given up on the axis: every record while it stands,
// those from a queued wait on while an element is in work.
std::int32_t FirstGoing(const GdC& g) {
    if (g.nspooled <= 0) return PAxis(g).nowners;
    return Stands(g) ? 0 : QueuedWait(g);
}

// The elements from window offset `from` up to `to`: their count, bytes and path elements.
struct Span {
    std::int32_t elements = 0;
    std::int32_t bytes = 0;
    std::int32_t paths = 0;
    bool readable = true;
};

std::uint32_t NextElement(const GdC& g, std::uint32_t at, std::int32_t length) {
    const std::uint32_t next = at + static_cast<std::uint32_t>(length);
    const std::uint32_t base = g.spbase.offset();
    return next - base >= static_cast<std::uint32_t>(RingSize(g)) ? base : next;
}

Span Measure(const GdC& g, std::uint32_t from, std::uint32_t to, std::int32_t most) {
    Span s;
    std::uint32_t at = from;
    while (at != to && s.elements < most) {
        const std::int32_t length = SpoolerElementLength(g, at);
        if (length <= 0) {
            s.readable = false;
            break;
        }
        if (IsPathElement(LoadAt<std::int32_t>(at))) s.paths += 1;
        s.elements += 1;
        s.bytes += length;
        at = NextElement(g, at, length);
    }
    return s;
}

// The stretch of record `i`: from its offset up to the next record's (the last: the write
// pointer), at most the elements the spooler counts.
Span StretchOf(const GdC& g, std::int32_t i) {
    const ProfileAxis& p = PAxis(g);
    const std::uint32_t from = i == 0 ? g.sprd.offset() : OwnerAt(g, i).at;
    const std::uint32_t to = i + 1 < p.nowners ? OwnerAt(g, i + 1).at : g.spwr.offset();
    return Measure(g, from, to, g.nspooled);
}

// Why elements are given up, and whether they waited behind a spooler wait (the axis waits now,
// or a wait is queued before them) or never started.
struct Why {
    const char* why;
    bool waited;
};

void Report(const GdC& g, const QueueOwner& o, std::int32_t elements, const Why& why) {
    if (!o.moves || o.givenup || elements <= 0) return;
    if (why.waited)
        board::printk(KERN_INFO
                      "A%i: %i queued elements of task %i waited behind a spooler wait; given up "
                      "%s\n",
                      AxisOf(g) + 1, elements, o.task, why.why);
    else
        board::printk(KERN_INFO
                      "A%i: %i queued elements of task %i were never started; given up %s\n",
                      AxisOf(g) + 1, elements, o.task, why.why);
}

// The wait the axis waits on now goes with its owner's elements: its words are cleared as
// ClearSpooler clears them; what others queued behind it stays, unstarted.
void DropWait(GdC& g) {
    g.spwait = 0;
    g.spwaitin = 0;
    g.spwaitz = {};
    g.spwaitb = {};
    g.syncmask = 0;
    if (g.nspooled <= 0) SetBits(g.axst, wire::kAxstPe);
}

// The queue is given up as a jog gives it up: the target becomes the set-point.
void GiveUpAll(GdC& g, const Why& why) {
    for (std::int32_t i = 0; i < PAxis(g).nowners; ++i)
        Report(g, OwnerAt(g, i), StretchOf(g, i).elements, why);
    ClearSpooler(g, 0);
    g.tp = g.pend = g.dp;
    g.tv = g.dv;
    if (why.waited) DropWait(g);
}

// The first `n` stretches are given up: the read pointer moves past them. The target keeps
// the later elements' share of it (relative moves run on from where the axis stands).
void GiveUpFront(GdC& g, std::int32_t n, const Why& why) {
    const QueueOwner rest = OwnerAt(g, n);
    for (std::int32_t i = 0; i < n; ++i) {
        const Span s = StretchOf(g, i);
        Report(g, OwnerAt(g, i), s.elements, why);
        g.sprd = wire::Ref32<std::uint8_t>(i + 1 < PAxis(g).nowners ? OwnerAt(g, i + 1).at
                                                                    : g.spwr.offset());
        std::atomic_ref<std::int32_t>(g.lsm).fetch_add(s.bytes, std::memory_order_relaxed);
        g.nspooled -= s.elements;
        g.npathseg = std::max(0, g.npathseg - s.paths);
    }
    g.tp -= rest.tp - OwnerAt(g, 0).tp;
    PopFront(g, n);
    if (IsPathElement(LoadAt<std::int32_t>(g.sprd.offset())))
        StoreAt(g.sprd.offset() + offsetof(wire::PathHeader, prev), std::uint32_t{0});
}

// Whether window offset `at` lies in the queue before `end` (the decoder has not read it).
bool Unread(const GdC& g, std::uint32_t at, std::uint32_t end) {
    return RingDistance(g, g.sprd.offset(), at) < RingDistance(g, g.sprd.offset(), end);
}

// The stretches from record `m` on are given up: the write pointer and the writers'
// bookkeeping go back to where the first of them began (a last path element the decoder has
// read since is no longer linked to).
void GiveUpBack(GdC& g, std::int32_t m, const Why& why) {
    ProfileAxis& p = PAxis(g);
    std::int32_t bytes = 0, elements = 0, paths = 0;
    for (std::int32_t i = m; i < p.nowners; ++i) {
        const Span s = StretchOf(g, i);
        Report(g, OwnerAt(g, i), s.elements, why);
        bytes += s.bytes;
        elements += s.elements;
        paths += s.paths;
    }
    const QueueOwner first = OwnerAt(g, m);
    if (first.at > g.spwr.offset()) p.spwrlaps -= 1;
    g.spwr = wire::Ref32<std::uint8_t>(first.at);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(bytes, std::memory_order_relaxed);
    g.nspooled -= elements;
    g.npathseg = std::max(0, g.npathseg - paths);
    g.tp = first.tp;
    g.tv = first.tv;
    g.lastseg = first.lastseg;
    g.lastvep = first.lastvep;
    if (!g.lastseg.is_null() && !Unread(g, g.lastseg.offset(), first.at)) g.lastseg = {};
    if (!g.lastseg.is_null() && InBlock(g, g.lastseg.offset(), sizeof(wire::PathHeader)))
        StoreAt(g.lastseg.offset() + offsetof(wire::PathHeader, next), std::uint32_t{0});
    if (g.splink && !Unread(g, g.splink.offset(), first.at)) g.splink = {};
    p.nowners = m;
    OwnersChanged(g);
}

// Stretch `i` lies between stretches that stay: the decoder reads past its elements (the target
// keeps the later elements' share, as at the front).
void GiveUpBetween(GdC& g, std::int32_t i, const Why& why) {
    QueueOwner& o = OwnerAt(g, i);
    if (o.givenup) return;
    Report(g, o, StretchOf(g, i).elements, why);
    o.givenup = true;
    OwnersChanged(g);
    g.tp -= OwnerAt(g, i + 1).tp - o.tp;
}

// The runs whose never-started elements are given up now, and those that stay whole because one
// of their elements cannot go (it is in work or waits).
struct Verdict {
    std::vector<QueueOwner> doomed;
    std::vector<QueueOwner> kept;
};

bool Listed(const std::vector<QueueOwner>& runs, const QueueOwner& o) {
    for (const QueueOwner& r : runs)
        if (SameRun(r, o)) return true;
    return false;
}

void Keep(Verdict& v, const QueueOwner& o, bool& changed) {
    if (Listed(v.kept, o)) return;
    v.kept.push_back(o);
    changed = true;
}

bool Doomed(const Verdict& v, const QueueOwner& o) {
    return Listed(v.doomed, o) && !Listed(v.kept, o);
}

// The doomed stretches at the front and at the back of the axis's queue.
void Ends(const GdC& g, const Verdict& v, std::int32_t& front, std::int32_t& back) {
    const std::int32_t n = PAxis(g).nowners;
    front = 0;
    while (front < n && Doomed(v, OwnerAt(g, front))) ++front;
    back = n;
    while (back > front && Doomed(v, OwnerAt(g, back - 1))) --back;
}

// A run stays whole: one of its stretches cannot be given up on some axis. True when the verdict
// changed (a kept run can pin others that lie between it and the end of a queue).
bool KeepWhatCannotGo(Verdict& v) {
    bool changed = false;
    const int n = AxisCount();
    for (int a = 0; a < n && a < kAxisRecords; ++a) {
        const GdC& g = Axis(a);
        const std::int32_t owners = PAxis(g).nowners;
        if (g.nspooled <= 0 || owners == 0) continue;
        const std::int32_t going = FirstGoing(g);
        for (std::int32_t i = 0; i < owners; ++i) {
            const QueueOwner& o = OwnerAt(g, i);
            if (!Doomed(v, o)) continue;
            // In work or queued to run (before any queued wait while an element is in work), or
            // not readable to its end.
            if (i < going || !StretchOf(g, i).readable) Keep(v, o, changed);
        }
    }
    return changed;
}

// On an axis with an element in work, the doomed runs' stretches from the first queued wait on,
// also of a run that its elements in work keep elsewhere: nothing behind a wait has begun.
void GiveUpBehindQueuedWait(GdC& g, const Verdict& v, std::int32_t going, const Why& why) {
    const std::int32_t owners = PAxis(g).nowners;
    std::int32_t back = owners;
    while (back > going && Listed(v.doomed, OwnerAt(g, back - 1))) --back;
    if (back < owners) GiveUpBack(g, back, why);
    for (std::int32_t i = going; i < back; ++i)
        if (Listed(v.doomed, OwnerAt(g, i))) GiveUpBetween(g, i, why);
}

// On an axis that stands or waits, every doomed stretch; the wait goes with its owner.
void GiveUpStanding(GdC& g, const Verdict& v, const Why& why) {
    const std::int32_t owners = PAxis(g).nowners;
    const bool waitgoes = why.waited && Doomed(v, PAxis(g).waitowner);
    std::int32_t front = 0, back = 0;
    Ends(g, v, front, back);
    if (front == owners) return GiveUpAll(g, why);
    if (back < owners) GiveUpBack(g, back, why);
    for (std::int32_t i = front; i < back; ++i)
        if (Doomed(v, OwnerAt(g, i))) GiveUpBetween(g, i, why);
    if (front > 0) GiveUpFront(g, front, why);
    if (waitgoes) DropWait(g);
}

// Gives up the elements of the doomed runs on every axis, each run whole or not at all; what lies
// behind a spooler wait (queued, or the one the axis waits on now) goes also of a run that its
// elements in work keep elsewhere.
void GiveUp(Verdict& v, const char* why) {
    if (v.doomed.empty()) return;
    while (KeepWhatCannotGo(v)) {
    }
    const int n = AxisCount();
    for (int a = 0; a < n && a < kAxisRecords; ++a) {
        GdC& g = Axis(a);
        const std::int32_t owners = PAxis(g).nowners;
        if (g.nspooled <= 0 || owners == 0) continue;
        if (Stands(g) && BehindAWait(g))
            // Nothing behind the wait the axis waits on now, or the wait first in its standing
            // queue, has begun: a run kept whole by what it has in work elsewhere gives it up
            // here too, as behind a queued wait.
            GiveUpStanding(g, Verdict{v.doomed, {}}, {why, WaitsNow(g)});
        else if (Stands(g))
            GiveUpStanding(g, v, {why, false});
        else
            GiveUpBehindQueuedWait(g, v, QueuedWait(g), {why, true});
    }
}

// Adds the runs that are over and own elements of the axis that have not begun to move to `v`,
// but `spared`; with `spanning`, only those whose elements there span one of those axes too.
void CollectEndedRuns(const GdC& g, Verdict& v, const QueueOwner* spared = nullptr,
                      std::uint32_t spanning = 0) {
    for (std::int32_t i = FirstGoing(g); i < PAxis(g).nowners; ++i) {
        const QueueOwner& o = OwnerAt(g, i);
        if (spared != nullptr && SameRun(o, *spared)) continue;
        if (spanning != 0 && (o.span & spanning) == 0) continue;
        if (RunOver(o) && !Listed(v.doomed, o)) v.doomed.push_back(o);
    }
}

// The ended runs with never-started elements on the listed axes, and those whose never-started
// elements on other axes span a listed one (their part on it went already: a direct move of
// their own empties its axes' spoolers).
void CollectEndedRunsOn(std::int32_t n, const std::int32_t* axes, Verdict& v,
                        const QueueOwner* spared = nullptr) {
    static_assert(kAxisRecords <= 32, "one bit per axis");
    std::uint32_t listed = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis >= kAxisRecords) continue;
        CollectEndedRuns(Axis(axis), v, spared);
        listed |= 1u << axis;
    }
    for (int a = 0; listed != 0 && a < AxisCount() && a < kAxisRecords; ++a)
        if (!((listed >> a) & 1u) && Axis(a).nspooled > 0)
            CollectEndedRuns(Axis(a), v, spared, listed);
}

// The axis is left moving by a path of an ended run: it stands idle with nothing queued, or with
// queued elements that were never started (whoever queued them), as its spooler does not run on
// into them.
bool LeftMoving(const GdC& g) {
    const ProfileAxis& p = PAxis(g);
    return p.endtask >= 0 && g.dv != 0 && !Running(g) && g.profstate == kProfIdle &&
           RunEnded(p.endtask, p.endrun);
}

// The run that ends now: the task counts its next one.
void EndRun(std::int32_t task) {
    g_runs[static_cast<std::size_t>(task)].fetch_add(1, std::memory_order_acq_rel);
    RunTreeChanged();
}

// ---- What the host reads of the owners ------------------------------------------------------

// The owner records looked at for the host in one sample; a queue of more stretches is published
// as holding more owners than shown.
constexpr std::int32_t kOwnersLookedAt = 64;

void AddPublished(wire::QueueOwnersPub& pub, const QueueOwner& o) {
    const std::uint32_t run = KnownTask(o.task) ? o.run : 0;
    for (std::int32_t k = 0; k < pub.count; ++k)
        if (pub.owners[k].task == o.task && pub.owners[k].run == run) return;
    if (pub.count == wire::kQueueOwnersPublished) {
        pub.more = 1;
        return;
    }
    pub.owners[pub.count++] = {o.task, run};
}

// The owners of the queued elements: the first record's stretch holds nothing queued once the
// decoder took its last element (the record stays until the decoder reaches the next one), and a
// given-up stretch is read past.
void CollectPublished(const GdC& g, wire::QueueOwnersPub& pub) {
    const ProfileAxis& p = PAxis(g);
    if (g.nspooled <= 0) return;
    if (p.nowners <= 0) {
        pub.more = 1;
        return;
    }
    const std::int32_t looked = std::min(p.nowners, kOwnersLookedAt);
    for (std::int32_t i = 0; i < looked; ++i) {
        const QueueOwner& o = OwnerAt(g, i);
        if (o.givenup || (i == 0 && p.nowners > 1 && OwnerAt(g, 1).at == g.sprd.offset())) continue;
        AddPublished(pub, o);
    }
    if (p.nowners > looked) pub.more = 1;
}

// The axes whose publication is to be made again (bit n for axis n): marked by the owner records'
// writers, the decoder's takes and a cam that takes or lets go of an axis, every axis at a run's
// end and a run's beginning (each axis shows every task's run and starter). All at the start.
std::atomic<std::uint32_t> g_marked{~0u};

void Mark(std::uint32_t axes) {
    if ((g_marked.load(std::memory_order_relaxed) & axes) != axes)
        g_marked.fetch_or(axes, std::memory_order_release);
}

// Publishes the owners, the runs and the tree of runs of the axis, writing only what changed.
void Publish(GdC& g) {
    wire::QueueOwnersPub& out = g.ownerspub;
    wire::QueueOwnersPub pub{};
    for (std::size_t t = 0; t < kProgramTasks; ++t)
        pub.taskruns[t] = CurrentRun(static_cast<std::int32_t>(t));
    CollectPublished(g, pub);
    wire::RunTreePub tree{};
    std::copy(RunStarters().begin(), RunStarters().end(), tree.starters);
    tree.motion = MotionOwner(g);
    std::atomic_ref<std::uint32_t> seq(out.seq);
    const std::uint32_t was = seq.load(std::memory_order_relaxed);
    pub.seq = was;
    if (std::memcmp(&pub, &out, sizeof pub) == 0 &&
        std::memcmp(&tree, &g.runtree, sizeof tree) == 0)
        return;
    // Odd while the words change: a host copy taken meanwhile is taken again.
    seq.store(was + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(reinterpret_cast<std::byte*>(&out) + sizeof out.seq,
                reinterpret_cast<const std::byte*>(&pub) + sizeof pub.seq,
                sizeof pub - sizeof pub.seq);
    std::memcpy(&g.runtree, &tree, sizeof tree);
    seq.store(was + 2, std::memory_order_release);
}

// The axis's velocity in units per second.
double UnitsPerSecond(const GdC& g) {
    const double per_second = SG().timefactor[0] > 0 ? 1.0 / SG().timefactor[0] : 0.0;
    const double factor = PositionFactor(g);
    return factor != 0 ? g.dv / factor * per_second : g.dv;
}

// Brakes the axis at `decel`: where it stands before queued elements (they stay queued), else
// by a stop queued and started. False when the spooler has no room for the stop.
bool Brake(GdC& g, double decel) {
    if (g.nspooled > 0) {
        BrakeBeforeQueued(g, decel);
        return true;
    }
    const wire::StopElement e{wire::kOpStop, 0, decel};
    if (SpoolerPut(g, &e, sizeof e) != SpoolStatus::Ok) return false;
    SetBits(g.ctrlrflags, kCfSpoolRun);
    return true;
}

}  // namespace

namespace detail {

bool QueuedAt(const GdC& g, std::uint32_t at) {
    return g.nspooled > 0 && Unread(g, at, g.spwr.offset());
}

bool IsPathElement(std::int32_t op) {
    return op == wire::kOpLine || op == wire::kOpLineAbsolute || op == wire::kOpLineSeq ||
           op == wire::kOpLineAbsSeq || (op >= wire::kOpArcFirst && op <= wire::kOpArcLast) ||
           (op >= wire::kOpArc3dX && op <= wire::kOpArc3dZ) ||
           (op >= wire::kOpArc3dSeqX && op <= wire::kOpArc3dSeqZ) || op == wire::kOpSpline;
}

void ReserveQueueOwners(GdC& g) {
    const std::size_t records = static_cast<std::size_t>(RingSize(g) / kSmallestElement) + 2;
    if (Ring(g).size() < records) Resize(g, records);
    OwnersChanged(g);
}

void OwnersChanged(const GdC& g) {
    const int axis = AxisOf(g);
    if (axis >= 0 && axis < kAxisRecords) Mark(1u << axis);
}

void RunTreeChanged() {
    Mark(~0u);
}

std::array<std::uint8_t, kAxisRecords> g_ownershown = [] {
    std::array<std::uint8_t, kAxisRecords> shown{};
    shown.fill(0xFF);
    return shown;
}();

void ClearQueueOwners(GdC& g) {
    ProfileAxis& p = PAxis(g);
    p.ownerhead = 0;
    p.nowners = 0;
    // The element in work, if any, was read from none of the records that begin now.
    p.readowner.at = kReadFromNoRecord;
    OwnersChanged(g);
}

void ForgetQueueOwners(GdC& g) {
    ClearQueueOwners(g);
    // A path element noted its owner and was placed without a look here: the next element
    // placed at the emptied spooler's base is not that one.
    PAxis(g).noted = false;
}

void NoteHostUnlessNoted(GdC& g) {
    ProfileAxis& p = PAxis(g);
    if (!p.noted || p.notedat != g.spwr.offset()) NoteQueuedBy(g, t_unnoted);
    p.noted = false;
}

void NoteEndedMoving(GdC& g) {
    NoteEndedMovingAt(g, g.vend);
}

void NoteEndedMovingAt(GdC& g, double pathvel) {
    ProfileAxis& p = PAxis(g);
    p.endtask = p.elemtask;
    p.endrun = p.elemrun;
    if (p.endtask < 0) return;
    // Along the path every axis brakes in the same time: its share of the path deceleration is
    // its share of the path velocity. Without a path velocity the axis's stop deceleration.
    const double share = std::fabs(pathvel) > 1e-20 ? std::fabs(g.dv) / std::fabs(pathvel) : 0.0;
    p.enddec = p.elemacc > 0 && share > 0 ? p.elemacc * share : SysData(AxisOf(g)).sdec.incr;
}

void NoteDeletedMoving(GdC& g) {
    if (g.profstate != kProfIdle || g.dv == 0 || PAxis(g).endtask >= 0) return;
    // A cam drove the axis in the last sample: its velocity is the coupling's, which the cam step
    // brings to rest when the cam lets go (without the echo of the step that placed the slave).
    const auto axis = static_cast<std::size_t>(AxisOf(g));
    if (axis < PGlobals().camdriver.size() && PGlobals().camdriver[axis].drives) return;
    if (KnownTask(PAxis(g).elemtask)) return NoteEndedMovingAt(g, g.pvel);
    // No run answers for it (the host's block, or no element taken since the last path): nothing
    // will follow, and the delete means the axis to stop.
    if (!Brake(g, SysData(AxisOf(g)).sdec.incr)) return;
    board::printk(KERN_WARNING
                  "A%i: a delete of the spooler left the axis moving at %.3f units/s with nothing "
                  "queued and no run to answer for it: brought to rest at its stop deceleration\n",
                  AxisOf(g) + 1, UnitsPerSecond(g));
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

QueueOwner TakeQueuer(GdC& g, std::uint32_t at) {
    ProfileAxis& p = PAxis(g);
    OwnersChanged(g);
    DropReadOwners(g, at);
    p.readowner = p.nowners > 0 ? OwnerAt(g, 0) : QueueOwner{};
    return p.readowner;
}

void OwnReplay(GdC& g, std::int32_t task) {
    ClearQueueOwners(g);
    Push(g, OwnerFrom(g, g.sprd.offset(), task, true));
}

void NoteStarter(GdC& g, std::int32_t task) {
    ProfileAxis& p = PAxis(g);
    p.startedby = task;
    p.startedrun = KnownTask(task) ? CurrentRun(task) : 0;
}

void PublishQueueOwners(int n, GdC* axes, std::uint32_t moved) {
    static_assert(kAxisRecords <= 32, "one bit per axis");
    const int count = std::min(n, kAxisRecords);
    const std::uint32_t in = count >= 32 ? ~0u : (1u << count) - 1u;
    std::uint32_t due = moved & in;
    // Marks of axes beyond the count stay for when they are counted.
    if ((g_marked.load(std::memory_order_relaxed) & in) != 0)
        due |= g_marked.fetch_and(~in, std::memory_order_acquire) & in;
    while (due != 0) {
        const int a = std::countr_zero(due);
        due &= due - 1;
        g_ownershown[static_cast<std::size_t>(a)] = QueueAndMotion(axes[a]);
        Publish(axes[a]);
    }
}

void BringToRest(GdC& g) {
    ProfileAxis& p = PAxis(g);
    const std::int32_t task = p.endtask;
    p.endtask = -1;
    const double velocity = UnitsPerSecond(g);
    const bool queued = g.nspooled > 0;
    if (!Brake(g, p.enddec)) return;
    board::printk(KERN_WARNING
                  "A%i: task %i no longer runs and its path left the axis moving at %.3f units/s "
                  "%s: brought to rest at the path deceleration\n",
                  AxisOf(g) + 1, task, velocity,
                  queued ? "before queued elements that were never started (they stay queued)"
                         : "with nothing queued");
    RaiseError(kErrorregEndedMoving);
}

}  // namespace detail

namespace {

// The owner of the element placed next; a wait begins a record of its own.
void Note(GdC& g, std::int32_t task, bool moves, bool waits) {
    ProfileAxis& p = PAxis(g);
    QueueOwner o = OwnerFrom(g, g.spwr.offset(), task, moves);
    o.waits = waits;
    o.span = t_span;
    p.noted = true;
    p.notedat = o.at;
    if (g.nspooled <= 0) ClearQueueOwners(g);
    if (p.nowners > 0) {
        QueueOwner& last = OwnerAt(g, p.nowners - 1);
        // An element begun there and not placed: the new writer's from there on.
        if (last.at == o.at) {
            last = o;
            OwnersChanged(g);
            if (!waits && p.nowners >= 2 && SameRun(OwnerAt(g, p.nowners - 2), o)) p.nowners -= 1;
            return;
        }
        if (!waits && SameRun(last, o)) {
            last.moves = last.moves || moves;
            last.span |= t_span;
            return;
        }
    }
    Push(g, o);
}

}  // namespace

void NoteQueuedBy(GdC& g, std::int32_t task, bool moves) {
    Note(g, task, moves, false);
}

void NoteQueuedWait(GdC& g, std::int32_t task) {
    Note(g, task, true, true);
}

namespace {

// The never-started elements that ended runs queued on the listed axes are given up, each
// element whole on every axis it spans (also one whose part on a listed axis went already), with
// `why` in the log line.
void GiveUpEndedQueued(std::int32_t n, const std::int32_t* axes, const char* why) {
    RtLock lock;
    Verdict v;
    CollectEndedRunsOn(n, axes, v);
    GiveUp(v, why);
}

}  // namespace

void RunTakesAxes(std::int32_t task, std::int32_t n, const std::int32_t* axes) {
    if (!KnownTask(task)) return;
    char why[48];
    std::snprintf(why, sizeof why, "before task %i's run takes the axis", static_cast<int>(task));
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis < 32) mask |= 1u << axis;
    }
    // What waits outside the spoolers first: a held segment or the pool spooled now would be
    // recorded as the ended run's and then given up below.
    GiveUpEndedHeldSegments(mask, why);
    GiveUpEndedSplinePoints(mask, why);
    GiveUpEndedQueued(n, axes, why);
}

void RunDeletesOnAxes(std::int32_t task, std::int32_t n, const std::int32_t* axes) {
    if (!KnownTask(task)) return;
    char why[64];
    std::snprintf(why, sizeof why, "before task %i's run deletes a queue they are on",
                  static_cast<int>(task));
    GiveUpEndedQueued(n, axes, why);
}

namespace {

// The run of `task` that starts the listed axes: its current one while it is live; after its
// end the latest of its runs with elements queued there (none: its current count, which owns
// nothing).
QueueOwner StartingRun(std::int32_t task, bool live, std::int32_t n, const std::int32_t* axes) {
    QueueOwner own;
    own.task = task;
    own.run = CurrentRun(task);
    if (live) return own;
    bool found = false;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis >= kAxisRecords) continue;
        const GdC& g = Axis(axis);
        for (std::int32_t k = 0; g.nspooled > 0 && k < PAxis(g).nowners; ++k) {
            const QueueOwner& o = OwnerAt(g, k);
            if (o.task != task || !RunOver(o)) continue;
            // Run counts only grow: the later run lies less than half the count range ahead.
            if (!found || static_cast<std::int32_t>(o.run - own.run) > 0) own.run = o.run;
            found = true;
        }
    }
    return own;
}

// The bit of the host among the owners OtherLiveOwners finds.
constexpr unsigned kHostBit = 1u << kProgramTasks;

// The owners of elements queued on the standing spooler of `g` that `own`'s start takes along:
// one bit per task whose live run owns some, and kHostBit for the host's.
unsigned OtherLiveOwners(const GdC& g, const QueueOwner& own) {
    unsigned owners = 0;
    if (g.nspooled <= 0 || Running(g)) return 0;
    for (std::int32_t k = 0; k < PAxis(g).nowners; ++k) {
        const QueueOwner& o = OwnerAt(g, k);
        if (!o.moves || o.givenup) continue;
        if (KnownTask(o.task) && !RunOver(o) && !SameRun(o, own)) owners |= 1u << o.task;
        if (o.task < 0 && StretchOf(g, k).elements > 0) owners |= kHostBit;
    }
    return owners;
}

// A spooler's start runs whatever the spooler holds; the log says whose queued
// elements which run started.
void NameOtherLiveOwners(const QueueOwner& own, std::int32_t n, const std::int32_t* axes) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis >= kAxisRecords) continue;
        const unsigned others = OtherLiveOwners(Axis(axis), own);
        for (std::int32_t t = 0; t < static_cast<std::int32_t>(kProgramTasks); ++t)
            if (others & (1u << t))
                board::printk(KERN_INFO
                              "A%i: task %i's run started the queued elements of task %i's run\n",
                              axis + 1, own.task, t);
        if (others & kHostBit)
            board::printk(KERN_INFO "A%i: task %i's run started the host's queued elements\n",
                          axis + 1, own.task);
    }
}

}  // namespace

void RunStartsAxes(std::int32_t task, bool live, std::int32_t n, const std::int32_t* axes) {
    if (!KnownTask(task)) return;
    RtLock lock;
    const QueueOwner own = StartingRun(task, live, n, axes);
    Verdict v;
    CollectEndedRunsOn(n, axes, v, &own);
    char why[48];
    std::snprintf(why, sizeof why, "before task %i's run takes the axis", static_cast<int>(task));
    GiveUp(v, why);
    NameOtherLiveOwners(own, n, axes);
}

void TaskMotionFails(std::int32_t task) {
    if (!KnownTask(task)) return;
    const std::uint32_t run = CurrentRun(task);
    GiveUpRunHeldSegments(task, run, "with the task's run");
    GiveUpRunSplinePoints(task, run, "with the task's run");
    RtLock lock;
    Verdict v;
    QueueOwner own;
    own.task = task;
    own.run = run;
    v.doomed.push_back(own);
    GiveUp(v, "with the task's run");
}

std::uint32_t RunQueuingFor(std::int32_t task) {
    return RunQueuing(task);
}

bool RunHasEnded(std::int32_t task, std::uint32_t run) {
    return KnownTask(task) && run != CurrentRun(task);
}

QueueAs::QueueAs(std::int32_t task, std::uint32_t run)
    : task_(t_acting.task), run_(t_acting.run), on_(KnownTask(task)) {
    if (on_) t_acting = {task, run};
}

QueueAs::~QueueAs() {
    if (on_) t_acting = {task_, run_};
}

QueueSpan::QueueSpan(std::int32_t n, const std::int32_t* axes) : span_(t_span) {
    std::uint32_t span = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis < kAxisRecords) span |= 1u << axis;
    }
    t_span = span;
}

QueueSpan::~QueueSpan() {
    t_span = span_;
}

QueueFor::QueueFor(std::int32_t task) : task_(t_unnoted) {
    t_unnoted = KnownTask(task) ? task : -1;
}

QueueFor::~QueueFor() {
    t_unnoted = task_;
}

void TaskMotionEnds(std::int32_t task, std::uint32_t) {
    if (!KnownTask(task)) return;
    RtLock lock;
    EndRun(task);
    const int n = AxisCount();
    // What an ended run queued on an axis whose loop is open could never run: given up, whole.
    Verdict v;
    for (int a = 0; a < n && a < kAxisRecords; ++a)
        if (LoopOpen(Axis(a))) CollectEndedRuns(Axis(a), v);
    GiveUp(v, "with the task's run");
    for (int a = 0; a < n && a < kAxisRecords; ++a)
        if (LeftMoving(Axis(a))) BringToRest(Axis(a));
}

void TaskWordsAt(std::int32_t task, const TaskWords& words) {
    if (!KnownTask(task)) return;
    g_taskwords[static_cast<std::size_t>(task)] = words;
    g_taskwords_set = true;
}

bool TaskRuns(std::int32_t task) {
    // No task library: no task is known to have ended.
    if (!g_taskwords_set) return true;
    if (!KnownTask(task)) return false;
    const TaskWords& w = g_taskwords[static_cast<std::size_t>(task)];
    return w.state != nullptr && (*w.state & ~w.state_ignored) == w.state_running;
}

std::int32_t* TaskLineWord(std::int32_t task) {
    if (!g_taskwords_set) {
        board::printk(KERN_WARNING "task %i has no current-line word\n", task);
        return nullptr;
    }
    return KnownTask(task) ? g_taskwords[static_cast<std::size_t>(task)].line : nullptr;
}

}  // namespace zmu::motion
