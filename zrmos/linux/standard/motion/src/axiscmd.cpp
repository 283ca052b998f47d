// Axis commands: CTRLRCmd_as, one table from command code to action, and the position-recording
// entries that the machine functions call.
#include <cfloat>
#include <cmath>
#include <string_view>

#include "ctrlr_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/motortype.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/sysvars.h"

namespace zmu::motion {

using namespace detail;

namespace {

// Hands the command to the profile generator: it executes it in the first sample in which the
// caller has set the axis's sync bit.
void Post(GdC& g, AXISCOM&, std::int32_t code) {
    // There is one command word per axis and no queue, so a code posted before the last one was
    // taken replaces it.
    g.axcmd = code;
}

// With the loop open the command is dropped, not kept for later: closing the loop afterwards does
// not bring it back.
void PostWhenClosed(GdC& g, AXISCOM& ac, std::int32_t code) {
    if (std::atomic_ref<std::uint32_t>(g.axst).load() & wire::kAxstCl) Post(g, ac, code);
}

// The override of axis command 83: never below 1e-100 in magnitude (0 counts as positive).
void Override(GdC& g, AXISCOM& ac, std::int32_t code) {
    double ovr = CP().TROVR;
    // Keeps the sign of a tiny negative override: -1e-120 becomes -1e-100, while 0 and -0.0 both
    // become 1e-100, because the signbit test alone would count -0.0 as negative. Values of 1e-100
    // and more in magnitude pass unchanged.
    if (std::fabs(ovr) < 1e-100) ovr = std::signbit(ovr) && ovr != 0.0 ? -1e-100 : 1e-100;
    // The value has to be in place before Post hands over the command that uses it. TROVR gets the
    // limited value too, so a later read shows what was really applied.
    g.ovrnew = ovr;
    CP().TROVR = ovr;
    Post(g, ac, code);
}

void FilterChanged(GdC& g, AXISCOM& ac, std::int32_t) {
    UpdateStdFilter(g, ac);
}
// One write serves two ramps: the acceleration in the system data and the deceleration in the axis
// record. Both need new factors, since StoreJogAcceleration may have changed either value.
void JogAcceleration(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcAccFactor(g, ac, ac.jac);
    CalcAccFactor(g, ac, g.jdec);
}
void JogVelocity(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcVelFactor(g, ac, ac.jvl);
}
void JogTargetVelocity(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcVelFactor(g, ac, ac.jtvl);
}
void HomeAcceleration(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcAccFactor(g, ac, ac.hac);
}
void HomeVelocity(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcVelFactor(g, ac, ac.hvl);
}
void LeftLimit(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcPosFactor(g, ac, ac.sll);
    // The axis record holds its own copy of the limit in increments, so the copy must follow the
    // conversion; taken earlier it would carry the old limit.
    g.sllincr = ac.sll.incr;
}
void RightLimit(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcPosFactor(g, ac, ac.slr);
    g.slrincr = ac.slr.incr;
}
void InPositionWindow(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcPosFactor(g, ac, ac.ipw);
    // A window of 0 or less means no window: DBL_MAX lets a position error of practically any size
    // count as within it.
    g.ipwincr = ac.ipw.incr > 0 ? ac.ipw.incr : DBL_MAX;
}
void PositionError(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcPosFactor(g, ac, ac.mpe);
    g.mpeincr = ac.mpe.incr;
    // A limit of 0 or less disarms the monitoring; the increments are stored before the flag is
    // set.
    if (g.mpeincr > 0)
        SetBits(g.ctrlrflags, kCfMpeArmed);
    else
        ClearBits(g.ctrlrflags, kCfMpeArmed);
}
void StopDeceleration(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcAccFactor(g, ac, ac.sdec);
}
void AllFactors(GdC& g, AXISCOM& ac, std::int32_t) {
    CalcFactors(g, ac);
}
void Jerk(GdC& g, AXISCOM& ac, std::int32_t) {
    // The jerk record is worked on as a local copy, so the calculated factor is lost unless it is
    // stored back.
    unitval r = LoadUnitRecord(g, gdcrec::kJerk);
    CalcJerkFactor(g, ac, r);
    StoreUnitRecord(g, gdcrec::kJerk, r);
}
void SetUp(GdC& g, AXISCOM& ac, std::int32_t) {
    SetUpAxisFromSystemData(g, ac);
}
// Codes 31 and 2004 both come here; the code is passed on so that CloseLoop can tell them apart.
void Close(GdC& g, AXISCOM& ac, std::int32_t code) {
    CloseLoop(g, ac, code);
}
void Open(GdC& g, AXISCOM& ac, std::int32_t) {
    OpenLoop(g, ac, 0);
    ClearBits(g.ctrlrflags, kCfOlStep);
    if (MotorTypeOf(g).loop != Loop::Csp) g.mcp = 0;  // a csp drive keeps its output word
}
void LatchRearmed(GdC& g, AXISCOM&, std::int32_t) {
    ClearBits(g.axst, wire::kAxstLpsf);
}
// Gives code 253 a row of its own: without one, CTRLRCmd_as would report it as unknown through
// ProcStop_.
void Nothing(GdC&, AXISCOM&, std::int32_t) {}

// Every action has the same signature, so one function can serve several codes, as Post does for
// 35, 54 and 55; actions that need no code ignore it.
struct AxisCommand {
    std::int32_t code;
    void (*action)(GdC& g, AXISCOM& ac, std::int32_t code);
};

// The number that writes the system variable of that name: the axis controller takes the new
// value with the axis command of the same number.
consteval std::int32_t Written(std::string_view name) {
    return zmu::wire::sysvar::Named(name).write;
}

// clang-format off
constexpr AxisCommand kAxisCommands[] = {
    {0, FilterChanged},
    {Written("jac"), JogAcceleration},   {Written("jvl"), JogVelocity},
    {Written("jtvl"), JogTargetVelocity}, {Written("hac"), HomeAcceleration},
    {Written("hvl"), HomeVelocity},      {31, Close},            {32, Open},
    {35, Post},             {53, PostWhenClosed}, {54, Post},             {55, Post},
    {83, Override},         {Written("sll"), LeftLimit},  {Written("slr"), RightLimit},
    {Written("ipw"), InPositionWindow},  {Written("mpe"), PositionError},
    {Written("sdec"), StopDeceleration}, {Written("gf"), AllFactors},
    {Written("jerk"), Jerk},
    {146, SetUp},           {251, LatchRearmed},  {253, Nothing},         {2004, Close},
    {Written("slsp"), AllFactors},
};
// clang-format on

// `ctrlrflags` bit of the periodic latch.
constexpr std::uint32_t kCfPeriodicLatch = 0x1000;

}  // namespace

// Runs the action in the caller's context. What that means depends on the row: some recalculate
// factors at once, others only post a code that waits for the sync bit.
void CTRLRCmd_as(std::int32_t code, std::int32_t axis) {
    // A bad axis is ignored silently, even together with an unknown code, and this check must
    // precede Axis and SysData, which take the axis as an index.
    if (axis < 0 || axis >= kAxisRecords) return;
    for (const AxisCommand& c : kAxisCommands) {
        if (c.code != code) continue;
        c.action(Axis(axis), SysData(axis), code);
        return;
    }
    Svc().ProcStop_(301, axis);
}

// Searches the same table as CTRLRCmd_as, so a new row is known to both at once.
bool IsAxisCommand(std::int32_t code) {
    for (const AxisCommand& c : kAxisCommands)
        if (c.code == code) return true;
    return false;
}

// Falls back to the neutral factor 1.0: silently for an axis out of range, after ProcStop_ 302 for
// an unknown unit.
double CTRLRGetFactorQC_as(std::int32_t axis, std::int32_t unit) {
    if (axis < 0 || axis >= kAxisRecords) return 1.0;
    const GdC& g = Axis(axis);
    switch (unit) {
        case wire::kUnitM:
            return LoadUnitRecord(g, gdcrec::kMetre).incr;
        case wire::kUnitRev:
            return g.modrange;
        case wire::kUnitCounts:
            return LoadUnitRecord(g, gdcrec::kCounts).incr;
        default:
            Svc().ProcStop_(302, kProcStopNoAxis);
            return 1.0;
    }
}

void CTRLRswitch_to_direct_mode_as(std::int32_t axis) {
    if (axis < 0 || axis >= kAxisRecords) return;
    RtLock lock;
    switch_to_direct_mode(Axis(axis));
}

void CTRLRlps_as(std::int32_t axis, std::int32_t period) {
    if (axis < 0 || axis >= kAxisRecords) return;
    GdC& g = Axis(axis);
    // The period is stored before the flag is set, so the latch is not switched on with the
    // previous period. A period of 0 or less switches it off.
    g.lpperiod = period;
    if (period > 0)
        SetBits(g.ctrlrflags, kCfPeriodicLatch);
    else
        ClearBits(g.ctrlrflags, kCfPeriodicLatch);
}

}  // namespace zmu::motion
