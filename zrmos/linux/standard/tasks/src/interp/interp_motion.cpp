// The axis and motion instructions. Each names its axes by an axis list whose entries are
// offsets of axis variables in the task's global area (the axis map) with entry flags in the high
// byte; the interpreter translates them, checks the axis numbers against the configured axes (the
// motion functions use them as given), tests the spooler room, takes the values of the value
// list, checks the interpolation mode, extends the list by the passive axes, sets the element
// flags, calls the motion function and, for the waiting forms, waits on the wait trampoline until
// the profiles have ended. What each instruction does is one row of kRows.
#include "interp_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "interp/motion_calls.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/path.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spooler.h"
#include "zmu/motion/transformation.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/transform.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/motionvalue.h"
#include "zmu/wire/opcodes.h"

using zmu::board::printk;

namespace zmu::tasks::moves {

namespace {

namespace op = wire::op;
namespace cmd = wire::cmd;
namespace motion = ::zmu::motion;
constexpr std::int32_t kMaxAxes = wire::kMaxAxes;

// Entry flags of a translated list.
constexpr std::uint32_t kEntryFlags = 0xFF000000u;
constexpr std::uint32_t kEntryIndex = 0x00FFFFFFu;
constexpr std::uint32_t kEntryPassive = 1u << 31;   // follows as a passive interpolation axis
constexpr std::uint32_t kEntryEndPoint = 1u << 30;  // arc given by its end point
constexpr std::uint32_t kEntryNegative = 1u << 28;  // arc turning negative

// The interpolation mode word (IPOLMODE).
constexpr std::uint32_t kModePassive = 1u << 31;
constexpr std::uint32_t kModeFormA = 1u << 30;  // absolute form of the mode-selected instructions
constexpr std::uint32_t kModeFormB = 1u << 29;  // spline form of 10026
constexpr std::uint32_t kModeAxisMask = 0x00FFFFFFu;
constexpr int kModeAxes = 24;
// The cut-velocity word (CUTVELCFG): the axis + 1 in the low nibble, enabled by bits 24 to 27.
constexpr std::int32_t kCutVelEnabled = 0x0F000000;
// The path flag word (MODEREG).
constexpr std::int32_t kPathStartWhenFull = 1 << 5;
constexpr std::int32_t kPathNoRoomTest = 1 << 13;
constexpr std::int32_t kPathModeCheck = 1 << 17;

// Axis status word (system variable 186) and free spooler bytes (189).
constexpr std::int32_t kSysStatus = 186, kSysFreeBytes = 189;
constexpr std::int32_t kStatusProfileEnd = 1 << 12, kStatusLoopClosed = 1 << 13;
// Spooler room an element needs; with spline sets 128 bytes more per set; a large spline pool
// without sets waits for this much room before it starts the spoolers.
constexpr std::int64_t kRoomBytes = 2000, kRoomPerSplineSet = 128, kRoomLargeSpline = 66000;
constexpr std::int32_t kLargeSplinePool = 1000, kSplineStartListPool = 2;
constexpr std::int32_t kSplineStartEndSequence = 2001;

// Element flag bits of the path moves (the element source record's `flags`).
constexpr std::int32_t L = 0x01, C = 0x02, S = 0x04, A = 0x10, N = 0x20, K = 0x40,
                       kElEndPoint = 0x80;

// The translated list: count, then axis | entry flags per entry.
struct AxisList {
    std::int32_t words[1 + kMaxAxes] = {};
    std::int32_t Count() const { return words[0]; }
    std::int32_t* Entries() { return words + 1; }
    std::int32_t Axis(std::int32_t i) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(words[1 + i]) & kEntryIndex);
    }
    bool Has(std::int32_t axis) const {
        for (std::int32_t i = 0; i < Count(); ++i)
            if (Axis(i) == axis) return true;
        return false;
    }
    // At most 26 entries: an entry beyond them is left out.
    void Append(std::uint32_t word) {
        if (words[0] < kMaxAxes) words[1 + words[0]++] = static_cast<std::int32_t>(word);
    }
};

// What an instruction does before its call.
enum Mark : std::uint16_t {
    kRoom = 1 << 0,        // spooler room test (retried while full)
    kSplineRoom = 1 << 1,  // the room test of the spline elements, by the spline pool
    kCheck = 1 << 2,       // interpolation mode check
    kPassive = 1 << 3,     // passive extension of the list
    kTake = 1 << 4,        // takes one value per listed axis
    kReset = 1 << 5,       // resets the value list pointer afterwards
    kAxisBits = 1 << 6,  // element flags 0x20 and 0x80 from entry bits 28 and 30 of the first entry
    kCutVel = 1 << 7,    // CheckCutVelAxis before the call
    kCentre = 1 << 8,    // the first two values into the circle parameters, no values passed
    kArc = 1 << 9,       // the radius rule of the arcs
    kPlane = 1 << 10,    // the circle parameters turned into the transformation's plane
    kCentre3d = 1 << 11,   // the first three values into the circle parameters
    kPathUnits = 1 << 12,  // the values are in the path unit: turned into each axis's own unit
    kMove = 1 << 13,       // a move: its axes are the run's (NcArea::motionaxes)
};
constexpr std::uint16_t kValues = kTake | kReset;

// Where the axes come from.
enum class Axes : std::uint8_t {
    List,       // the axis list operand
    None,       // no axes
    Entry,      // one axis entry operand
    Popped,     // a number popped from the stack (no axes)
    Mode,       // the mode axis list (GenerateAS)
    Selection,  // the axes of the axis selection word of gcncp
};
// Operand words after the list.
enum class Extra : std::uint8_t { None, PassiveMask, FlagsAndMask };
// When the instruction waits for the end of the listed profiles.
enum class Wait : std::uint8_t { No, Always, WhenZero };

struct Row;
// One execution of an instruction.
struct Step {
    NcTask& t;
    const NcOperands& o;
    const Row& row;
    std::uint16_t marks;
    AxisList list;
    std::int32_t axes[kMaxAxes] = {};  // the axis numbers alone, for the calls that take those
    double values[kMaxAxes] = {};
    std::int32_t popped = 0;
    std::uint32_t answer = 0;  // of MFaccstop
};
// Calls the motion function; false when the task was stopped instead.
using Caller = bool (*)(Step& s);

struct Row {
    std::uint16_t code;
    Caller call;
    std::int32_t arg;  // element code, axis command, system variable number or zero-offset index
    std::int32_t set;  // element flags set and cleared
    std::int32_t cleared;
    std::uint16_t marks;
    Axes axes;
    Extra extra;
    Wait wait;
};

const TaskServices& Svc() {
    return detail::g_env.svc;
}

bool Unbound(Step& s) {
    printk(KERN_ERR "Task %i: motion instruction %i: its motion function is not bound\n", s.t.task,
           s.t.opcode);
    s.t.Stop(kNcErrInstruction);
    return false;
}

motion::Mode& Element(Step& s) {
    return s.t.area.element;
}

// ---- Axis lists ---------------------------------------------------------------------------

// Stops the task on an axis that is none of the configured ones, named in its log line as a
// program names it ("axis A5", the fifth axis) with the axes this controller has.
void StopBadAxis(NcTask& t, std::int32_t axis) {
    if (axis < 0) return t.StopBadOperand(kNcErrInstruction, "axis number", axis);
    const std::int32_t axes = detail::AxisCount();
    char has[40];
    if (axes > 1)
        std::snprintf(has, sizeof has, "%i axes, A1 to A%i", axes, axes);
    else
        std::snprintf(has, sizeof has, axes == 1 ? "1 axis, A1" : "no axes");
    printk(KERN_ERR
           "Task %i, Line %i: axis A%i of instruction %i out of range: this controller has %s\n",
           t.task, t.r.tskline, axis + 1, t.opcode, has);
    t.Stop(kNcErrInstruction);
}

// UpdateVa: n entries at `entries`, each axis variable read from the global area; every axis
// must be one of the configured axes (error 4 otherwise, nothing called).
bool Translate(NcTask& t, const std::uint8_t* entries, std::int32_t n, AxisList& list) {
    list.words[0] = n;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto entry = Load<std::uint32_t>(entries + 4 * i);
        const std::uint8_t* var =
            t.Variable(t.r.gp.offset(), static_cast<std::int32_t>(wire::AxisEntrySlot(entry)), 4);
        if (var == nullptr) return false;
        const std::int32_t axis = Load<std::int32_t>(var);
        if (axis < 0 || axis >= detail::AxisCount()) {
            StopBadAxis(t, axis);
            return false;
        }
        list.words[1 + i] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(axis) | (entry & kEntryFlags));
    }
    return true;
}

// Lists the interpreter builds itself name only configured axes too.
bool Configured(NcTask& t, const AxisList& list) {
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        if (list.Axis(i) >= detail::AxisCount()) {
            StopBadAxis(t, list.Axis(i));
            return false;
        }
    }
    return true;
}

// The cut-velocity axis, -1 when cut velocity is off.
std::int32_t CutVelAxis() {
    const wire::gcncp& c = detail::Cncp();
    return (c.CUTVELCFG & kCutVelEnabled) != 0 ? (c.CUTVELCFG & 0xF) - 1 : -1;
}

std::uint32_t ModeWord() {
    return static_cast<std::uint32_t>(detail::Cncp().IPOLMODE);
}

// The axes whose bits are set in `mask`, ascending, with `flags`: of the first `axes`, those the
// controller has. A mask is a selection of the controller's axes: a mask of all axes (a part
// program's interpolation axes compiled for every axis of the system data) names the axes
// this controller has, and a program that moves only those runs on it.
void AppendMask(AxisList& list, std::uint32_t mask, int axes, std::uint32_t flags) {
    axes = std::min(axes, detail::AxisCount());
    for (int a = 0; a < axes; ++a)
        if ((mask & (1u << a)) != 0 && !list.Has(a))
            list.Append(static_cast<std::uint32_t>(a) | flags);
}

// GenerateAS: the mode axes ascending, then the cut-velocity axis when it is enabled.
void GenerateAS(AxisList& list) {
    list.words[0] = 0;
    AppendMask(list, ModeWord() & kModeAxisMask, kModeAxes, 0);
    const std::int32_t cut = CutVelAxis();
    if ((detail::Cncp().CUTVELCFG & kCutVelEnabled) != 0 && !list.Has(cut))
        list.Append(static_cast<std::uint32_t>(cut));
}

// BitCodeAS: the mask of the listed axes, without the cut-velocity axis when `skip_cut`.
std::uint32_t BitCodeAS(const AxisList& list, bool skip_cut) {
    const std::int32_t cut = CutVelAxis();
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        if (!skip_cut || list.Axis(i) != cut) mask |= 1u << (list.Axis(i) & 31);
    return mask;
}

// UpdateVaDummyIpol: with passive interpolation on, every mode axis not listed follows as a
// passive entry.
void UpdateVaDummyIpol(AxisList& list) {
    if ((ModeWord() & kModePassive) != 0)
        AppendMask(list, ModeWord() & kModeAxisMask, kModeAxes, kEntryPassive);
}

// UpdateVaDummyIpolAxis: the entries whose axis bit is in `mask` become passive.
void UpdateVaDummyIpolAxis(AxisList& list, std::uint32_t mask) {
    for (std::int32_t i = 0; i < list.Count(); ++i)
        if ((mask & (1u << (list.Axis(i) % 32))) != 0)
            list.words[1 + i] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(list.words[1 + i]) | kEntryPassive);
}

// UpdateVaSanDummyIpolAxis: the same, then `flags` into the first entry.
void UpdateVaSanDummyIpolAxis(AxisList& list, std::int32_t flags, std::uint32_t mask) {
    UpdateVaDummyIpolAxis(list, mask);
    if (list.Count() > 0) list.words[1] |= flags;
}

// Mode check: with passive interpolation on no axis outside the mode mask (the cut-velocity
// axis aside), and the cut-velocity axis when it is enabled; else error 16384.
bool ModeCheck(NcTask& t, const AxisList& list) {
    if ((ModeWord() & kModePassive) == 0) return true;
    const std::int32_t cut = CutVelAxis();
    const bool outside = (BitCodeAS(list, true) & ~(ModeWord() & kModeAxisMask)) != 0;
    const bool has_cut = cut < 0 || list.Has(cut);
    if (outside || !has_cut) t.Stop(kNcErrIpolMode);
    return !outside && has_cut;
}

// ---- Spooler room -------------------------------------------------------------------------

std::int32_t Spooled(std::int32_t axis) {
    const wire::GdC* g = detail::AxisRecord(axis);
    return g != nullptr ? g->nspooled : 0;
}

// SpoolerIsFull: some axis of the list with its loop closed has no more than `bytes` free, or
// holds the maximum number of elements.
bool SpoolerIsFull(const AxisList& list, std::int64_t bytes) {
    const wire::gcncp& c = detail::Cncp();
    if ((c.MODEREG & kPathNoRoomTest) != 0) return false;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const std::int32_t axis = list.Axis(i);
        if ((detail::MFaqrInt(kSysStatus, axis) & kStatusLoopClosed) == 0) continue;
        if (detail::MFaqrInt(kSysFreeBytes, axis) <= bytes) return true;
        if (c.maxspooled >= 1 && Spooled(axis) >= c.maxspooled) return true;
    }
    return false;
}

// The instruction stays on its word for the next pass; with `start` and bit 5 of the path flag
// word, the spoolers of the test list start when its first axis has ended its profile. False
// (the element is not issued now) in every case.
bool Retry(Step& s, const AxisList& test, bool start) {
    s.t.SetIp(s.o.instruction);
    if (!start || (detail::Cncp().MODEREG & kPathStartWhenFull) == 0 || test.Count() == 0)
        return false;
    if ((detail::MFaqrInt(kSysStatus, test.Axis(0)) & kStatusProfileEnd) == 0) return false;
    std::int32_t axes[kMaxAxes];
    for (std::int32_t i = 0; i < test.Count(); ++i) axes[i] = test.Axis(i);
    motion::TaskSsms(s.t.task, test.Count(), axes);
    return false;
}

// True when the element may be issued now; else the instruction is retried.
bool Room(Step& s) {
    AxisList test;
    UpdateVaDummyIpol(test);
    if (test.Count() == 0) test = s.list;
    if (!Configured(s.t, test)) return false;
    if ((s.marks & kRoom) != 0) return !SpoolerIsFull(test, kRoomBytes) || Retry(s, test, true);
    const std::int32_t sets = SplinePoolWord(1);
    if (sets != 0)
        return !SpoolerIsFull(test, kRoomBytes + kRoomPerSplineSet * sets) || Retry(s, test, true);
    if (SplinePoolWord(0) < kLargeSplinePool) return true;
    return Retry(s, test, !SpoolerIsFull(test, kRoomLargeSpline));
}

// ---- Values -------------------------------------------------------------------------------

// The current level's value list: its start and the write pointer, both checked.
bool ValueArea(NcTask& t, std::uint32_t& start, std::uint32_t& at) {
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return false;
    }
    start = t.area.ValueListOff(level);
    at = t.r.valuelist.offset();
    if (at < start || at > start + kNcValuesPerLevel * 8) {
        t.StopBadOperand(kNcErrInstruction, "value list pointer", at);
        return false;
    }
    return true;
}

void Append(NcTask& t, const void* value, std::uint32_t size) {
    std::uint32_t start, at;
    if (!ValueArea(t, start, at)) return;
    if (at + size > start + kNcValuesPerLevel * 8) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    std::memcpy(NcTask::At(at), value, size);
    t.r.valuelist = NcRef(at + size);
}

// The last n doubles appended; false (error 4) when fewer were appended.
bool TakeValues(NcTask& t, std::int32_t n, double* values) {
    std::uint32_t start, at;
    if (!ValueArea(t, start, at)) return false;
    const std::uint32_t bytes = 8 * static_cast<std::uint32_t>(n);
    if (at - start < bytes) {
        t.StopBadOperand(kNcErrInstruction, "value count", (at - start) / 8);
        return false;
    }
    std::memcpy(values, NcTask::At(at - bytes), bytes);
    return true;
}

// A value that is not a number, infinite or beyond what an axis can reach stops the task with
// error 4 before anything moves; the host reads the error and the line.
bool StopUnusable(NcTask& t, const char* what, double value) {
    printk(KERN_ERR "Task %i, Line %i: %s %g of instruction %i is not a usable motion value\n",
           t.task, t.r.tskline, what, value, t.opcode);
    t.Stop(kNcErrInstruction);
    return false;
}

// The values taken for the listed axes: positions or distances the axis can reach.
bool ReachableValues(NcTask& t, const AxisList& list, const double* values) {
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const wire::GdC* g = detail::AxisRecord(list.Axis(i));
        const double factor = g != nullptr ? g->posunit.incr : 1.0;
        if (!wire::ReachablePosition(values[i], factor)) return StopUnusable(t, "value", values[i]);
    }
    return true;
}

// The path values of gcncp that a path move takes (profile, angle, centre, normal).
bool UsablePathValues(NcTask& t) {
    const wire::gcncp& c = detail::Cncp();
    const double values[] = {c.TRAC,  c.TRVL,  c.TRTVL, c.PHI, c.DTCA1,
                             c.DTCA2, c.DTCA3, c.PN1,   c.PN2, c.PN3};
    for (const double v : values)
        if (!wire::UsableMotionValue(v)) return StopUnusable(t, "path value", v);
    return true;
}

void ResetValues(NcTask& t) {
    std::uint32_t start, at;
    if (ValueArea(t, start, at)) t.r.valuelist = NcRef(start);
}

// ---- Calls --------------------------------------------------------------------------------

using ListFn = void (*)(std::int32_t n, const std::int32_t* axes);
using JogListFn = std::int32_t (*)(std::int32_t n, const std::int32_t* axes);
using JogValueFn = std::int32_t (*)(std::int32_t n, const std::int32_t* axes, const double* v);

// The axis controllers' jogs, spooler functions and list forms, called directly. A jog and a jog
// stop are queued as the program's run's.
template <JogValueFn F>
bool CallJogValues(Step& s) {
    const motion::QueueFor owner(s.t.task);
    F(s.list.Count(), s.axes, s.values);
    return true;
}
template <JogListFn F>
bool CallJog(Step& s) {
    const motion::QueueFor owner(s.t.task);
    F(s.list.Count(), s.axes);
    return true;
}
template <ListFn F>
bool CallListed(Step& s) {
    F(s.list.Count(), s.axes);
    return true;
}
// A spooler start of the task's run.
template <void (*F)(std::int32_t, std::int32_t, const std::int32_t*)>
bool CallTaskSpooler(Step& s) {
    F(s.t.task, s.list.Count(), s.axes);
    return true;
}
// The run-time's axis functions, through the services table.
template <ListFn TaskServices::*F>
bool CallList(Step& s) {
    if (Svc().*F == nullptr) return Unbound(s);
    (Svc().*F)(s.list.Count(), s.axes);
    return true;
}
bool CallAccStop(Step& s) {
    s.answer = motion::MFaccstop(s.list.Count(), s.axes);
    return true;
}
bool CallCmdCtrlr(Step& s) {
    AxisCommand(s.row.arg, s.list.Count(), s.axes);
    return true;
}
bool CallRs(Step& s) {
    if (Svc().MFrs == nullptr) return Unbound(s);
    Svc().MFrs();
    return true;
}
bool CallAzo(Step& s) {
    ZeroOffset(s.row.axes == Axes::Popped ? s.popped : s.row.arg);
    return true;
}
// The end of a contour in the transformation's plane: what an ended run left held back or
// queued on the plane's axes is given up first, as before any move on them.
bool CallLastProf(Step& s) {
    const motion::TransformationPlane& plane = motion::TransformationPlaneOf();
    const std::int32_t axes[2] = {plane.x, plane.y};
    motion::RunTakesAxes(s.t.task, 2, axes);
    motion::MfExecuteLastProf();
    return true;
}

// Set positions: each axis's position kept as its pending value, then the axes handed over.
bool CallShp(Step& s) {
    if (Svc().MFshpFromQPL == nullptr || Svc().MFshpPendingFromQPL == nullptr) return Unbound(s);
    for (std::int32_t i = 0; i < s.list.Count(); ++i) Svc().MFshpFromQPL(s.axes[i], s.values[i]);
    Svc().MFshpPendingFromQPL(s.list.Count(), s.axes);
    return true;
}

// Position recordings with the recording words of gcncp (motion_calls.h).
bool CallLpr(Step& s) {
    Record(detail::Cncp(), s.axes[0]);
    return true;
}
bool CallLprs(Step& s) {
    RecordList(detail::Cncp(), s.list.Count(), s.axes);
    return true;
}

// System variable `arg` of every listed axis with its value (0 when none are taken).
bool CallSysWrite(Step& s) {
    for (std::int32_t i = 0; i < s.list.Count(); ++i)
        detail::MFaqwDouble(s.row.arg, s.axes[i], s.values[i]);
    return true;
}
// The same, then one sample later on.
bool CallSysWriteSample(Step& s) {
    if (Svc().WaitForSample == nullptr) return Unbound(s);
    CallSysWrite(s);
    Svc().WaitForSample();
    return true;
}

// The axis selection word becomes the mask of the listed axes; each axis's value into its CD.
bool CallDelegate(Step& s) {
    wire::gcncp& c = detail::Cncp();
    c.AXSEL = 0;
    for (std::int32_t i = 0; i < s.list.Count(); ++i) {
        detail::Mailbox().CD[s.axes[i]] = s.values[i];
        c.AXSEL |= 1 << s.axes[i];
    }
    return true;
}

bool CallSsf(Step& s) {
    motion::RunTakesAxes(s.t.task, s.list.Count(), s.axes);
    SpoolerFunction(s.t.task, s.list.Count(), s.axes, detail::Cncp().SSFP, s.values,
                    detail::Status().samples);
    return true;
}

// Spline start: recorded in the start list of the set being loaded while the pool holds a
// spline of the task's run, else queued as a spooler function (another run's points never take
// it along: it stays the run's own, given up with it).
bool CallSplineStart(Step& s) {
    const std::int32_t mode = detail::Cncp().SSFP;
    if (SplinePoolWord(0) < kSplineStartListPool || mode == kSplineStartEndSequence ||
        !NewestSplinePointOfRun(s.t.task))
        return CallSsf(s);
    if (s.list.Count() > 0 && SplineStartListAdd(s.axes[0], mode, s.values[0]) != 0) {
        s.t.Stop(kNcErrSplineStart);
        return false;
    }
    return true;
}

// The end velocity of the queued sequence: TRTVL.
bool CallSstvl(Step& s) {
    motion::MFsstvl(s.list.Count(), s.axes, &detail::Cncp().TRTVL);
    return true;
}

// ---- Path moves ---------------------------------------------------------------------------

// The radius rule of the arcs: with a radius the first two values are the circle centre, else
// the arc is given by its end point (entry bit 30) and turns negative for a negative radius
// (bit 28). The plane forms always give the end point.
void ArcRule(Step& s) {
    wire::gcncp& cp = detail::Cncp();
    const bool plane = (s.marks & kPlane) != 0;
    if (std::fabs(cp.PHI) > 1e-100 && !plane) {
        cp.DTCA1 = s.values[0];
        cp.DTCA2 = s.values[1];
        return;
    }
    if (s.list.Count() == 0) return;
    std::uint32_t first = static_cast<std::uint32_t>(s.list.words[1]) | kEntryEndPoint;
    if (cp.PHI < 0.0 && !plane) first |= kEntryNegative;
    s.list.words[1] = static_cast<std::int32_t>(first);
}

// The circle parameters turned into the working plane of the transformation for the call, and
// put back afterwards.
class PlaneSwap {
  public:
    PlaneSwap(wire::gcncp& cp, bool on) : cp_(cp), on_(on), saved_{cp.DTCA1, cp.DTCA2, cp.DTCA3} {
        if (!on) return;
        const std::int32_t plane = GetTcPlane();
        if (plane == 18) {
            cp.DTCA2 = saved_[0];
            cp.DTCA1 = saved_[2];
        } else if (plane == 19) {
            cp.DTCA1 = saved_[1];
            cp.DTCA2 = saved_[2];
        }
    }
    ~PlaneSwap() {
        if (!on_) return;
        cp_.DTCA1 = saved_[0];
        cp_.DTCA2 = saved_[1];
        cp_.DTCA3 = saved_[2];
    }
    PlaneSwap(const PlaneSwap&) = delete;
    PlaneSwap& operator=(const PlaneSwap&) = delete;

  private:
    wire::gcncp& cp_;
    bool on_;
    double saved_[3];
};

// The preparation of a path move up to its call: circle parameters, element flags from the
// first entry, the cut-velocity check (error 8192: no element).
bool PreparePath(Step& s) {
    wire::gcncp& cp = detail::Cncp();
    if (!UsablePathValues(s.t)) return false;
    if ((s.marks & kCentre) != 0) {
        cp.DTCA1 = s.values[0];
        cp.DTCA2 = s.values[1];
    }
    if ((s.marks & kCentre3d) != 0) {
        cp.DTCA1 = s.values[0];
        cp.DTCA2 = s.values[1];
        cp.DTCA3 = s.values[2];
    }
    if ((s.marks & kArc) != 0) ArcRule(s);
    motion::Mode& e = Element(s);
    if ((s.marks & kAxisBits) != 0 && s.list.Count() > 0) {
        const auto first = static_cast<std::uint32_t>(s.list.words[1]);
        if ((first & kEntryNegative) != 0) e.flags |= N;
        if ((first & kEntryEndPoint) != 0) e.flags |= kElEndPoint;
    }
    if ((s.marks & kCutVel) != 0 && CutVelocity(s.list.words, e) != 0) {
        s.t.Stop(kNcErrCutVelocity);
        return false;
    }
    return true;
}

template <PathMoveFn F>
bool CallPath(Step& s) {
    if (!PreparePath(s)) return false;
    wire::gcncp& cp = detail::Cncp();
    const PlaneSwap swap(cp, (s.marks & kPlane) != 0);
    F(s.list.Count(), s.list.Entries(), cp, (s.marks & kCentre) ? nullptr : s.values, Element(s),
      s.row.arg);
    return true;
}

bool CallCircle3d(Step& s) {
    if (!PreparePath(s)) return false;
    PathCircle3d(s.list.Count(), s.list.Entries(), detail::Cncp(), Element(s));
    return true;
}

// A part program's rapid move runs as a jog, which takes axis units: its values, given in the
// program's unit like those of the path moves, are turned into each axis's unit.
bool InAxisUnits(Step& s) {
    for (std::int32_t i = 0; i < s.list.Count(); ++i)
        s.values[i] = motion::PathToAxisUnits(s.axes[i], s.values[i]);
    return true;
}

// ---- The rows -----------------------------------------------------------------------------

constexpr Row Plain(std::uint16_t code, Caller call, std::uint16_t marks, Wait wait = Wait::No,
                    Axes axes = Axes::List, std::int32_t arg = 0) {
    return {code, call, arg, 0, 0, marks, axes, Extra::None, wait};
}
constexpr Row Path(std::uint16_t code, Caller call, std::int32_t element, std::int32_t set,
                   std::int32_t cleared, std::uint16_t marks, Wait wait = Wait::No,
                   Extra extra = Extra::None) {
    const auto all = static_cast<std::uint16_t>(marks | kValues | kMove);
    return {code, call, element, set, cleared, all, Axes::List, extra, wait};
}

constexpr Caller Jr = CallJogValues<motion::MFjr>, Ja = CallJogValues<motion::MFja>,
                 Jhi = CallJogValues<motion::MFjhi>, Jhl = CallJog<motion::MFjhl>,
                 Jhr = CallJog<motion::MFjhr>, Js = CallJog<motion::MFjs>,
                 Ms = CallJog<motion::MFms>, Ssms = CallTaskSpooler<motion::TaskSsms>,
                 Ssmsr = CallTaskSpooler<motion::TaskSsmsr>, Sstps = CallListed<motion::MFsstps>,
                 Sdels = CallTaskSpooler<motion::TaskSdels>,
                 Ra = CallList<&TaskServices::MFraFromQPL>, Utrovr = CallListed<OverrideRamp>,
                 Ml = CallPath<PathLine>, Mh = CallPath<PathCircle>, Mlk = CallPath<PathChained>;

constexpr std::uint16_t kCentreMove = kCentre | kAxisBits, kChained = kAxisBits | kCutVel | kRoom,
                        kArcMove = kArc | kAxisBits | kCheck, kSpline = kAxisBits | kSplineRoom;
constexpr Wait W = Wait::Always;
constexpr Extra kMask = Extra::PassiveMask, kFlagsMask = Extra::FlagsAndMask;

constexpr Row kRows[] = {
    // Jogs, spooler control, stops.
    Plain(op::Jr, Jr, kValues | kMove),
    Plain(op::Jrw, Jr, kValues | kMove, W),
    Plain(op::Ja, Ja, kValues | kMove),
    Plain(op::Jaw, Ja, kValues | kMove, W),
    Plain(op::Jhi, Jhi, kValues | kMove),
    Plain(op::Jhiw, Jhi, kValues | kMove, W),
    Plain(op::Jhl, Jhl, kMove),
    Plain(op::Jhlw, Jhl, kMove, W),
    Plain(op::Jhr, Jhr, kMove),
    Plain(op::Jhrw, Jhr, kMove, W),
    Plain(op::Ssms, Ssms, kMove),
    Plain(op::Ssmsw, Ssms, kMove, W),
    Plain(op::Js, Js, kMove),
    Plain(op::Jsw, Js, kMove, W),
    Plain(op::Ms, Ms, 0),
    Plain(op::Msw, Ms, 0, W),
    Plain(op::AccStop, CallAccStop, 0),
    Plain(op::AccStopW, CallAccStop, 0, Wait::WhenZero),
    Plain(op::Sdels, Sdels, 0),
    Plain(op::Sstps, Sstps, 0),
    Plain(op::Ssmsr, Ssmsr, kMove),
    Plain(op::Ssmsrw, Ssmsr, kMove, W),
    // Circles (the two values are the centre), lines, chained lines, helices.
    Path(op::Mca, Mh, 44, C | A, L | N | K, kCentreMove),
    Path(op::Mcaw, Mh, 44, C | A, L | N | K, kCentreMove, W),
    Path(op::Mcr, Mh, 43, C, L | A | N | K, kCentreMove),
    Path(op::Mcrw, Mh, 43, C, L | A | N | K, kCentreMove, W),
    Path(op::Smca, Mh, 50, C | A | K, L | N, kCentreMove | kRoom),
    Path(op::Smcr, Mh, 49, C | K, L | A | N, kCentreMove | kRoom),
    Path(op::Mlr, Ml, 41, L, C | A | K, 0),
    Path(op::Mlrw, Ml, 41, L, C | A | K, 0, W),
    Path(op::Mla, Ml, 42, L | A, C | K, 0),
    Path(op::Mlaw, Ml, 42, L | A, C | K, 0, W),
    Path(op::Smlr, Mlk, 47, L | K, C | A | N, kChained),
    Path(op::SmlrP, Mlk, 47, L | K, C | A | N, kChained, Wait::No, kMask),
    Path(op::Smla, Mlk, 48, L | A | K, C | N, kChained),
    Path(op::SmlaP, Mlk, 48, L | A | K, C | N, kChained, Wait::No, kMask),
    Path(op::Mha, Mh, 46, L | C | A, N | K, kArcMove),
    Path(op::Mhaw, Mh, 46, L | C | A, N | K, kArcMove, W),
    Path(op::Mhr, Mh, 45, L | C, A | N | K, kArcMove),
    Path(op::Mhrw, Mh, 45, L | C, A | N | K, kArcMove, W),
    Path(op::Smha, Mlk, 52, L | C | A | K, N, kArcMove | kChained),
    Path(op::SmhaP, Mlk, 52, L | C | A | K, N, kArcMove | kChained | kPlane, Wait::No, kFlagsMask),
    Path(op::Smhr, Mlk, 51, L | C | K, A | N, kArcMove | kChained),
    Path(op::SmhrP, Mlk, 51, L | C | K, A | N, kArcMove | kChained | kPlane, Wait::No, kFlagsMask),
    // Spline points.
    Path(op::Smsa, Mlk, cmd::LdSSplineA, L | S | A | K, C | N, kSpline),
    Path(op::SmsaP, Mlk, cmd::LdSSplineA, L | S | A | K, C | N, kSpline, Wait::No, kMask),
    Path(op::Smsr, Mlk, cmd::LdSSplineR, L | S | K, C | A | N, kSpline),
    Path(op::SmsrP, Mlk, cmd::LdSSplineR, L | S | K, C | A | N, kSpline, Wait::No, kMask),
    // 3-D circles (the three values are the circle parameters).
    Path(op::Mca3d, CallCircle3d, 0, C | A, L | K, kCentre3d),
    Path(op::Mca3dw, CallCircle3d, 0, C | A, L | K, kCentre3d, W),
    Path(op::Mcr3d, CallCircle3d, 0, C, L | A | K, kCentre3d),
    Path(op::Mcr3dw, CallCircle3d, 0, C, L | A | K, kCentre3d, W),
    Path(op::Smca3d, CallCircle3d, 0, C | A | K, L, kCentre3d),
    Path(op::Smcr3d, CallCircle3d, 0, C | K, L | A, kCentre3d),
    // Axis commands, resets, set positions, recordings.
    Plain(op::Uf, CallCmdCtrlr, kReset, Wait::No, Axes::List, 0),
    Plain(op::Ol, CallCmdCtrlr, kReset, Wait::No, Axes::List, 32),
    Plain(op::Cl, CallCmdCtrlr, kReset, Wait::No, Axes::List, 31),
    Plain(op::Clv, CallCmdCtrlr, kReset, Wait::No, Axes::List, cmd::clv),
    Plain(op::Ra, Ra, kReset),
    Plain(op::ResetStatus, CallRs, kReset, Wait::No, Axes::None),
    Plain(op::Shp, CallShp, kValues),
    Plain(op::Lpr, CallLpr, kReset, Wait::No, Axes::Entry),
    Plain(op::Lprs, CallLprs, kReset),
    Plain(op::Utrovr, Utrovr, kReset),
    Plain(op::Azo, CallAzo, kReset, Wait::No, Axes::Popped),
    Plain(op::DinG54, CallAzo, kReset, Wait::No, Axes::None, 0),
    Plain(op::DinG55, CallAzo, kReset, Wait::No, Axes::None, 1),
    Plain(op::DinG56, CallAzo, kReset, Wait::No, Axes::None, 2),
    Plain(op::DinG57, CallAzo, kReset, Wait::No, Axes::None, 3),
    Plain(op::DinG58, CallAzo, kReset, Wait::No, Axes::None, 4),
    Plain(op::DinG59, CallAzo, kReset, Wait::No, Axes::None, 5),
    // System variables of the listed axes, user variables.
    Plain(op::Szpa, CallSysWriteSample, kValues, Wait::No, Axes::List, cmd::szpa),
    Plain(op::Szpr, CallSysWriteSample, kValues, Wait::No, Axes::List, cmd::szpr),
    Plain(op::Rptodp, CallSysWrite, kReset, Wait::No, Axes::List, cmd::RPtoDP),
    Plain(op::DinG53, CallSysWriteSample, kReset, Wait::No, Axes::Mode, cmd::szpa),
    Plain(op::Delegate, CallDelegate, kValues),
    // Splines, contours, the spoolers of the mode axes and of the axis selection.
    Plain(op::SplineStart, CallSplineStart, kValues),
    Plain(op::PathSpline, CallSsf, kReset, Wait::No, Axes::Mode),
    Plain(op::PathSpoolWait, Ssms, kReset | kMove, W, Axes::Mode),
    Plain(op::SsmsIpolWait, Ssms, kReset | kMove, W, Axes::Selection),
    Plain(op::Sstvl, CallSstvl, kReset),
    Plain(op::SstvlIpol, CallSstvl, kReset, Wait::No, Axes::Mode),
    Plain(op::ExecuteLastProfile, CallLastProf, kReset, Wait::No, Axes::None),
};

// The row of every opcode by its position in the instruction set.
constexpr std::uint8_t kNoRow = 0xFF;
constexpr auto kRowOf = [] {
    std::array<std::uint8_t, wire::kOpcodes.size() + 1> rows{};
    for (std::uint8_t& r : rows) r = kNoRow;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        rows[wire::OpcodeIndex(kRows[i].code)] = static_cast<std::uint8_t>(i);
    return rows;
}();
static_assert(std::size(kRows) < kNoRow);

const Row* RowOf(std::uint16_t code) {
    const std::uint8_t i = kRowOf[wire::OpcodeIndex(code)];
    return i == kNoRow ? nullptr : &kRows[i];
}

// The mode-selected forms: the instruction for the mode bit set and clear, and the marks the
// form adds.
struct Form {
    std::uint16_t code;
    std::uint32_t bit;
    std::uint16_t when_set;
    std::uint16_t when_clear;
    std::uint16_t marks;
    bool check_by_path_flag;  // the mode check only with bit 17 of the path flag word
};
constexpr Form kForms[] = {
    {op::DinRapid, kModeFormA, op::Jaw, op::Jrw, kPathUnits, true},
    {op::DinLinearSpline, kModeFormA, op::SmsaP, op::SmsrP, kCheck | kPassive, false},
    {op::DinLinearIpol, kModeFormA, op::SmlaP, op::SmlrP, kCheck | kPassive, false},
    {op::DinCircle, kModeFormA, op::SmhaP, op::SmhrP, kPassive, false},
    {op::DinSetPosition, kModeFormA, op::Szpa, op::Szpr, 0, false},
    {op::DinLinear, kModeFormB, op::DinLinearSpline, op::DinLinearIpol, kCheck | kPassive, false},
};

const Form* FormOf(std::uint16_t code) {
    for (const Form& f : kForms)
        if (f.code == code) return &f;
    return nullptr;
}

// ---- The common course --------------------------------------------------------------------

// Step 1: the axes.
bool TakeAxes(Step& s) {
    switch (s.row.axes) {
        case Axes::List:
            return Translate(s.t, s.o.At(0) + 4, s.o.Int(0), s.list);
        case Axes::Entry:
            return Translate(s.t, s.o.At(0), 1, s.list);
        case Axes::Popped:
            return s.t.PopValue(s.popped);
        case Axes::Mode:
            GenerateAS(s.list);
            return Configured(s.t, s.list);
        case Axes::Selection:
            AppendMask(s.list, static_cast<std::uint32_t>(detail::Cncp().AXSEL), kMaxAxes, 0);
            return Configured(s.t, s.list);
        case Axes::None:
            break;
    }
    return true;
}

// Steps 5 and 6 up to the call: the passive extension and the extra operand words.
bool Extend(Step& s) {
    if ((s.marks & kPassive) != 0) UpdateVaDummyIpol(s.list);
    if (s.row.extra == Extra::PassiveMask)
        UpdateVaDummyIpolAxis(s.list, static_cast<std::uint32_t>(s.o.Int(1)));
    if (s.row.extra == Extra::FlagsAndMask)
        UpdateVaSanDummyIpolAxis(s.list, s.o.Int(1), static_cast<std::uint32_t>(s.o.Int(2)));
    if (!Configured(s.t, s.list)) return false;
    for (std::int32_t i = 0; i < s.list.Count(); ++i) s.axes[i] = s.list.Axis(i);
    return true;
}

void Run(NcTask& t, const NcOperands& o, const Row& row, std::uint16_t marks) {
    Step s{t, o, row, marks, {}};
    if (!TakeAxes(s)) return;
    if ((marks & (kRoom | kSplineRoom)) != 0 && !Room(s)) return;
    if ((marks & kTake) != 0 && !TakeValues(t, s.list.Count(), s.values)) return;
    // The delegated values are data for another task, not motion values.
    if ((marks & kTake) != 0 && row.call != CallDelegate && !ReachableValues(t, s.list, s.values))
        return;
    if ((marks & kCheck) != 0 && !ModeCheck(t, s.list)) return;
    if (!Extend(s)) return;
    if ((marks & kPathUnits) != 0 && !InAxisUnits(s)) return;
    std::int32_t& flags = t.area.element.flags;
    flags = (flags | row.set) & ~row.cleared;
    // Only moves make an axis the run's: switching loops, recording, offsets, overrides and
    // spooler functions leave what other tasks queued on it alone.
    if ((marks & kMove) != 0) t.area.motionaxes |= BitCodeAS(s.list, false);
    // A move or start never takes up what an ended run left queued on its axes.
    if ((marks & kMove) != 0) motion::RunTakesAxes(t.task, s.list.Count(), s.axes);
    if (!row.call(s)) return;
    if (row.wait == Wait::Always || (row.wait == Wait::WhenZero && s.answer == 0))
        weop(s.list.words);
    if ((marks & kReset) != 0) ResetValues(t);
}

}  // namespace

void ValueDouble(NcTask& t, const NcOperands&) {
    double v;
    if (t.PopValue(v)) Append(t, &v, 8);
}

void ValueInteger(NcTask& t, const NcOperands&) {
    std::int32_t v;
    if (t.PopValue(v)) Append(t, &v, 4);
}

void Execute(NcTask& t, const NcOperands& o) {
    if (const Row* row = RowOf(t.opcode)) Run(t, o, *row, row->marks);
}

void Selected(NcTask& t, const NcOperands& o) {
    const wire::gcncp& c = detail::Cncp();
    std::uint16_t code = t.opcode;
    std::uint16_t marks = 0;
    while (const Form* f = FormOf(code)) {
        marks |= f->marks;
        if (f->check_by_path_flag && (c.MODEREG & kPathModeCheck) != 0) marks |= kCheck;
        code = (ModeWord() & f->bit) != 0 ? f->when_set : f->when_clear;
    }
    const Row* row = RowOf(code);
    if (row != nullptr) Run(t, o, *row, static_cast<std::uint16_t>(row->marks | marks));
}

}  // namespace zmu::tasks::moves
