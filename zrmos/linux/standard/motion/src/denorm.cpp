// CtrlrDenorm: the profile position of the element in work becomes the axis's desired position
// `dp` and velocity `dv`: straight segments and jogs (with corner blending), the tangential-speed
// rotation, arc and 3-D arc components, spline segments, position blocks and PVT triples. A segment
// that ends carries its overshoot into the next one, and the motion ends when the spooler is empty.
#include <numbers>

#include "profile_internal.h"
#include "zmu/motion/runend.h"
#include "zmu/board/log.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace {

bool Ended(const GdC& g) {
    return g.profstate == kProfIdle;
}

bool IsChainedLine(std::int32_t op) {
    return op == wire::kOpLineSeq || op == wire::kOpLineAbsSeq;
}
bool IsStraight(std::int32_t op) {
    return (op >= wire::kOpJogRelative && op <= wire::kOpLineAbsolute) || IsChainedLine(op) ||
           op == wire::kOpStop;
}
bool IsArc(std::int32_t op) {
    return op >= wire::kOpArcFirst && op <= wire::kOpArcLast;
}
bool IsArc3d(std::int32_t op) {
    return (op >= wire::kOpArc3dX && op <= wire::kOpArc3dZ) ||
           (op >= wire::kOpArc3dSeqX && op <= wire::kOpArc3dSeqZ);
}
bool IsBlock(std::int32_t op) {
    return op == wire::kOpBlockPositions || op == wire::kOpBlockPositionsPcap ||
           op == wire::kOpBlockIncrements;
}

// The next path element of the axis when it is a chained linear segment.
struct NextLine {
    bool chained = false;
    double vstart = 0;  // profile start velocity
    double len = 0;
    double vmax = 0;
    double axisvel = 0;  // its start velocity along this axis
};

// The look-ahead links the next element while both wait in the spooler; one spooled after this
// element was taken has no link but is the element at the read pointer.
NextLine NextOf(const GdC& g) {
    NextLine n;
    std::uint32_t at = g.splink.offset();
    if (!g.splink && g.nspooled > 0 && InBlock(g, g.sprd.offset(), sizeof(wire::PathHeader)))
        at = g.sprd.offset();
    const std::uint8_t* p = at != 0 ? WindowBytes(at, sizeof(wire::PathHeader)) : nullptr;
    if (p == nullptr) return n;
    wire::PathHeader h;
    std::memcpy(&h, p, sizeof h);
    n.chained = IsChainedLine(h.opcode);
    n.vstart = h.vstart;
    n.len = h.len;
    n.vmax = h.vmax;
    n.axisvel = h.vstart * h.dir;
    return n;
}

// Corner blending terms: Vb is taken from the velocity, Wb from the position.
struct Blend {
    double vb = 0, wb = 0;
    double time = 0, acc = 0;  // blend of the corner at the end of this segment
};

// The end of the segment rounds the corner to the next chained segment.
void EndBlend(GdC& g, const NextLine& next, Blend& b) {
    double c = g.cornerdistincr;
    const double a = std::fabs(g.vend * g.dir - next.axisvel);
    // A segment that ends at rest has no corner to round (and no time base for the blend).
    if (!next.chained || !(c > 0) || !(a > 1e-10) || !(g.vend > 1e-20)) return;
    double y = 4 * c / a;
    if (y < 0.1) return;
    const bool endvel = (CP().MODEREG & kModeregEndVel) != 0;
    const double own = endvel ? g.len / g.vend : g.len / g.vmax;
    const double nxt = endvel ? next.len / next.vstart : next.len / next.vmax;
    const double limit = std::min(own, nxt);
    if (y > limit) {
        y = limit;
        c = y * a / 4;
    }
    if (!(y > 0)) return;
    double tau = (g.ppos - (g.len - g.vend * y)) / g.vend;
    if (tau < 0) return;
    if (tau > y) tau = 2 * y - tau;
    double k = 2 * c / (y * y);
    if (g.vend * g.dir < next.axisvel) k = -k;
    g.blendtime = y;
    g.blendacc = k;
    b.time = y;
    b.acc = k;
    b.vb = k * tau;
    b.wb = k * tau * tau / 2;
}

// The start of a segment entered with a blend: the rest of the corner's blend.
void StartBlend(GdC& g, Blend& b) {
    if (g.blend2time == 0) return;
    const double t = g.blend2len != 0 ? g.ppos / g.blend2len : g.blend2time;
    if (t < g.blend2time) {
        const double y = g.blend2time - t;
        b.vb -= g.blend2acc * y;
        b.wb += g.blend2acc * y * y / 2;
    } else {
        g.blend2time = 0;
    }
}

void CommonSegmentEnd(GdC& g);

// The end of a chained segment: the overshoot of this sample runs on into the next segment.
void ChainedEnd(GdC& g, const NextLine& next, const Blend& b) {
    g.pseqbase = g.psegstart + g.len * g.dir * g.sscale;
    if (g.vend == 0) {
        g.dp = g.pseqbase;
        return;
    }
    g.tfracseq = (g.ppos - g.len) / g.vend;
    if (g.vend < g.vtol) g.tfracseq = std::min(g.tfracseq, Override(g));
    if (!(g.tfracseq > 0)) {
        g.dp = g.pseqbase - b.wb * g.sscale;
        // A segment that ends exactly on a sample while a blend carries on: the next segment
        // starts from the corner itself (its start blend holds the rest of the offset), not
        // from the blended set-point.
        if (b.time > 0 && next.chained) {
            g.tfracseq = 0.0;
            SetBits(g.ctrlrflags, kCfSpoolSeq);
        }
        return;
    }
    SetBits(g.ctrlrflags, kCfSpoolSeq);
    if (next.chained) {
        g.dp = g.pseqbase + (g.tfracseq * next.axisvel - b.wb) * g.sscale;
    } else {
        g.ppos = g.tfracseq * g.vend + g.len;
        g.dp = g.psegstart + g.ppos * g.dir * g.sscale;
    }
}

void Straight(GdC& g) {
    const bool chained = IsChainedLine(g.spop);
    const NextLine next = chained ? NextOf(g) : NextLine{};
    Blend b;
    if (chained) {
        EndBlend(g, next, b);
        StartBlend(g, b);
    }
    g.dv = (g.dir * g.pvel - b.vb) * g.sscale;
    g.dp = g.psegstart + (g.dir * g.ppos - b.wb) * g.sscale;
    if (!Ended(g)) return;
    g.blend2time = 0;
    if (chained) {
        ChainedEnd(g, next, b);
        // The blend of the corner goes on at the start of the next segment.
        if (b.time > 0 && next.chained) {
            g.blend2time = b.time;
            g.blend2acc = b.acc;
            g.blend2len = next.vstart;
        }
    }
    g.dv = (g.vend * g.dir - b.vb) * g.sscale;
    CommonSegmentEnd(g);
}

// Increments per unit of the axis's own unit kind (metre, revolution or count).
double UnitIncrements(int axis) {
    const GdC& g = Axis(axis);
    const std::int32_t u = SysData(axis).gf.uden;
    if (u >= wire::kUnitRev && u <= wire::kUnitRad) return g.modrange;
    const std::size_t rec = u == wire::kUnitCounts ? gdcrec::kCounts : gdcrec::kMetre;
    return LoadUnitRecord(g, rec).incr;
}

// The element kinds other than lines and arcs stay out of line (noinline): CtrlrDenorm, run
// for every axis in every sample, then saves and restores fewer registers.

// The tangential-speed mode: a rotary axis whose speed follows the radius given by one or two
// other axes.
[[gnu::noinline]] void Tangential(GdC& g) {
    const double k = UnitIncrements(AxisOf(g));
    const std::int32_t m1 = static_cast<std::int32_t>((g.spflags >> 16) & 0x1F);
    const std::int32_t m2 = static_cast<std::int32_t>((g.spflags >> 21) & 0x1F);
    auto circumference = [](int m) {
        const double km = m < kAxisRecords ? UnitIncrements(m) : 0.0;
        return km != 0 ? 2 * std::numbers::pi * Axis(m).dp / km : 0.0;
    };
    const double c1 = m1 < kAxisRecords ? circumference(m1) : 0.0;
    const double c2 = (m2 != 15 && m2 < kAxisRecords) ? circumference(m2) : 0.0;
    const double c = std::sqrt(c1 * c1 + c2 * c2);
    const double v = g.tsrot != 0 ? k * g.tsvel / g.tsrot : 0.0;
    const double share = g.vmax != 0 ? g.pvel / g.vmax : 0.0;
    g.dv = (c <= v || c == 0) ? g.tsrot * share : g.tsvel / c * k * share;
    g.dp += g.dv;
    if (!Ended(g)) return;
    g.spflags &= ~wire::kPathFlagTangential;
    CommonSegmentEnd(g);
}

bool IsChainedArc(std::int32_t op) {
    return (op >= 159 && op <= wire::kOpArcLast) || op >= wire::kOpArc3dX;
}

// The sample in which an arc ends: chained arcs take their exact end point and carry the
// overshoot into the next segment.
void ArcEndSample(GdC& g) {
    g.tfracseq = 0.0;
    if (!IsChainedArc(g.spop)) return;
    if (g.vend != 0) g.tfracseq = (g.ppos - g.len) / g.vend;
    g.ppos = g.len;
}

// After the arc's end sample: the overshoot runs on into the next segment.
void ArcEnd(GdC& g) {
    if (g.tfracseq > 0) {
        SetBits(g.ctrlrflags, kCfSpoolSeq);
        g.pseqbase = g.dp;
        const NextLine next = NextOf(g);
        if (next.chained)
            g.dp = g.pseqbase + g.tfracseq * next.axisvel * g.sscale;
        else
            g.dp += g.dv * g.tfracseq;
    }
    CommonSegmentEnd(g);
}

// Arc components in the plane of two axes (spiral: the radius changes along the arc).
void ArcComponent(GdC& g) {
    const bool ended = Ended(g);
    if (ended) ArcEndSample(g);
    const double phi = g.ppos * g.dir + g.cang;
    const double r = (g.len != 0 ? g.ppos * g.cradd / g.len : 0.0) + g.crad;
    const bool cosine = (g.spop - wire::kOpArcFirst) % 2 == 0;
    if (cosine) {
        g.dp = g.psegstart + (g.ccen + r * std::cos(phi)) * g.sscale;
        g.dv = -g.pvel * g.dir * r * std::sin(phi) * g.sscale;
    } else {
        g.dp = g.psegstart + (g.ccen2 + r * std::sin(phi)) * g.sscale;
        g.dv = g.pvel * g.dir * r * std::cos(phi) * g.sscale;
    }
    if (ended) ArcEnd(g);
}

// One axis component of a circle in a plane of any orientation: the plane coordinates of the
// point on the circle, rotated into the axis.
[[gnu::noinline]] void Arc3dComponent(GdC& g) {
    const bool ended = Ended(g);
    if (ended) ArcEndSample(g);
    const double phi = g.ppos * g.dir + g.cang;
    const double x = g.crad * std::cos(phi) + g.ccen;
    const double y = g.crad * std::sin(phi) + g.ccen2;
    const double s = -g.pvel * g.dir * g.crad * std::sin(phi);
    const double c = g.pvel * g.dir * g.crad * std::cos(phi);
    const int component =
        (g.spop >= wire::kOpArc3dSeqX ? g.spop - wire::kOpArc3dSeqX : g.spop - wire::kOpArc3dX);
    if (component == 0) {
        g.dp = x * g.pln2 + g.plnz * g.pln1;
        g.dv = s * g.pln2;
    } else if (component == 1) {
        g.dp = -x * g.pln1 * g.pln3 + y * g.pln4 + g.plnz * g.pln2 * g.pln3;
        g.dv = -s * g.pln1 * g.pln3 + c * g.pln4;
    } else {
        g.dp = -x * g.pln1 * g.pln4 - y * g.pln3 + g.plnz * g.pln2 * g.pln4;
        g.dv = -s * g.pln1 * g.pln4 - c * g.pln3;
    }
    if (ended) ArcEnd(g);
}

// ---------------------------------------------------------------------------------------------
// Spline segments: the piece that holds the path parameter gives the set-point

// The offset that the rotary wraps of this segment have added to the encoder zero.
double WrapOffset(const GdC& g) {
    return g.encoffs - g.encoffsclose;
}

wire::SplineCoeffRecord SplineRecord(std::uint32_t at) {
    wire::SplineCoeffRecord r{};
    if (const std::uint8_t* b = WindowBytes(at, sizeof r)) std::memcpy(&r, b, sizeof r);
    return r;
}

// The segment ends at once with the axis where it is (a record of an unknown task).
void InvalidSpline(GdC& g) {
    board::printk(KERN_ERR "Spline Data in Spooler A%i not valid!\n", AxisOf(g) + 1);
    ClearBits(g.ctrlrflags, kCfSpoolRun);
    g.tp = g.pend = g.dp;
    g.tv = g.dv;
    g.npathseg = 0;
    g.vmax = 0.0;
    ClearSegmentInfo();
    SetBits(g.axst, wire::kAxstPe | wire::kAxstDhef);
    RaiseError(wire::kErrorregCommand);
}

// Program line of the record: tasks 0..3 get it in their current-line word; false for an
// invalid task.
bool SplineLine(GdC& g, const wire::SplineCoeffRecord& r) {
    ProfileAxis& p = PAxis(g);
    if (r.line == 0) {
        p.taskline = nullptr;
        g.sptask = -1;
        return true;
    }
    if (r.task > 3) return false;
    p.taskline = r.task >= 0 ? TaskLineWord(r.task) : nullptr;
    if (p.taskline != nullptr) *p.taskline = r.line;
    g.pcapndx = r.line;
    g.sptask = r.task < 0 ? -1 : r.task;
    return true;
}

// Keeps `dp` within half a revolution of the last set-point; the wrap moves the encoder zero.
void SplineRotaryWrap(GdC& g, double& dp) {
    if (!WrapsRotary(g)) return;
    const double half = g.modrange / 2;
    while (dp - g.dp > half) dp -= g.modrange, g.encoffsclose -= g.modrange;
    while (g.dp - dp > half) dp += g.modrange, g.encoffsclose += g.modrange;
}

// The records of the segment go back to the spooler and the read pointer moves past them.
void FreeSplineRecords(GdC& g) {
    const std::int32_t bytes = wire::kSplineRecordBytes * PAxis(g).splrecords;
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(bytes, std::memory_order_relaxed);
    g.sprd = Advance(g.sprd, bytes);
    g.splptr = {};
    CheckSpptrout(g);
}

// An element that ends at a velocity before queued elements that its spooler does not run on
// into (a delete or a stop of the spooler while it ran, and elements queued since): the axis is
// left moving as by an element with nothing after it.
void NoteEndedBeforeStoppedSpooler(GdC& g) {
    if ((g.ctrlrflags & kCfSpoolRun) == 0 && g.dv != 0) NoteEndedMoving(g);
}

// A segment without records to follow ends at once where the axis is; its records are given
// back so that the spooler does not stay blocked.
void DropSpline(GdC& g) {
    FreeSplineRecords(g);
    g.profstate = kProfIdle;
    g.pvel = 0.0;
    g.dv = 0.0;
    g.tfracseq = 0.0;
    CommonSegmentEnd(g);
}

// The end of the segment: the records are given back and the read pointer moves past them.
void SplineEnd(GdC& g) {
    ProfileAxis& p = PAxis(g);
    g.pseqbase = p.splendpos * g.sscale;
    if (g.vend == 0) {
        g.dv = 0.0;
        g.dp = g.pseqbase - WrapOffset(g);
    } else {
        g.tfracseq = (g.ppos - g.len) / g.vend;
        if (g.tfracseq > 0) SetBits(g.ctrlrflags, kCfSpoolSeq);
    }
    SpoolerSyncRemoveEntry(g);
    g.spop = g.spmop = wire::kOpNone;
    if (g.nspooled > 0) NoteEndedBeforeStoppedSpooler(g);
    if (g.nspooled <= 0) {
        ElementEndStep1(g);
        g.dv = p.splendvel * g.sscale;
        ElementEndStep2(g);
        ElementEndStep3(g, false, false);
    }
    FreeSplineRecords(g);
}

[[gnu::noinline]] void Spline(GdC& g) {
    if (g.splptr.is_null()) {
        board::printk(KERN_ERR "Spline Data in Spooler A%i not valid - empty Spline Header!\n",
                      AxisOf(g) + 1);
        SetBits(g.axst, wire::kAxstDhef);
        RaiseError(wire::kErrorregCommand);
        return DropSpline(g);
    }
    const bool ended = Ended(g);
    const double u = g.ppos * g.dir + g.sploffs;
    GetSplineIndex(g, u);
    const wire::SplineCoeffRecord r = SplineRecord(g.splptr.offset());
    if (!SplineLine(g, r)) return InvalidSpline(g);
    ProfileAxis& p = PAxis(g);
    const double next = r.next.is_null() ? p.splendpos : SplineRecord(r.next.offset()).d;
    g.pend = next * g.sscale - WrapOffset(g);
    CP().set_pir(static_cast<std::int32_t>(r.flags));
    g.spflags = r.flags;
    UpdateBit(PGlobals().accReduction, g.syncbit, r.flags & wire::kSplineFlagAccReduced);
    UpdateBit(PGlobals().velReduction, g.syncbit, r.flags & wire::kSplineFlagVelReduced);
    g.npathseg = p.splrecords - p.splindex;
    const double x = u - r.start;
    double dp = (((r.a * x + r.b) * x + r.c) * x + r.d) * g.sscale - WrapOffset(g);
    SplineRotaryWrap(g, dp);
    g.dp = dp;
    g.dv = ((3 * r.a * x + 2 * r.b) * x + r.c) * g.pvel * g.dir * g.sscale;
    if (ended) SplineEnd(g);
}

// The end of a block of positions or PVT triples: the axis is idle and, when nothing more is
// spooled, stands at its set-point with the profile end (`running` flags cleared).
void EndBlockElement(GdC& g, std::uint32_t running) {
    g.spblk = 0;
    g.profstate = kProfIdle;
    g.spop = g.spmop = wire::kOpNone;
    CheckSpptrout(g);
    if (g.nspooled > 0) return;
    ClearBits(g.ctrlrflags, running);
    g.tp = g.pend = g.dp;
    SetBits(g.axst, wire::kAxstPe);
    g.tv = g.dv;
    g.npathseg = 0;
    ElementEndStep1(g);
    ElementEndStep2(g);
}

[[gnu::noinline]] void Block(GdC& g) {
    if (g.tfracseq > 0) {
        SetBits(g.ctrlrflags, kCfSpoolSeq);
    } else {
        g.tfracseq = 0.0;
        g.pseqbase = g.dp;
    }
    UpdateBit(g.ctrlrflags, kCfWaitsPassed, true);
    if (g.spblk > 0) return;
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(g.spblen, std::memory_order_relaxed);
    EndBlockElement(g, kCfSpoolRun | kCfSpoolSeq);
}

[[gnu::noinline]] void Pvt(GdC& g) {
    if (g.pvtn <= 0) return;
    g.pvtn -= 1;
    if (g.pvtn > 0) return;
    g.dv = g.pvtv1;
    g.dp = g.pvtp1;
    g.spblk -= 1;
    if (g.spblk <= 0) EndPvtBlock(g);
}

void CommonSegmentEnd(GdC& g) {
    g.spop = g.spmop = wire::kOpNone;
    CoupleTime(g, MasterOverride(g));
    if (g.nspooled > 0) return NoteEndedBeforeStoppedSpooler(g);
    ElementEndStep1(g);
    ElementEndStep2(g);
    ElementEndStep3(g, true, true);
}

}  // namespace

namespace detail {

void EndPvtBlock(GdC& g) {
    g.pacc = 0.0f;
    EndBlockElement(g, kCfSpoolRun);
}

// With the set-point filter on, a motion that ends at rest lets the delayed set-points follow.
void ElementEndStep1(GdC& g) {
    if (!Ext(g).spfon || g.dphist[0] != g.dphist[1] || !(std::fabs(g.vend) < 1e-20)) return;
    g.dv = 0.0;
    g.dpdelay2 = g.dpdelay1;
    g.dpdelay1 = g.dpdelay;
}

void ElementEndStep2(GdC& g) {
    if (g.dv != 0) {
        if (CP().MODEREG & kModeregEndMoving) {
            PostReset(g);
            RaiseError(kErrorregEndedMoving);
        } else {
            NoteEndedMoving(g);
        }
        return;
    }
    if (!(CP().MODEREG & kModeregNoRound)) g.dp = std::floor(g.dp + 0.5);
}

void ElementEndStep3(GdC& g, bool remove_sync, bool clear_coupling) {
    ClearBits(g.ctrlrflags, kCfSpoolRun);
    g.tp = g.pend = g.dp;
    SetBits(g.axst, wire::kAxstPe);
    g.tv = g.dv;
    g.npathseg = 0;
    g.vmax = 0.0;
    if (remove_sync) SpoolerSyncRemoveEntry(g);
    ClearSegmentInfo();
    if (clear_coupling && (g.syncflags & 0x2u)) g.syncflags = 0;
}

}  // namespace detail

void detail::Denormalise(GdC& g, ProfileAxis& p) {
    const std::int32_t op = g.spop;
    if (IsStraight(op)) {
        if (g.spflags & wire::kPathFlagTangential)
            Tangential(g);
        else
            Straight(g);
    } else if (IsArc(op)) {
        ArcComponent(g);
    } else if (IsArc3d(op)) {
        Arc3dComponent(g);
    } else if (op == wire::kOpSpline) {
        Spline(g);
    } else if (IsBlock(op)) {
        Block(g);
    } else if (op == wire::kOpPvtBlock) {
        Pvt(g);
    } else {
        g.spop = g.spmop = wire::kOpNone;
    }
    if (p.taskline != nullptr) *p.taskline = g.pcapndx;
    if (g.profstate == kProfIdle) g.splink = {};
}

void CtrlrDenorm(GdC& g, AXISCOM&) {
    Denormalise(g, PAxis(g));
}

}  // namespace zmu::motion
