// Limit switches and emergency stops: the events of the hardware limit inputs and the software
// limits are latched into `emergev`, their stop (TOM, SMA, SMD) acts every sample, and each event
// is released once the set-point is back inside.
#include "zmu/motion/limits.h"

#include <algorithm>

#include "ctrlr_internal.h"
#include "profile_internal.h"
#include "zmu/motion/spooler.h"

namespace zmu::motion {

using namespace detail;

namespace {

enum class Side { Left, Right };
enum class Mode { Tom, Sma, Smd };

// One limit per side and stop mode: its index in `lstommask`, `swtom` and the hardware stop
// positions, and its two event bits. In the order in which events are latched and released.
struct Limit {
    Side side;
    Mode mode;
    int index;
    std::uint32_t hw;  // event bit of the hardware limit
    std::uint32_t sw;  // event bit of the software limit
};

constexpr Limit kLimits[] = {
    {Side::Right, Mode::Sma, 3, 0x40, 0x80},   {Side::Right, Mode::Tom, 1, 0x100, 0x200},
    {Side::Right, Mode::Smd, 5, 0x400, 0x800}, {Side::Left, Mode::Sma, 2, 0x1, 0x2},
    {Side::Left, Mode::Tom, 0, 0x4, 0x8},      {Side::Left, Mode::Smd, 4, 0x10, 0x20},
};

// Event groups of the stops.
constexpr std::uint32_t kLeftSma = 0x3, kRightSma = 0xC0;
constexpr std::uint32_t kLeftSmd = 0x30, kRightSmd = 0xC00;
constexpr std::uint32_t kLeftTomHw = 0x4, kRightTomHw = 0x100;
constexpr std::uint32_t kLeftTomSw = 0x8, kRightTomSw = 0x200;
constexpr std::uint32_t kLeftSmaHw = 0x1, kRightSmaHw = 0x40;

// The set-point as the limits see it.
double LimitX(const GdC& g) {
    return g.dp + g.spadd + g.spoffs;
}

// True when `x` lies on the inside of `limit` (to the left of a right limit, to the right of a
// left one).
bool Inside(Side side, double x, double limit) {
    return side == Side::Right ? x < limit : x > limit;
}

void Release(GdC& g, std::uint32_t bit) {
    ClearBits(g.emergev, bit);
}

// Releases the event of one limit at `limit` (software: `sllincr` or `slrincr`; hardware: the
// stop position). An SMA event that stays holds the set-point at the limit.
void ReleaseAt(GdC& g, const Limit& l, std::uint32_t bit, double limit) {
    if ((g.emergev & bit) == 0) return;
    const double x = LimitX(g);
    bool inside = Inside(l.side, x, limit);
    if (l.mode == Mode::Tom) inside = inside && Inside(l.side, x, g.rp);
    if (inside)
        Release(g, bit);
    else if (l.mode == Mode::Sma)
        g.dphist[1] = limit - g.spadd - g.spoffs;
}

// The output pushes toward a limit whose TOM event is set.
bool PushesIntoTom(const GdC& g, std::uint32_t right, std::uint32_t left) {
    return ((g.emergev & right) && g.mcp > 0) || ((g.emergev & left) && g.mcp < 0);
}

void CutOutput(GdC& g) {
    if (MotorTypeOf(g).loop != Loop::Csp) g.mcp = 0;  // a csp drive's output word is its own
    g.perr = 0.0f;
}

// Direct mode and a stop element at `deceleration`.
void QueueStop(GdC& g, double deceleration) {
    switch_to_direct_mode(g);
    const wire::StopElement e{wire::kOpStop, 0, deceleration};
    if (SpoolerPut(g, &e, sizeof e) != SpoolStatus::Ok) return;
    g.tv = 0.0;
    SetBits(g.ctrlrflags, kCfSpoolRun);
}

}  // namespace

void CtrlrEmerg_LsHw(GdC& g) {
    const double x = LimitX(g);
    for (const Limit& l : kLimits) {
        if ((g.digi & g.lstommask[l.index]) == 0 || (g.emergev & l.hw)) continue;
        SetBits(g.emergev, l.hw);
        Ext(g).lsstop[l.index] = l.side == Side::Right ? std::min(g.rp, x) : std::max(g.rp, x);
    }
}

void CtrlrEmerg_LsSw(GdC& g) {
    for (const Limit& l : kLimits)
        if ((g.lsswin & g.swtom[l.index]) && !(g.emergev & l.sw)) SetBits(g.emergev, l.sw);
}

void CtrlrEmerg_LsClr(GdC& g) {
    for (const Limit& l : kLimits)
        ReleaseAt(g, l, l.sw, l.side == Side::Right ? g.slrincr : g.sllincr);
    for (const Limit& l : kLimits)
        if ((g.digi & g.lstommask[l.index]) == 0) ReleaseAt(g, l, l.hw, Ext(g).lsstop[l.index]);
}

void CtrlrEmerg_LsSma(GdC& g) {
    if ((g.emergev & kLeftSma) && g.dphist[0] < g.dphist[1]) g.dphist[0] = g.dphist[1];
    if ((g.emergev & kRightSma) && g.dphist[0] > g.dphist[1]) g.dphist[0] = g.dphist[1];
}

void CtrlrEmerg_LsTomHw(GdC& g) {
    if (PushesIntoTom(g, kRightTomHw, kLeftTomHw)) CutOutput(g);
}

void CtrlrEmerg_LsTomSw(GdC& g) {
    // While the hardware SMA of a side holds the set-point, its software TOM does not cut.
    const std::uint32_t right = (g.emergev & kRightSmaHw) ? 0 : kRightTomSw;
    const std::uint32_t left = (g.emergev & kLeftSmaHw) ? 0 : kLeftTomSw;
    if (PushesIntoTom(g, right, left)) CutOutput(g);
}

void CtrlrEmerg_RefSw(GdC& g, AXISCOM& ac) {
    QueueStop(g, ac.hac.incr);
}

void CtrlrEmerg_LsSmd(GdC& g, AXISCOM& ac) {
    if (g.spop == wire::kOpStop || (g.spop == wire::kOpNone && g.dv == 0.0)) return;
    if (((g.emergev & kRightSmd) && g.dv >= 0.0) || ((g.emergev & kLeftSmd) && g.dv <= 0.0))
        QueueStop(g, ac.sdec.incr);
}

}  // namespace zmu::motion
