// Shared helpers of the profile generator, the spooler and the denormalisation: the bits they
// use, reading and writing the ring, the override behind `tsptr`, unit factors of the path and
// the conversions of special-function values.
#pragma once

#include <array>
#include <cmath>
#include <cstring>

#include "ctrlr_internal.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/spooler.h"

namespace zmu::motion::detail {

// `ctrlrflags` bits of the profile generator and the spooler.
inline constexpr std::uint32_t kCfNewSegment = 0x8;       // a motion element taken in this call
inline constexpr std::uint32_t kCfSpoolRun = 0x20;        // spooler running
inline constexpr std::uint32_t kCfRecordPending = 0x400;  // position recording requested
inline constexpr std::uint32_t kCfRecording = 0x800;      // position recording runs
inline constexpr std::uint32_t kCfLatchPeriod = 0x1000;   // periodic latch
inline constexpr std::uint32_t kCfLatchOff = 0x4000;      // latch switched off
inline constexpr std::uint32_t kCfWaitsPassed = 0x10000;

// MODEREG bits read here.
enum : std::int32_t {
    kModeregCorner = 0x1,           // corner rule (with 0x40)
    kModeregJerk = 0x2,             // jerk limitation
    kModeregEndVel = 0x40,          // chained segments: durations by end velocities
    kModeregNoRound = 0x100,        // a move at rest keeps its fraction of an increment
    kModeregEndMoving = 0x800,      // a motion that ends moving posts special command 34
    kModeregPcapSeq = 0x4000,       // program lines must follow each other
    kModeregStopTrac = 0x8000,      // stop element 168 brakes with TRAC
    kModeregCornerLen = 0x10000,    // corner rule by the reachable velocity
    kModeregOwnJovr = 0x2000000,    // jog override does not follow the path override
    kModeregSyncStop = 0x10000000,  // a sync error stops every axis
};

inline constexpr std::int32_t kSpecialCommandReset = 34;
// ERRORREG bit: a motion ended at a velocity while MODEREG bit 0x800 asks for standstill.
inline constexpr std::uint32_t kErrorregEndedMoving = 0x2;

extern std::array<ProfileAxis, kAxisRecords> g_paxes;
inline ProfileAxis& PAxis(const GdC& g) {
    return g_paxes[static_cast<std::size_t>(AxisOf(g))];
}
// CtrlrDenorm for the profile generator, which has the axis's profile state `p` at hand.
void Denormalise(GdC& g, ProfileAxis& p);

// The services and globals of the profile generator, reached without a call.
extern ProfileServices g_services;
extern ProfileGlobals g_globals;
inline ProfileGlobals& PGlobals() {
    return g_globals;
}
inline const ProfileServices& PSvc() {
    return g_services;
}

// Sets the bits of `mask` in `word` to `value` (a subset of mask) with one read-modify-write,
// and only when they differ: the status words are shared with other contexts, and the sample
// cycle rewrites most of their bits every sample without changing them.
inline void UpdateBits(std::uint32_t& word, std::uint32_t mask, std::uint32_t value) {
    std::atomic_ref<std::uint32_t> w(word);
    std::uint32_t old = w.load(std::memory_order_relaxed);
    while ((old & mask) != value &&
           !w.compare_exchange_weak(old, (old & ~mask) | value, std::memory_order_relaxed)) {
    }
}
inline void UpdateBit(std::uint32_t& word, std::uint32_t bit, bool on) {
    UpdateBits(word, bit, on ? bit : 0u);
}

// Logs the refusal of an unavailable service once per axis (bit `which` of `refusals`).
void RefuseOnce(GdC& g, std::uint32_t which, const char* what);

// The board window's bytes at `offset`, or null when `length` bytes do not lie inside it.
inline std::uint8_t* WindowBytes(std::uint32_t offset, std::uint32_t length) {
    const std::span<std::byte> w = Window();
    if (offset == 0 || !wire::fits(w.size(), offset, length)) return nullptr;
    return reinterpret_cast<std::uint8_t*>(w.data()) + offset;
}

// Reads a T from the board window at `offset` (the caller has checked the bytes).
template <class T>
inline T LoadAt(std::uint32_t offset) {
    return wire::load<T>(WindowBytes(offset, sizeof(T)), 0);
}
template <class T>
inline void StoreAt(std::uint32_t offset, const T& v) {
    wire::store(WindowBytes(offset, sizeof(T)), 0, v);
}

inline std::int32_t RingSize(const GdC& g) {
    return DefaultMSM[static_cast<std::size_t>(AxisOf(g))];
}
// True when `length` bytes at `offset` lie inside the axis's spooler block.
inline bool InBlock(const GdC& g, std::uint32_t offset, std::uint32_t length) {
    const std::uint32_t base = g.spbase.offset();
    if (base == 0 || offset < base) return false;
    const std::uint64_t end = std::uint64_t{offset} + length;
    return end <= std::uint64_t{base} + static_cast<std::uint64_t>(RingSize(g)) +
                      static_cast<std::uint64_t>(wire::kSpoolerTail);
}

// The write pointer as a distance from `spbase` over the laps of the ring.
inline std::int64_t WriterPosition(const GdC& g) {
    return PAxis(g).spwrlaps * RingSize(g) + (g.spwr.offset() - g.spbase.offset());
}
// The read pointer in the same count: it lies behind the write pointer, a lap back when its
// offset is not below the writer's (the spooler holds an element).
inline std::int64_t ReaderPosition(const GdC& g) {
    const std::int64_t r = g.sprd.offset() - g.spbase.offset();
    const std::int64_t w = g.spwr.offset() - g.spbase.offset();
    return (PAxis(g).spwrlaps - (r < w ? 0 : 1)) * RingSize(g) + r;
}
// The bytes the spooler held at the last mark of axis command 53 are still there: no writer
// went a whole ring past the read pointer of the mark.
inline bool MarkedBytesIntact(const GdC& g) {
    return WriterPosition(g) <= PAxis(g).markreader + RingSize(g);
}

inline wire::Ref32<std::uint8_t> Advance(wire::Ref32<std::uint8_t> p, std::int64_t bytes) {
    return wire::Ref32<std::uint8_t>(static_cast<std::uint32_t>(p.offset() + bytes));
}

// The override behind `tsptr` (1.0 when it points nowhere).
inline double Override(const GdC& g) {
    const std::uint8_t* p = WindowBytes(g.tsptr.offset(), sizeof(double));
    return p != nullptr ? wire::load<double>(p, 0) : 1.0;
}
// Points `tsptr` at the axis's jog override or its path override.
void UseJogOverride(GdC& g);
void UsePathOverride(GdC& g);

// Length and time factors of Part units: L(u) and T1(t); 0 for an index out of range.
inline double LengthFactor(std::int32_t u) {
    return ValidLengthUnit(u) ? L(u) : 0.0;
}
inline double TimeFactor(std::int32_t t) {
    return (t >= 0 && t < 3) ? SG().timefactor[t] : 0.0;
}
inline double TimeFactor2(std::int32_t t) {
    return (t >= 0 && t < 3) ? SG().timefactor2[t] : 0.0;
}
// Path velocity in program units per path unit per sample (0 when the units are not valid).
inline double PathVelocityFactor() {
    return LengthFactor(CP().PU) * TimeFactor(CP().TU);
}
// Program-unit value of a path velocity (0 when the units are not valid).
inline double InProgramUnits(double v) {
    const double f = PathVelocityFactor();
    return f > 0.0 ? v / f : 0.0;
}

// Clears the three words that describe the segment in work to tasks and the host.
inline void ClearSegmentInfo() {
    CP().set_pir(0);
    CP().dtv0 = 0.0;
    CP().dtv1 = 0.0;
}

// int32 of a special-function value (saturated); uint32 with values from 2^31 on taken as
// v - 2^31 with the top bit set.
inline std::int32_t ToI32(double v) {
    return TruncateToInt32(v);
}
inline std::uint32_t ToU32(double v) {
    if (v >= 2147483648.0)
        return static_cast<std::uint32_t>(TruncateToInt32(v - 2147483648.0)) | 0x80000000u;
    return static_cast<std::uint32_t>(TruncateToInt32(v));
}

// A rotary axis: its gear unit is an angle (rev, deg, rad). Bit 0 of `ctrlrflags` says the same
// once the axis is set up from its system data, but every initialisation clears it.
inline bool IsRotaryAxis(const AXISCOM& ac) {
    const std::int32_t u = ac.gf.uden;
    return u >= wire::kUnitRev && u <= wire::kUnitRad;
}
inline bool IsRotaryAxis(const GdC& g) {
    return IsRotaryAxis(SysData(AxisOf(g)));
}
// A rotary axis whose positions wrap into one revolution (`ac` the axis's system data).
inline bool WrapsRotary(const GdC& g, const AXISCOM& ac) {
    return IsRotaryAxis(ac) && ac.norangelimit == 0 && g.modrange > 0.0;
}
inline bool WrapsRotary(const GdC& g) {
    return WrapsRotary(g, SysData(AxisOf(g)));
}

// Master coupling (`syncflags` bit 1): moves the start offset so that the coupled profile time
// is `t` at the master's present position; the override in effect of the master axis.
void CoupleTime(GdC& g, double t);
// The master position that drives a coupled profile time.
double MasterPosition(const MasterCoupling& c);
double MasterOverride(const GdC& g);

// Element-end steps of the set-point computation (only when the spooler is empty).
void ElementEndStep1(GdC& g);
void ElementEndStep2(GdC& g);
void ElementEndStep3(GdC& g, bool remove_sync, bool clear_coupling);

// A motion that ended at a velocity with nothing queued: the task and run whose path it was and
// the deceleration that stops it along the path (ProfileAxis::endtask, endrun, enddec).
void NoteEndedMoving(GdC& g);
// The same for a motion left at the velocity `pathvel` along its path (the axis's share of it
// sets the deceleration).
void NoteEndedMovingAt(GdC& g, double pathvel);
// The spooler was deleted while no element is in work and the axis still moves (an element in
// work given up, or one queued to take over from it): the motion belongs to the run of the
// element that set it moving, and is brought to rest once that run has ended, as a path left at
// its end velocity. Where no run answers for it (the host's block) it is brought to rest at once,
// at the axis's stop deceleration, with a log line.
void NoteDeletedMoving(GdC& g);
// True when such a motion's run has ended (its task counted a later run, or no longer runs): the
// axis must be brought to rest.
bool LeftMovingByEndedRun(GdC& g);
// The owner of the element at window offset `at` that the decoder takes now (the owner records
// of stretches before it are dropped). Kept in ProfileAxis::readowner.
QueueOwner TakeQueuer(GdC& g, std::uint32_t at);
// Whether the element placed at window offset `at` is still queued: the decoder has not read it.
bool QueuedAt(const GdC& g, std::uint32_t at);
// Whether an element of opcode `op` is a path element (lines, circles, 3-D circles, splines).
bool IsPathElement(std::int32_t op);
// Sizes the axis's owner records to what its spooler can hold (at the spooler's allocation), and
// empties them (with the spooler).
void ReserveQueueOwners(GdC& g);
void ClearQueueOwners(GdC& g);
// The spooler is emptied: its owner records and an owner noted at the old write pointer go.
void ForgetQueueOwners(GdC& g);
// Before an element is placed at the write pointer: the host owns it unless its writer noted
// an owner there (NoteQueuedBy).
void NoteHostUnlessNoted(GdC& g);
// A replayed sequence (SSMSR) is owned by the one who replays it (task -1: the host).
void OwnReplay(GdC& g, std::int32_t task);
// Notes who starts the axis's spooler now (task -1: the host), for axis command 53's mark.
void NoteStarter(GdC& g, std::int32_t task);
// What an axis's owner publication shows of its queue and motion: bit 0, something queued; bit
// 1, the axis moves or its profile runs.
inline std::uint8_t QueueAndMotion(const GdC& g) {
    const std::uint8_t queued = g.nspooled > 0 ? 1 : 0;
    if (g.profstate != kProfIdle) [[likely]]
        return queued | 2u;
    return g.dv != 0 ? queued | 2u : queued;
}
// QueueAndMotion of each axis as its publication was last made (0xFF before the first).
extern std::array<std::uint8_t, kAxisRecords> g_ownershown;
// Bit `axis` when the axis's queue or motion is no longer what its publication shows (`shown`:
// g_ownershown): the sample cycle looks at each axis's record while it has it at hand.
inline std::uint32_t QueueOrMotionChanged(const GdC& g, int axis,
                                          const std::array<std::uint8_t, kAxisRecords>& shown) {
    if (QueueAndMotion(g) == shown[static_cast<std::size_t>(axis)]) [[likely]]
        return 0;
    return 1u << axis;
}
// Publishes the owners of each axis's queued elements and every task's current run for the host
// (GdC::ownerspub), with the runs' starters and the owner of its motion (GdC::runtree), for the
// axes that changed: those in `moved` (QueueOrMotionChanged of this sample) and those marked
// since the last sample (OwnersChanged, RunTreeChanged). The others cost nothing. Writes only
// the words that changed. The sample cycle calls it once for its `n` axes.
void PublishQueueOwners(int n, GdC* axes, std::uint32_t moved);
// The owner records of the axis changed (written, or the decoder took an element): the sample
// cycle publishes them again.
void OwnersChanged(const GdC& g);
// A run ended or began: every axis's publication (which shows each task's run and starter) is
// made again.
void RunTreeChanged();
// The runs' starters as the controller keeps them (RunBegins).
const std::array<wire::RunStarter, 4>& RunStarters();
// The owner of the motion the axis executes now (wire::RunTreePub::motion).
wire::QueuedOwner MotionOwner(const GdC& g);
// Brings the axis to rest at the noted deceleration and reports it (ERRORREG 0x2 and a log
// line): with nothing queued a stop is queued and the spooler started; before queued elements
// that were never started the axis brakes where it stands and they stay queued, unstarted. The
// caller holds zrmos_rt_mutex.
void BringToRest(GdC& g);
// Brakes the axis from its velocity at `decel` now, without the spooler: what is queued stays
// and the spooler is not started.
void BrakeBeforeQueued(GdC& g, double decel);

// The cam step of the sample: every bound cam drives its slave, and an axis that a cam drove in
// the last sample and no cam drives now is braked from its velocity at its stop deceleration
// when it still moves with its loop closed (ERRORREG 0x2 and a log line naming the cam).
void CamStep(int n, GdC* axes);

// The end of a PVT block (its last triple ran, or was refused).
void EndPvtBlock(GdC& g);

// A move of the axis that an active cam drives would be overridden by the cam in every sample:
// it is refused, named in the log ("A%i: <move> refused: cam %i drives the axis (master A%i)")
// with ERRORREG 0x200, and the axis shows its profile ended (a waiting caller goes on). True when
// refused.
bool CamRefuses(int axis, const char* move);

// Posts special command 34 (reset) through the service, or logs the refusal.
void PostReset(GdC& g);

}  // namespace zmu::motion::detail
