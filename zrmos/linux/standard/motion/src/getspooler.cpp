// The spooler decoder: GetSpoolerData takes the waits and special functions at the read pointer
// and then one motion element, decodes it into the segment registers of the axis record and
// prepares the ramps of the new segment for the profile generator.
#include <algorithm>
#include <bit>

#include "profile_internal.h"
#include "zmu/motion/runend.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading and consuming elements

template <class T>
T ReadElement(std::uint32_t at) {
    T e;
    std::memcpy(&e, WindowBytes(at, sizeof(T)), sizeof(T));
    return e;
}

// An element consumed whole: its bytes are free again and the read pointer moves past it.
void Consume(GdC& g, std::uint32_t at, std::int32_t length) {
    g.sprd = wire::Ref32<std::uint8_t>(at + static_cast<std::uint32_t>(length));
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(length, std::memory_order_relaxed);
    g.nspooled -= 1;
    CheckSpptrout(g);
}

// The common set-up of jog, stop and block elements.
void DirectElement(GdC& g) {
    g.sscale = 1.0;
    g.shortcnt = 0;
    PGlobals().velReduction = 0;
    PGlobals().accReduction = 0;
    g.spmop = g.spop;
}

void NewSegment(GdC& g) {
    SetBits(g.ctrlrflags, kCfNewSegment);
}
void EndIfEmpty(GdC& g) {
    if (g.nspooled <= 0) SetBits(g.axst, wire::kAxstPe);
}

// The continuation of a sequence: the segment starts where the previous one ended, with the
// part of a sample left over from it.
void Continuation(GdC& g) {
    if (!(g.ctrlrflags & kCfSpoolSeq)) return;
    g.dp = g.pseqbase;
    g.ptime = g.tfracseq;
    CoupleTime(g, g.tfracseq + MasterOverride(g));
}

// npathseg counts the path elements in the spooler; the end velocity of the last one is due.
bool EndVelocityDue(GdC& g) {
    const std::int32_t was = g.npathseg;
    if (g.npathseg > 0) g.npathseg -= 1;
    return was == 1;
}

// ---------------------------------------------------------------------------------------------
// Path elements

// Program line and task of a path element.
void PcapBookkeeping(GdC& g, std::int32_t task, std::int32_t pcap) {
    ProfileAxis& p = PAxis(g);
    if (pcap == 0) {
        p.taskline = nullptr;
        g.sptask = -1;
        return;
    }
    g.pcapndx = pcap;
    if (task < 0) {
        p.taskline = nullptr;
        if ((CP().MODEREG & kModeregPcapSeq) && !(g.axst & wire::kAxstPions)) {
            if (pcap == g.pcapout + 1)
                g.pcapout = pcap;
            else
                SetBits(g.axst, wire::kAxstPions);
        }
        g.sptask = -1;
        return;
    }
    p.taskline = TaskLineWord(task);
    if (p.taskline != nullptr) *p.taskline = pcap;
    g.sptask = task;
}

void SetAxisBit(std::uint32_t& mask, std::uint32_t bit, bool on) {
    mask = on ? (mask | bit) : (mask & ~bit);
}

// Loads the path header: segment values, the link to the next path element, reductions,
// program line. The element is the motion element in work (a stop brakes along it).
void LoadPathHeader(GdC& g, std::uint32_t at, const wire::PathHeader& h) {
    g.spmop = g.spop;
    g.acc = h.acc;
    g.dec = -h.acc;
    g.vmax = h.vmax;
    g.vend = h.vend;
    g.vstart = h.vstart;
    g.len = h.len;
    g.dir = h.dir;
    g.sscale = h.sscale;
    g.spflags = h.flags;
    CP().set_pir(static_cast<std::int32_t>(h.flags));
    // The look-ahead link: taken as splink, zeroed here, and the next element forgets us.
    g.splink = h.next;
    StoreAt(at + offsetof(wire::PathHeader, next), std::uint32_t{0});
    if (h.next && WindowBytes(h.next.offset(), sizeof(wire::PathHeader)) != nullptr)
        StoreAt(h.next.offset() + offsetof(wire::PathHeader, prev), std::uint32_t{0});
    SetAxisBit(PGlobals().velReduction, g.syncbit, h.flags & wire::kPathFlagVelReduction);
    SetAxisBit(PGlobals().accReduction, g.syncbit, h.flags & wire::kPathFlagAccReduction);
    PcapBookkeeping(g, h.task, h.pcap);
    ProfileAxis& p = PAxis(g);
    p.elemtask = p.readowner.task;
    p.elemrun = p.readowner.run;
    p.elemacc = h.acc;
}

// The owner of an element that names no task (3-D circles, splines).
void ElementOfQueuer(GdC& g, double acc) {
    ProfileAxis& p = PAxis(g);
    p.elemtask = p.readowner.task;
    p.elemrun = p.readowner.run;
    p.elemacc = acc;
}

// Flag 0x1000: vmax stays between the start and the end velocity.
void KeepVmaxRule(GdC& g) {
    if (!(g.spflags & wire::kPathFlagKeepVmax)) return;
    if (g.vstart > 1e-20 || g.vend > 1e-20)
        g.vmax = std::clamp(g.vmax, std::min(g.vstart, g.vend), std::max(g.vstart, g.vend));
    if (std::fabs(g.vend) < std::fabs(g.vstart) && g.vmax < g.vstart) g.vmax = g.vstart;
    if (std::fabs(g.vstart) < std::fabs(g.vend) && g.vmax < g.vend) g.vmax = g.vend;
}

// Corner rule of chained segments: a segment too short for its vmax keeps the corner velocity.
void CornerRule(GdC& g) {
    const std::int32_t mode = CP().MODEREG;
    if ((mode & (kModeregCorner | kModeregEndVel)) != (kModeregCorner | kModeregEndVel)) return;
    if (!(g.vstart > 1e-20 || g.vend > 1e-20)) return;
    if (!(g.vstart < g.vmax && g.vend < g.vmax)) return;
    const double before = g.vmax;
    const double corner = std::max(g.vstart, g.vend);
    if (!(mode & kModeregCornerLen)) {
        if (g.len < CP().SHORTPROFILE * LengthFactor(CP().PU)) g.vmax = corner;
    } else {
        const double reach = (g.vmax * g.vmax - g.vstart * g.vstart) / (2 * g.acc) +
                             (g.vend * g.vend - g.vmax * g.vmax) / (2 * g.dec);
        if (g.len < reach && g.len / corner < 500) g.vmax = corner;
    }
    g.vmax = std::max(g.vmax, 0.01 * before);
}

// A segment shorter than one sample, twice in a row, is recorded for the report.
void ShortSegmentTest(GdC& g, std::int32_t kind) {
    if (g.vend != 0 && g.len / g.vmax / g.povr + g.ptime < 1)
        g.shortcnt += 1;
    else
        g.shortcnt = 0;
    if (g.shortcnt > 1 && SG().spoolinfo1 == 0) {
        RaiseError(wire::kErrorregShortSegment);
        SG().spoolinfo0 = g.pcapndx;
        SG().spoolinfo1 = kind;
    }
}

// The commanded path velocity (byte 96 of a linear segment) or the tangential-speed values.
void PathVelocity(GdC& g, double value) {
    if (g.spflags & wire::kPathFlagTangential) {
        g.tsrot = value;
        g.tsvel = g.dir * g.len;
        g.dir = 1.0;
    } else {
        CP().dtv0 = InProgramUnits(value);
    }
}

void DecodeLine(GdC& g, AXISCOM&, std::uint32_t at) {
    const std::int32_t op = g.spop;
    const bool absolute = op == wire::kOpLineAbsolute;
    const bool ends_absolute = absolute || op == wire::kOpLineAbsSeq;
    const auto e = ReadElement<wire::LineElement>(at);
    const double endpos =
        absolute ? LoadAt<double>(at + offsetof(wire::LineAbsElement, endpos)) : 0.0;
    LoadPathHeader(g, at, e.h);
    Consume(g, at, absolute ? wire::kLineAbsElementBytes : wire::kLineElementBytes);
    KeepVmaxRule(g);
    // The corner distance of the element in work (path units, like the profile): the axis's own
    // setting stays for the next path move.
    g.cornerdistincr = e.cornerdist;
    PathVelocity(g, e.pathvel);
    EndVelocityDue(g);
    if (op == wire::kOpLine) g.tp = g.dp + g.len * g.dir * g.sscale;
    if (op == wire::kOpLineSeq) Continuation(g);
    if (op == wire::kOpLineSeq || op == wire::kOpLineAbsSeq) CornerRule(g);
    if (op == wire::kOpLineAbsSeq) Continuation(g);
    if (op == wire::kOpLineAbsolute) {
        const double span = g.sscale * g.len;
        g.tp = g.sscale * endpos;
        if (span != 0.0) g.dir = (g.tp - g.dp) / span;
        g.tv = g.vend * g.dir * g.sscale;
    }
    g.dv = g.vstart * g.dir * g.sscale;
    if (g.len > 0) NewSegment(g);
    CP().dtv1 = InProgramUnits(g.vmax);
    g.pend = g.dp + g.len * g.dir * g.sscale;
    ShortSegmentTest(g, ends_absolute ? 1 : 2);
    UsePathOverride(g);
}

// Arc components: the end point on the (spiral) arc at angle len * dir + cang.
void DecodeArc(GdC& g, AXISCOM&, std::uint32_t at) {
    const std::int32_t op = g.spop;
    const bool cosine = (op - wire::kOpArcFirst) % 2 == 0;
    const auto e = ReadElement<wire::ArcElement>(at);
    LoadPathHeader(g, at, e.h);
    Consume(g, at, wire::kArcElementBytes);
    CP().dtv0 = InProgramUnits(e.pathvel);
    g.dir = e.angfactor;
    g.crad = e.crad;
    g.cradd = e.cradd;
    g.cang = e.cang;
    (cosine ? g.ccen : g.ccen2) = e.ccen;
    const bool chained = op >= 159;
    if (chained) {
        CornerRule(g);
        Continuation(g);
    }
    const double theta = g.len * g.dir + g.cang;
    const double r = g.crad + g.cradd;
    g.pend =
        g.dp + g.sscale * (cosine ? g.ccen + r * std::cos(theta) : g.ccen2 + r * std::sin(theta));
    if (EndVelocityDue(g)) {
        const double v = chained ? g.vend * g.dir * r * g.sscale : g.sscale * g.vend;
        g.tv = cosine ? -v * std::sin(theta) : v * std::cos(theta);
    }
    if (!chained) g.tp = g.pend;
    if (g.len > 0)
        NewSegment(g);
    else
        EndIfEmpty(g);
    ShortSegmentTest(g, cosine ? 3 : 4);
    UsePathOverride(g);
}

// One axis component of a circle in 3-D space.
void DecodeArc3d(GdC& g, AXISCOM&, std::uint32_t at) {
    const std::int32_t op = g.spop;
    const auto e = ReadElement<wire::Arc3dElement>(at);
    g.spmop = op;
    g.splink = e.next;
    StoreAt(at + offsetof(wire::Arc3dElement, next), std::uint32_t{0});
    if (e.next && WindowBytes(e.next.offset(), sizeof(wire::Arc3dElement)) != nullptr)
        StoreAt(e.next.offset() + offsetof(wire::Arc3dElement, prev), std::uint32_t{0});
    Consume(g, at, wire::kArc3dElementBytes);
    ElementOfQueuer(g, e.acc);
    g.acc = e.acc;
    g.dec = -e.acc;
    g.vmax = e.vmax;
    g.vend = e.vend;
    g.vstart = e.vstart;
    g.cang = e.cang;
    g.crad = e.crad;
    g.ccen = e.ccen;
    g.ccen2 = e.ccen2;
    g.plnz = e.plnz;
    g.pln1 = e.pln1;
    g.pln2 = e.pln2;
    g.pln3 = e.pln3;
    g.pln4 = e.pln4;
    g.sscale = 1.0;
    g.shortcnt = 0;
    PGlobals().velReduction = PGlobals().accReduction = 0;
    g.len = std::fabs(e.arc);
    if (e.arc != 0.0) g.dir = e.arc > 0 ? 1.0 : -1.0;
    if (EndVelocityDue(g)) {
        const double theta = g.len * g.dir + g.cang;
        const double u = -g.vend * g.dir * g.crad * std::sin(theta);
        const double w = g.vend * g.dir * g.crad * std::cos(theta);
        const int component =
            (op >= wire::kOpArc3dSeqX ? op - wire::kOpArc3dSeqX : op - wire::kOpArc3dX);
        if (component == 0) g.tv = u * g.pln2;
        if (component == 1) g.tv = -u * g.pln1 * g.pln3 + w * g.pln4;
        if (component == 2) g.tv = -u * g.pln1 * g.pln4 - w * g.pln3;
    }
    if (op >= wire::kOpArc3dSeqX) Continuation(g);
    if (e.arc != 0.0)
        NewSegment(g);
    else
        EndIfEmpty(g);
    UsePathOverride(g);
}

// A spline segment: the coefficient records that follow stay in the spooler for the set-point
// computation, which frees them when the segment ends.
void DecodeSpline(GdC& g, AXISCOM&, std::uint32_t at) {
    const auto e = ReadElement<wire::SplineElement>(at);
    g.spmop = g.spop;
    g.sprd = wire::Ref32<std::uint8_t>(at + wire::kSplineElementBytes);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(wire::kSplineElementBytes,
                                                   std::memory_order_relaxed);
    g.nspooled -= 1;
    ElementOfQueuer(g, e.acc);
    ProfileAxis& p = PAxis(g);
    g.acc = e.acc;
    g.dec = -e.acc;
    g.vmax = e.vmax;
    g.vend = e.vend;
    g.vstart = e.vstart;
    g.jdist = e.pathlen;
    g.sscale = e.scale;
    p.splrecords = e.records;
    p.splindex = 0;
    p.splendvel = e.endvel;
    p.splendpos = e.endpos;
    g.sploffs = e.param0;
    g.splptr = e.first;
    g.encoffsclose = g.encoffs;
    g.len = 1.0;
    g.dir = e.pathlen;
    CP().dtv0 = CP().dtv1 = InProgramUnits(e.pathlen * e.vmax);
    UsePathOverride(g);
    if (g.ctrlrflags & kCfSpoolSeq) {
        g.ptime = g.tfracseq;
        CoupleTime(g, g.tfracseq + MasterOverride(g));
    }
    NewSegment(g);
}

// ---------------------------------------------------------------------------------------------
// Jog, stop and block elements

void DecodeJog(GdC& g, AXISCOM&, std::uint32_t at) {
    const std::int32_t op = g.spop;
    const auto e = ReadElement<wire::JogElement>(at);
    Consume(g, at, wire::kJogElementBytes);
    DirectElement(g);
    g.acc = e.acc;
    g.dec = -e.dec;
    g.vmax = e.vmax;
    g.vend = e.vend;
    const bool absolute = op != wire::kOpJogRelative && op != wire::kOpJogIndex;
    if (op == wire::kOpJogIndex) g.refmask = 0x10000;
    if (op == wire::kOpJogHomeLeft || op == wire::kOpJogHomeRight) g.refmask = g.homemask;
    double d = e.target;
    if (!absolute) {
        g.tp = g.dp + d;
        g.pend = d + ((g.ctrlrflags & kCfSpoolSeq) ? g.pseqbase : g.dp);
    } else {
        double target = e.target;
        if (op == wire::kOpJogAbsolute && (e.options & wire::kJogOptionShortestWay) &&
            WrapsRotary(g)) {
            const double m = g.modrange;
            double rest = std::fmod(target - g.dp, m);
            if (rest > m / 2) rest -= m;
            if (rest < -m / 2) rest += m;
            target = g.dp + rest;
        }
        g.tp = g.pend = target;
        d = target - g.dp;
    }
    g.len = std::fabs(d);
    g.dir = d >= 0 ? 1.0 : -1.0;
    g.vstart = g.dv * g.dir;
    g.jdist = d;
    if (absolute) g.tv = g.vend * g.dir;
    // A relative or absolute jog ends at its end velocity: the run that queued it answers for
    // the axis it leaves moving, as for a path.
    if (op == wire::kOpJogRelative || op == wire::kOpJogAbsolute) ElementOfQueuer(g, e.dec);
    UseJogOverride(g);
    CP().set_pir(absolute ? 24 : 8);
    CP().dtv0 = CP().dtv1 = 0.0;
    if (d != 0)
        NewSegment(g);
    else
        EndIfEmpty(g);
}

// The stop at deceleration `decel` from the present velocity `dv` (element 103, and the stop of
// element 168 when no motion element is in work).
void StopFromVelocity(GdC& g, double decel) {
    g.acc = decel;
    g.dec = -decel;
    g.vend = 0.0;
    g.dir = g.dv >= 0 ? 1.0 : -1.0;
    g.vstart = g.vmax = std::fabs(g.dv);
    g.len = decel <= 1e-100 ? 0.0 : g.vstart * g.vstart / (2 * decel);
    g.pstart = g.ppos = 0.0;
    if ((std::fabs(g.dv) < 1e-40 || g.len < 1e-20) && g.nspooled <= 0) g.len = 0.0;
    g.tp = g.pend = g.dp + g.dir * g.len;
    g.tv = 0.0;
    g.jdist = g.len * g.dir;
    UseJogOverride(g);
    NewSegment(g);
    g.spflags &= ~wire::kPathFlagTangential;
    CP().set_pir(8);
    CP().dtv0 = CP().dtv1 = 0.0;
}

void DecodeStop(GdC& g, AXISCOM&, std::uint32_t at) {
    const auto e = ReadElement<wire::StopElement>(at);
    Consume(g, at, wire::kStopElementBytes);
    DirectElement(g);
    StopFromVelocity(g, e.dec);
}

enum class StopGroup { Jog, Path, Block, Arc, Other };

StopGroup GroupOf(std::int32_t op) {
    if ((op >= wire::kOpJogRelative && op <= wire::kOpJogHomeRight) || op == wire::kOpStop)
        return StopGroup::Jog;
    if (op == wire::kOpLine || op == wire::kOpLineAbsolute || op == wire::kOpLineSeq ||
        op == wire::kOpLineAbsSeq)
        return StopGroup::Path;
    if (op == wire::kOpBlockPositions || op == wire::kOpPvtBlock ||
        op == wire::kOpBlockPositionsPcap || op == wire::kOpBlockIncrements)
        return StopGroup::Block;
    if ((op >= wire::kOpArcFirst && op <= wire::kOpArcLast) ||
        (op >= wire::kOpArc3dX && op <= wire::kOpArc3dZ) ||
        (op >= wire::kOpArc3dSeqX && op <= wire::kOpArc3dSeqZ))
        return StopGroup::Arc;
    return StopGroup::Other;
}

// The motion ends at once: nothing left to brake.
void EndAtOnce(GdC& g) {
    g.dv = g.pvel = 0.0;
    EndIfEmpty(g);
}

// Element 168 on a jog, path or block motion: brake along the element from the present velocity.
void StopAlong(GdC& g) {
    if (g.dv == 0) {
        EndIfEmpty(g);
        return;
    }
    g.vend = 0.0;
    if (std::fabs(g.dir) < 1e-5) {
        g.dir = g.dv >= 0 ? 1.0 : -1.0;
        SpoolerSyncCheckEntries(g);
    }
    g.vstart = g.vmax = g.dv / (g.dir * g.sscale);
    g.len = g.acc <= 1e-100 ? 0.0 : g.vmax * g.vmax / (2 * g.acc);
    g.pstart = g.ppos = 0.0;
    g.tv = 0.0;
    g.jdist = g.len * g.dir;
    g.tp = g.dp + g.len * g.dir * g.sscale;
    if (g.pvel == 0 || g.len < 1e-100)
        EndAtOnce(g);
    else
        NewSegment(g);
}

// Element 168 on an arc: brake along the arc from the present point.
void StopAlongArc(GdC& g, double s) {
    g.acc /= s;
    g.dec /= s;
    g.vend = 0.0;
    g.vstart = g.vmax = g.pvel;
    g.len = g.acc <= 1e-100 ? 0.0 : g.pvel * g.pvel / (2 * g.acc);
    g.jdist = g.len * g.dir;
    g.cang += g.dir * g.ppos;
    if (g.spmop >= wire::kOpArcFirst && g.spmop <= wire::kOpArcLast) {
        g.ccen = -g.crad * std::cos(g.cang);
        g.ccen2 = -g.crad * std::sin(g.cang);
    }
    UsePathOverride(g);
    if (g.pvel == 0 || g.len < 1e-100)
        EndAtOnce(g);
    else
        NewSegment(g);
}

void DecodeStopCurrent(GdC& g, AXISCOM& ac, std::uint32_t at) {
    Consume(g, at, wire::kStopCurrentBytes);
    const double o = std::max(1e-10, Override(g));
    const double s = o * o;
    if (CP().MODEREG & kModeregStopTrac) {
        g.acc = CP().TRAC * TimeFactor2(CP().acctime) * LengthFactor(CP().accunit);
        g.dec = -g.acc;
    }
    g.spflags &= ~wire::kPathFlagTangential;
    if (g.sscale == 0.0) g.sscale = 1.0;
    switch (GroupOf(g.spmop)) {
        case StopGroup::Jog:
            g.refmask = 0;
            UseJogOverride(g);
            g.spop = g.spmop;
            return StopAlong(g);
        case StopGroup::Path:
            g.acc /= s;
            g.dec = -g.acc;
            UsePathOverride(g);
            g.spop = g.spmop;
            return StopAlong(g);
        case StopGroup::Block:
            g.spop = wire::kOpStop;
            g.acc /= s;
            g.dec = -g.acc;
            UseJogOverride(g);
            return StopAlong(g);
        case StopGroup::Arc:
            g.spop = g.spmop;
            return StopAlongArc(g, s);
        case StopGroup::Other:
            break;
    }
    g.spop = g.spmop = wire::kOpStop;
    g.sscale = 1.0;
    PGlobals().velReduction = PGlobals().accReduction = 0;
    StopFromVelocity(g, ac.sdec.incr / s);
}

// Position blocks: the values stay in the spooler and are read one per sample.
void DecodeBlock(GdC& g, AXISCOM&, std::uint32_t at) {
    const auto h = ReadElement<wire::BlockHeader>(at);
    DirectElement(g);
    g.sprd = wire::Ref32<std::uint8_t>(at + sizeof(wire::BlockHeader));
    g.nspooled -= 1;
    g.spblk = h.n;
    g.spblen = wire::BlockElementBytes(h.n);
    g.pcapndx = h.pcap - 1;
    PAxis(g).blockoptions = static_cast<std::uint32_t>(h.options);
    g.pend =
        LoadAt<double>(at + sizeof(wire::BlockHeader) + 8u * static_cast<std::uint32_t>(h.n - 1));
    g.profstate = kProfBlock;
    if (g.ctrlrflags & kCfSpoolSeq) {
        g.ptime = g.tfracseq;
    } else {
        g.tfracseq = 0.0;
        g.pseqbase = g.dp;
    }
    g.vff2 = g.vff;
    UsePathOverride(g);
    NewSegment(g);
}

// PVT blocks: the triples are taken one by one by SpoolerSpecialHandling.
void DecodePvt(GdC& g, AXISCOM&, std::uint32_t at) {
    const auto h = ReadElement<wire::PvtHeader>(at);
    DirectElement(g);
    g.sprd = wire::Ref32<std::uint8_t>(at + sizeof(wire::PvtHeader));
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(sizeof(wire::PvtHeader),
                                                   std::memory_order_relaxed);
    g.nspooled -= 1;
    g.spblk = h.n;
    g.pvtn = 0;
    g.profstate = kProfPvt;
    NewSegment(g);
}

// ---------------------------------------------------------------------------------------------
// The opcode table

using DecodeFn = void (*)(GdC&, AXISCOM&, std::uint32_t at);
using LengthFn = std::int32_t (*)(std::uint32_t at);

template <std::int32_t N>
std::int32_t Fixed(std::uint32_t) {
    return N;
}
std::int32_t BlockLength(std::uint32_t at) {
    return wire::BlockElementBytes(LoadAt<std::int32_t>(at + 4));
}
std::int32_t PvtLength(std::uint32_t at) {
    return wire::PvtElementBytes(LoadAt<std::int32_t>(at + 4));
}
std::int32_t SplineLength(std::uint32_t at) {
    return wire::SplineElementBytes(LoadAt<std::int32_t>(at + 4));
}
// Counts that a writer checked; anything else is a damaged ring.
bool BlockCountValid(std::uint32_t at) {
    const std::int32_t n = LoadAt<std::int32_t>(at + 4);
    return n >= 1 && n <= wire::kBlockMaxValues;
}
bool PvtCountValid(std::uint32_t at) {
    const std::int32_t n = LoadAt<std::int32_t>(at + 4);
    return n >= 1 && n <= wire::kPvtMaxTriples;
}
bool SplineCountValid(std::uint32_t at) {
    const std::int32_t n = LoadAt<std::int32_t>(at + 4);
    return n >= 0 && wire::SplineElementBytes(n) <= wire::kSpoolerTail;
}
bool AnyCount(std::uint32_t) {
    return true;
}

struct OpcodeRow {
    std::int32_t first, last;
    LengthFn length;
    bool (*valid)(std::uint32_t at);
    DecodeFn decode;
};

constexpr OpcodeRow kOpcodes[] = {
    {wire::kOpJogRelative, wire::kOpJogHomeRight, &Fixed<wire::kJogElementBytes>, &AnyCount,
     &DecodeJog},
    {wire::kOpLine, wire::kOpLine, &Fixed<wire::kLineElementBytes>, &AnyCount, &DecodeLine},
    {wire::kOpLineAbsolute, wire::kOpLineAbsolute, &Fixed<wire::kLineAbsElementBytes>, &AnyCount,
     &DecodeLine},
    {wire::kOpLineSeq, wire::kOpLineAbsSeq, &Fixed<wire::kLineElementBytes>, &AnyCount,
     &DecodeLine},
    {wire::kOpBlockPositions, wire::kOpBlockPositions, &BlockLength, &BlockCountValid,
     &DecodeBlock},
    {wire::kOpPvtBlock, wire::kOpPvtBlock, &PvtLength, &PvtCountValid, &DecodePvt},
    {wire::kOpStop, wire::kOpStop, &Fixed<wire::kStopElementBytes>, &AnyCount, &DecodeStop},
    {wire::kOpSpecialFunction, wire::kOpSpecialFunction, &Fixed<wire::kSpecialFunctionBytes>,
     &AnyCount, nullptr},
    {wire::kOpBlockPositionsPcap, wire::kOpBlockIncrements, &BlockLength, &BlockCountValid,
     &DecodeBlock},
    {wire::kOpArcFirst, wire::kOpArcLast, &Fixed<wire::kArcElementBytes>, &AnyCount, &DecodeArc},
    {wire::kOpStopCurrent, wire::kOpStopCurrent, &Fixed<wire::kStopCurrentBytes>, &AnyCount,
     &DecodeStopCurrent},
    {wire::kOpArc3dX, wire::kOpArc3dZ, &Fixed<wire::kArc3dElementBytes>, &AnyCount, &DecodeArc3d},
    {wire::kOpSpline, wire::kOpSpline, &SplineLength, &SplineCountValid, &DecodeSpline},
    {wire::kOpArc3dSeqX, wire::kOpArc3dSeqZ, &Fixed<wire::kArc3dElementBytes>, &AnyCount,
     &DecodeArc3d},
};

const OpcodeRow* RowOf(std::int32_t op) {
    for (const OpcodeRow& r : kOpcodes)
        if (op >= r.first && op <= r.last) return &r;
    return nullptr;
}

// A ring that holds no element here (a writer fault): the spooler is cleared.
void DamagedRing(GdC& g, std::int32_t op) {
    board::printk(KERN_ERR "unknown Opcode <<%i>> in GetSpoolerData at Axis %i\n", op,
                  AxisOf(g) + 1);
    RaiseError(wire::kErrorregCommand);
    ClearSpooler(g, 1);
}

// ---------------------------------------------------------------------------------------------
// Waits

// A wait on a word ended: run on, or end the motion when nothing is spooled.
void WaitEnded(GdC& g) {
    if (g.nspooled > 0) {
        SetBits(g.ctrlrflags, kCfSpoolRun);
        return;
    }
    ClearBits(g.ctrlrflags, kCfSpoolRun);
    g.tp = g.pend = g.dp;
    SetBits(g.axst, wire::kAxstPe);
    g.tv = g.dv;
    g.npathseg = 0;
}

void Released(GdC& g) {
    SetBits(g.ctrlrflags, kCfSpoolRun);
    EndIfEmpty(g);
}

std::int32_t WaitWord(wire::Ref32<std::int32_t> r) {
    std::uint8_t* p = WindowBytes(r.offset(), sizeof(std::int32_t));
    if (p == nullptr) return 0;
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(p))
        .load(std::memory_order_acquire);
}

// The axis-sync point of special function 1006: the lowest axis of the mask releases all its
// axes once every one of them waits with the same mask. False while waiting.
bool AxisSyncReleased(GdC& g) {
    const std::uint32_t mask = g.syncmask;
    for (std::uint32_t m = mask; m != 0; m &= m - 1) {
        const int a = std::countr_zero(m);
        if (a >= kAxisRecords || Axis(a).syncmask != mask) return false;
    }
    if (std::countr_zero(mask) != AxisOf(g)) return false;
    for (std::uint32_t m = mask; m != 0; m &= m - 1) {
        GdC& member = Axis(std::countr_zero(m));
        member.syncmask = 0;
        Released(member);
    }
    return true;
}

bool Running(const GdC& g) {
    return (g.ctrlrflags & kCfSpoolRun) != 0;
}

// Step 2: true while the axis waits (the call ends).
bool Waiting(GdC& g) {
    if (!Running(g) && g.spwait != 0) {
        if (--g.spwait != 0) return true;
        Released(g);
    }
    if (!Running(g) && g.spwaitin != 0) {
        if ((g.digi & g.spwaitin) != g.spwaitin) return true;
        Released(g);
    }
    if (!Running(g) && g.spwaitz) {
        if (WaitWord(g.spwaitz) != 0) return true;
        g.spwaitz = {};
        WaitEnded(g);
    }
    if (!Running(g) && g.spwaitb) {
        const auto word =
            static_cast<std::uint32_t>(WaitWord(wire::Ref32<std::int32_t>(g.spwaitb.offset())));
        if (word & g.syncbit) return true;
        g.spwaitb = {};
        WaitEnded(g);
    }
    if (!Running(g) && g.syncmask != 0) return !AxisSyncReleased(g);
    return false;
}

bool AnyWait(const GdC& g) {
    return g.spwait != 0 || g.spwaitin != 0 || g.spwaitz || g.syncmask != 0 || g.spwaitb;
}

// Step 3: nothing to take; the axis holds or keeps its velocity.
void Idle(GdC& g) {
    ProfileAxis& p = PAxis(g);
    g.sptask = -1;
    PGlobals().velReduction = PGlobals().accReduction = 0;
    g.splink = {};
    p.taskline = nullptr;
    g.pcapndx = 0;
    if (g.nspooled < 0) g.nspooled = g.npathseg = 0;
    if (g.dv != 0) g.dp += g.dv * g.jovr;
    ClearBits(g.ctrlrflags, kCfSpoolSeq);
    ClearBits(SG().lahoverrun, g.syncbit);
    g.shortcnt = 0;
    if (g.nspooled <= 0) {
        if (!Running(g)) {
            g.tp = g.dp;
            g.tv = g.dv;
        }
        g.lastseg = {};
        SpoolerSyncRemoveEntry(g);
    }
    g.spop = wire::kOpNone;
    ClearBits(g.ctrlrflags, kCfSpoolRun);
}

// Elements of a stretch that was given up between stretches that stay (its run ended before it
// started) are read past unexecuted; a given-up stretch that began with a wait still holds what
// others queued behind it (the spooler stops there). True while an element is left to take now.
bool SkipGivenUp(GdC& g) {
    bool held = false;
    while (g.nspooled > 0) {
        const QueueOwner o = TakeQueuer(g, g.sprd.offset());
        if (!o.givenup) break;
        held = held || o.waits;
        const std::uint32_t at = g.sprd.offset();
        const std::int32_t length = SpoolerElementLength(g, at);
        if (length <= 0) break;
        if (IsPathElement(LoadAt<std::int32_t>(at))) EndVelocityDue(g);
        if (g.sprd == g.lastseg) g.lastseg = {};
        Consume(g, at, length);
    }
    if (held && g.nspooled > 0) {
        // As a stop of the spooler (special function 1000) there.
        ClearBits(g.ctrlrflags, kCfSpoolRun);
        SetBits(g.axst, wire::kAxstPe);
        return false;
    }
    return g.nspooled > 0;
}

// Step 4: the opcode at the read pointer.
void Fetch(GdC& g) {
    PAxis(g).elemtask = -1;
    const bool left = SkipGivenUp(g);
    if (g.sprd == g.lastseg) g.lastseg = {};
    if (!left)
        g.spop = wire::kOpNone;
    else
        g.spop = InBlock(g, g.sprd.offset(), 4) ? LoadAt<std::int32_t>(g.sprd.offset()) : 0;
    g.splink = {};
    g.spwait = 0;
    g.spwaitin = 0;
    g.spwaitz = {};
    g.spwaitb = {};
    g.syncmask = 0;
}

// Step 5: special functions, executed and consumed one after the other. False ends the call.
bool SpecialFunctions(GdC& g) {
    while (g.spop == wire::kOpSpecialFunction) {
        const std::uint32_t at = g.sprd.offset();
        const auto e = ReadElement<wire::SpecialFunctionElement>(at);
        const bool waits = ExecuteSpecialFunction(g, e.subcode, e.value, e.word);
        // The wait is its writer's, whoever's elements follow it.
        if (waits) PAxis(g).waitowner = PAxis(g).readowner;
        Consume(g, at, wire::kSpecialFunctionBytes);
        if (g.nspooled <= 0 || waits) {
            g.dp += g.dv * g.jovr;
            if (AnyWait(g))
                ClearBits(g.axst, wire::kAxstPe);
            else
                SetBits(g.axst, wire::kAxstPe);
            ClearBits(g.ctrlrflags, kCfSpoolSeq);
            if (std::fabs(g.dv) > 1e-40) {
                g.tp = g.dp;
                g.tv = g.dv;
            }
            g.spop = wire::kOpNone;
            ClearBits(g.ctrlrflags, kCfSpoolRun);
            return true;
        }
        Fetch(g);
    }
    return true;
}

// Steps 10 and 11: a new segment and the preparation of its ramps.
void PrepareRamps(GdC& g) {
    g.vtol = g.vmax * 1e-12;
    g.pstart = 0.0;
    const double a = (g.vend * g.vend - g.vstart * g.vstart) / (2 * g.len);
    const double vreach = std::sqrt(2 * g.acc * g.len + g.vstart * g.vstart);
    if (g.vstart <= g.vmax) {
        g.acc = std::fabs(g.acc);
        if (vreach < g.vend) {
            g.vend = vreach;
            if (g.splink && WindowBytes(g.splink.offset(), sizeof(wire::PathHeader)) != nullptr)
                StoreAt(g.splink.offset() + offsetof(wire::PathHeader, vstart), vreach);
        }
    } else {
        g.acc = a < -std::fabs(g.acc) ? a : -std::fabs(g.acc);
    }
    if (g.vend < 0)
        g.dec = -std::fabs(g.dec);
    else if (g.vmax < g.vend)
        g.dec = std::max(std::fabs(g.dec), a);
    else
        g.dec = a < -std::fabs(g.dec) ? a : -std::fabs(g.dec);
    if (g.vmax != g.vstart) {
        g.profstate = kProfAccel;
    } else {
        g.profstate = kProfConstant;
        g.pvel = g.vstart;
    }
}

bool IsBlockOpcode(std::int32_t op) {
    return op == wire::kOpBlockPositions || op == wire::kOpPvtBlock ||
           op == wire::kOpBlockPositionsPcap || op == wire::kOpBlockIncrements;
}

// A motion element whose ramps cannot be built (no acceleration) or that would never leave its
// start (no velocity to begin with or to reach, below the 1e-20 that the path moves flag as
// none; `MODEREG` 0x20000000 spools even a zero one): refused, the axis stays.
bool RampsPossible(GdC& g) {
    if (g.len <= 0) return true;
    const bool moves = std::fabs(g.vmax) >= 1e-20 || std::fabs(g.vstart) >= 1e-20;
    if (std::fabs(g.acc) > 1e-100 && moves) return true;
    board::printk(KERN_WARNING "A%i: element %i without %s refused\n", AxisOf(g) + 1, g.spop,
                  moves ? "acceleration" : "velocity");
    RaiseError(wire::kErrorregCommand);
    return false;
}

void StartSegment(GdC& g) {
    PAxis(g).ramp.valid = false;  // the S-ramp records belong to the segment before
    ClearBits(g.axst, wire::kAxstPe);
    g.psegstart = g.dp;
    if (IsBlockOpcode(g.spop)) return;
    if (g.spop == wire::kOpStop && (g.acc == 0 || g.len == 0)) {
        g.profstate = kProfIdle;
        return;
    }
    if (!RampsPossible(g)) {
        g.profstate = kProfIdle;
        g.len = g.ppos = g.pvel = g.vend = 0.0;
        return;
    }
    PrepareRamps(g);
}

void Publish(GdC& g) {
    const std::uint32_t axst =
        std::atomic_ref<std::uint32_t>(g.axst).load(std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(g.axstpub).store(axst, std::memory_order_release);
}

// Step 8: decodes the element at the read pointer (its opcode already in spop). False when the
// ring is damaged (cleared).
bool Decode(GdC& g, AXISCOM& ac) {
    const std::uint32_t at = g.sprd.offset();
    const OpcodeRow* row = RowOf(g.spop);
    if (row == nullptr || row->decode == nullptr || !InBlock(g, at, 8) || !row->valid(at) ||
        !InBlock(g, at, static_cast<std::uint32_t>(row->length(at)))) {
        DamagedRing(g, g.spop);
        return false;
    }
    row->decode(g, ac, at);
    return true;
}

}  // namespace

void detail::BrakeBeforeQueued(GdC& g, double decel) {
    ClearBits(g.ctrlrflags, kCfNewSegment);
    g.spop = wire::kOpStop;
    DirectElement(g);
    g.ptime = 0.0;
    CoupleTime(g, MasterOverride(g));
    StopFromVelocity(g, decel);
    StartSegment(g);
    Publish(g);
}

std::int32_t SpoolerElementLength(const GdC& g, std::uint32_t offset) {
    if (!InBlock(g, offset, 8)) return 0;
    const OpcodeRow* row = RowOf(LoadAt<std::int32_t>(offset));
    if (row == nullptr || !row->valid(offset)) return 0;
    return row->length(offset);
}

namespace {

// Special functions after a path element that ended at a velocity emptied the spooler without a
// wait (a wait whose precondition failed is skipped), or the spooler stopped at a given-up wait
// before what others queued behind it: the path left the axis moving with nothing taken, as at
// the end of its element when nothing follows it.
void NoteLeftMovingByFunctions(GdC& g, std::int32_t pathtask, std::uint32_t pathrun) {
    const bool takes = g.nspooled > 0 && Running(g);
    if (takes || AnyWait(g) || g.dv == 0 || pathtask < 0 || g.spop != wire::kOpNone) return;
    ProfileAxis& p = PAxis(g);
    p.elemtask = pathtask;
    p.elemrun = pathrun;
    NoteEndedMoving(g);
}

}  // namespace

void GetSpoolerData(GdC& g, AXISCOM& ac) {
    ClearBits(g.ctrlrflags, kCfNewSegment);
    // Every pass consumes an element, so the spooler's element count bounds the loop.
    for (;;) {
        if (Waiting(g)) return;
        if (!Running(g) || g.nspooled <= 0) {
            if (!LeftMovingByEndedRun(g)) return Idle(g);
            BringToRest(g);
            // Braked where it stands, before elements that were never started.
            if (g.profstate != kProfIdle) return;
            continue;
        }
        const std::int32_t pathtask = PAxis(g).elemtask;
        const std::uint32_t pathrun = PAxis(g).elemrun;
        Fetch(g);
        SpecialFunctions(g);
        NoteLeftMovingByFunctions(g, pathtask, pathrun);
        TakeQueuer(g, g.sprd.offset());
        if (AnyWait(g)) {
            ClearBits(g.ctrlrflags, kCfSpoolRun);
            // The element after the wait stays at the read pointer (it was only looked at).
            g.spop = wire::kOpNone;
            return;
        }
        ClearBits(g.ctrlrflags, kCfWaitsPassed);
        if (g.spop == wire::kOpNone) return;
        g.ptime = 0.0;
        CoupleTime(g, MasterOverride(g));
        if (!Decode(g, ac)) return;
        if (g.ctrlrflags & kCfNewSegment) break;
    }
    StartSegment(g);
    Publish(g);
}

}  // namespace zmu::motion
