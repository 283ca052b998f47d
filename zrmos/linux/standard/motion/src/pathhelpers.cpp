// Path helpers: unit kinds and factors, the start tables, angles about a centre, the building of
// a straight path element and the commit of the elements of a move.
#include <numbers>

#include "path_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

// Converts positions, angles and units for path moves and queues straight path elements in two
// stages. mlspoolSeq writes an element at the axis's write pointer and only notes the pending
// changes in the axis record; ActivateSpooler later commits those changes for the listed axes or
// drops them together. The stages share `elflags`, the element table and `g_unplaced`, and the
// lock is released between them, so the commit checks that the write pointer has not moved.
std::array<double, kAxisRecords> DPL{};
std::array<double, kAxisRecords> VDNL{};
std::uint32_t velReduction_AxBit = 0;
std::uint32_t accReduction_AxBit = 0;

namespace {

// Unit kind of a unit index: one row per unit (translatoric, rotary, counts).
constexpr int kKindOfUnit[wire::kUnitSteps + 1] = {2, 2, 2, 3, 3, 3, 6, 6};

int KindOf(std::int32_t unit) {
    if (unit < 0 || unit > wire::kUnitSteps) {
        // The fallback to kind 2 keeps a bad index from reading outside the table.
        Svc().ProcStop_(400, kProcStopNoAxis);
        return 2;
    }
    return kKindOfUnit[unit];
}

// The unit record of each kind: increments per metre, per revolution, per count.
double IncrementsPer(const GdC& g, int kind) {
    if (kind == 3) return g.modrange;
    const std::size_t rec = kind == 6 ? gdcrec::kCounts : gdcrec::kMetre;
    return LoadUnitRecord(g, rec).incr;
}

}  // namespace

int GetRdLdCmdSpez() {
    return KindOf(CP().pathunit);
}

int GetRdLdAxSpez(int axis) {
    return KindOf(SysData(axis).gf.uden);
}

// Dividing increments by this factor gives metres, revolutions or counts, depending on the unit
// kind of the axis.
double Getkunit(const GdC& g) {
    return IncrementsPer(g, GetRdLdAxSpez(AxisOf(g)));
}

double PathToAxisUnits(std::int32_t axis, double value) {
    if (axis < 0 || axis >= AxisCount()) return value;
    const GdC& g = Axis(axis);
    const std::int32_t from = CP().pathunit, to = g.posunit.uden;
    const bool lengths =
        from >= wire::kUnitMm && from <= wire::kUnitM && to >= wire::kUnitMm && to <= wire::kUnitM;
    // Only a length-to-length conversion on a linear axis makes sense here; other values pass
    // unchanged, as does a target factor of zero, which could not be divided by.
    if (!lengths || !Translatoric(g) || !(LengthFactor(to) > 0)) return value;
    return value * LengthFactor(from) / LengthFactor(to);
}

// Selector 149 reads `dp` and `dv`, 150 reads `tp` and `tv`. Entries of DPL and VDNL for axes not
// in the list keep their earlier values.
int GetDplVdnl(int which, int n, const std::int32_t* axes) {
    for (int i = 0; i < n; ++i) {
        const int a = AxisIndexOf(axes[i]);
        if (a >= kAxisRecords) continue;
        const GdC& g = Axis(a);
        if (which != 149 && which != 150) {
            board::printk(KERN_ERR "Error GetDplVdnl() = %i\n", which);
            continue;
        }
        const double x = which == 149 ? g.dp : g.tp;
        const double v = which == 149 ? g.dv : g.tv;
        const double k = Getkunit(g);
        const double p = x / k;
        if (Translatoric(g) || SysData(a).norangelimit) {
            DPL[a] = p;
        } else {
            // A rotary axis with a range limit keeps only its fraction of a turn: 2.25 gives 0.25,
            // and -0.25 gives 0.75.
            double f = p - std::trunc(p);
            if (f < 0) f += 1.0;
            DPL[a] = f;
        }
        VDNL[a] = v / k;
    }
    return 0;
}

// Gives the angle in radians, between -pi and 3pi/2, of the point seen from the centre. The larger
// difference is the divisor, so the quotient stays within -1 to 1. A point on the centre gives
// angle 0 and return value 0.
int getStartwinkel(double px, double py, double cx, double cy, double* angle) {
    const double dx = px - cx, dy = py - cy;
    constexpr double pi = std::numbers::pi;
    double a;
    if (std::fabs(dx) > std::fabs(dy)) {
        if (!(std::fabs(dx) > 1e-20)) return *angle = 0.0, 0;
        a = std::atan(dy / dx);
        if (dx < 0) a = dy >= 0 ? a + pi : a - pi;
        *angle = a;
    } else {
        if (!(std::fabs(dy) > 1e-20)) return *angle = 0.0, 0;
        a = std::atan(dx / dy);
        if (dy < 0) a = dx >= 0 ? a + pi : a - pi;
        *angle = pi / 2 - a;
    }
    return 1;
}

// atan2 gives the same angle as the arc cosine of dx / r with the lower half mirrored, but keeps
// its digits near 0 and 180 degrees.
double WinkelImKreis(double px, double cx, double py, double cy) {
    const double dx = px - cx, dy = py - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r < 1e-10) return 0.0;
    double a = std::atan2(std::fabs(dy), dx);
    // The absolute value above limits the angle to 0 to pi, so points below the centre are
    // mirrored: straight down goes from 90 to 270 degrees.
    if (py < cy) a = 2 * std::numbers::pi - a;
    const double deg = a * 180.0 / std::numbers::pi;
    // A point just below the zero direction can round to 360, which is folded to 0.
    return deg >= 360.0 ? 0.0 : deg;
}

// The angle points opposite to the vector (i, j), as when the start point is seen from a centre at
// that offset: (1, 0) gives -pi and (0, 1) gives -pi/2.
int StartWinkelRelBerechnen(double i, double j, double* angle) {
    constexpr double pi = std::numbers::pi;
    double a;
    if (std::fabs(i) >= 1e-30) {
        a = std::atan(j / i);
    } else if (j > 1e-20) {
        a = -pi / 2;
    } else if (j < -1e-20) {
        a = pi / 2;
    } else {
        *angle = 0.0;
        return 0;
    }
    if (i > 0) a = a < 0 ? a + pi : a - pi;
    *angle = a;
    return 1;
}

namespace detail {

void ReportProfile(int number, const char* text, const Mode& m) {
    board::printk(KERN_ERR "Error in Profile Data (%i / %X): %s\nProfile has been refused\n",
                  number, CP().ERRORREG, text);
    if (m.task >= 0)
        board::printk(KERN_ERR "Profile Info: QPL Task %i Line %i\n", m.task, m.line);
    else
        board::printk(KERN_ERR "Profile Info: PcapIndex = %i\n", m.pcapindex);
    // Raised last, so the ERRORREG value printed above does not yet include this call's bit.
    RaiseError(wire::kErrorregCommand);
}

// The mode is shared by the axes of a move, so the reduction flags are removed from a copy for
// each axis whose sync bit is not in the matching mask.
std::uint32_t FilteredFlags(const Mode& m, const GdC& g) {
    std::uint32_t f = static_cast<std::uint32_t>(m.flags);
    if (!(accReduction_AxBit & g.syncbit)) f &= ~static_cast<std::uint32_t>(kModeAccReduced);
    if (!(velReduction_AxBit & g.syncbit)) f &= ~static_cast<std::uint32_t>(kModeVelReduced);
    return f;
}

void PcapSequenceCheck(GdC& g, const Mode& m) {
    if (m.task != -1 || !(CP().MODEREG & kPathPcapCheck) || (g.axst & wire::kAxstPiins)) return;
    // After index 7 only 8 is accepted; 10 sets the status bit and leaves 7 stored. While that bit
    // is set, the early return above skips further checks.
    if (m.pcapindex == g.lastpcap + 1)
        g.lastpcap = m.pcapindex;
    else
        SetBits(g.axst, wire::kAxstPiins);
}

}  // namespace detail

namespace detail {

// Axes whose element could not be placed (spooler full): the commit refuses the move.
std::uint32_t g_unplaced = 0;

double AxisQc(int a, int kind) {
    const GdC& g = Axis(a);
    if (kind == 3 || Translatoric(g)) return CTRLRGetFactorQC_as(a, kind);
    // For a rotary axis on a length path, increments per revolution divided by path length per
    // revolution give increments per path unit: 3600 / 0.5 = 7200. A zero `effcirc` leaves the
    // factor undivided.
    const double q = CTRLRGetFactorQC_as(a, 3);
    return g.effcirc != 0 ? q / g.effcirc : q;
}

std::uint8_t* BeginElement(GdC& g, std::int32_t length, ElementTable& elems) {
    g.elflags = 0;
    g.ellen = 0;
    // ActivateSpooler compares this with the write pointer to detect another write in between.
    g.elstart = g.spwr;
    elems[static_cast<std::size_t>(AxisOf(g))] = g.spwr.offset();
    g.elcursor = Advance(g.spwr, length);
    // Free space is only tested here and charged at the commit, so a dropped element costs
    // nothing.
    std::uint8_t* at = g.lsm >= length ? SpoolerBytes(g, g.spwr.offset(), length) : nullptr;
    if (at == nullptr) {
        RaiseError(wire::kErrorregSpoolerOverrun);
        g_unplaced |= g.syncbit;
    }
    return at;
}

}  // namespace detail

namespace {

// Step 2 of the building: the cut-velocity element takes the axis's largest velocity.
void CutVelocity(std::int32_t axisword, Segment& s, Mode& m, const GdC& g) {
    if (!(axisword & kAxisWordCutVel) || m.cutvelsrc1 < 0) {
        m.flags &= ~kModeCutVelAxis;
        return;
    }
    m.flags |= kModeCutVelAxis;
    // The two sources occupy bits 16 to 19 and 21 to 24, cleared first because the mode may hold
    // older ones. Sources 3 and 5 give 0x30000 | 0xA00000.
    m.flags &= ~(0xF << 16 | 0xF << 21);
    m.flags |= (m.cutvelsrc1 & 0xF) << 16 | (m.cutvelsrc2 & 0xF) << 21;
    // `dist` must take the old target before the next line overwrites it with the path length.
    s.dist = s.target;
    s.target = s.len;
    m.pathvel = g.pathvmax.incr;
    if (m.pathvel < 1e-20) {
        board::printk(KERN_ERR "Maximum-Velocity for Cut-Vel-Axis is too less or not set\n");
        RaiseError(wire::kErrorregCommand);
        // A tiny positive value replaces a missing limit, so the element never carries a zero path
        // velocity.
        m.pathvel = 1e-20;
    }
}

// The commit actions of one axis (elflags), in their order.
void Commit(GdC& g) {
    const std::uint8_t f = g.elflags;
    if (f & kElCharge) std::atomic_ref<std::int32_t>(g.lsm).fetch_sub(g.ellen);
    if (f & kElCount) g.nspooled += g.elcount;
    if (f & kElSegment) g.npathseg += g.elsegcount;
    if (f & kElVep) g.lastvep = g.elvep;
    if (f & kElTpAdd) g.tp += g.elendpos;
    if (f & kElTpSet) g.tp = g.elendpos;
    if (f & kElTv) g.tv = g.elendvel;
    g.spwr = g.elcursor;
    if (f & kElWrap) {
        CheckSpptrin(g);
        // CheckSpptrin may change the write pointer, so the cursor is taken from it again.
        g.elcursor = g.spwr;
    }
}

}  // namespace

void mlspoolSeq(std::int32_t opcode, std::int32_t axisword, const Segment& seg, Mode& m,
                ElementTable& elems) {
    const int a = AxisIndexOf(axisword);
    GdC& g = Axis(a);
    Segment s = seg;
    if (g.lsm < 113 && (g.axst & wire::kAxstCl)) RaiseError(wire::kErrorregSpoolerOverrun);
    CutVelocity(axisword, s, m, g);
    const double qc = AxisQc(a, s.kind);
    const bool cutvel = (m.flags & kModeCutVelAxis) != 0;
    const std::int32_t length =
        opcode == wire::kOpLineAbsolute ? wire::kLineAbsElementBytes : wire::kLineElementBytes;

    // The longer layout is filled for every opcode; the copy into the spooler takes only `length`
    // bytes.
    wire::LineAbsElement e{};
    e.h.opcode = opcode;
    e.h.acc = s.acc;
    e.h.vmax = s.vmax;
    e.h.vend = s.vend;
    e.h.vstart = s.vstart;
    e.h.len = s.len;
    if (s.len != 0) {
        // The axis's signed share of the path: a distance of -30 on a path of 50 gives -0.6. Zero
        // length would divide by zero, so it takes direction 1 and raises an error, but the
        // element is still built.
        e.h.dir = s.dist / s.len;
    } else {
        e.h.dir = 1.0;
        RaiseError(wire::kErrorregZeroDistance);
    }
    e.h.sscale = qc;
    e.h.vjmax = s.vend;
    e.h.flags = FilteredFlags(m, g);
    // Cleared for the next axis that uses this mode; the element's flags and `cutvel` have already
    // taken the value.
    m.flags &= ~kModeCutVelAxis;
    e.h.task = m.task;
    e.h.pcap = m.task == -1 ? m.pcapindex : m.line;
    e.cornerdist = g.cornerdist * LengthFactor(CP().accunit);
    e.pathvel = m.pathvel;
    e.endpos = s.target;

    RtLock lock;
    NoteQueuedBy(g, m.task, s.dist != 0.0);
    std::uint8_t* at = BeginElement(g, length, elems);
    // An old reference must go before it becomes `prev`, or the element would link to a chain that
    // no longer exists.
    if (g.nspooled < 1 || g.npathseg == 0) g.lastseg = {};
    e.h.prev = g.lastseg;
    switch (opcode) {
        case wire::kOpLine:
            break;
        case wire::kOpLineSeq:
            // Relative moves add to `tp` and absolute ones set it. A cut-velocity element does
            // neither, since its distance and target were replaced by other quantities.
            if (!cutvel) g.elflags |= kElTpAdd, g.elendpos = s.dist * qc;
            break;
        case wire::kOpLineAbsolute:
        case wire::kOpLineAbsSeq:
            if (!cutvel) g.elflags |= kElTpSet, g.elendpos = s.target * qc;
            break;
        default:
            board::printk(KERN_ERR "unknown opcode %i in mlspool\n", opcode);
            RaiseError(wire::kErrorregCommand);
    }
    if (opcode == wire::kOpLineSeq || opcode == wire::kOpLineAbsSeq) {
        g.elvep = wire::Ref32<double>(g.spwr.offset() + offsetof(wire::PathHeader, vend));
        g.elflags |= kElVep;
    }
    PcapSequenceCheck(g, m);
    if (at != nullptr) std::memcpy(at, &e, static_cast<std::size_t>(length));
    // The flags are set even when the element had no room, because ActivateSpooler ignores axes
    // with `elflags` 0 and would miss the refusal.
    g.elflags |= kElTv;
    // Path end velocity becomes signed axis velocity: 20 with direction -0.6 and 1000 increments
    // per unit gives -12000.
    g.elendvel = s.len != 0 ? s.vend * e.h.dir * qc : s.vend * qc;
    g.ellen = length;
    g.elcount = g.elsegcount = 1;
    g.elflags |= kElCharge | kElCount | kElSegment;
    if (opcode == wire::kOpLineSeq || opcode == wire::kOpLineAbsSeq) g.elflags |= kElWrap;
}

void ActivateSpooler(int n, const std::int32_t* axes, ElementTable& elems, int link) {
    std::uint32_t moved = 0;
    bool unplaced = false;
    {
        RtLock lock;
        // All axes or none: an axis whose spooler was written meanwhile (or whose element did
        // not fit) fails the whole move, never a distorted path.
        for (int i = 0; i < n; ++i) {
            GdC& g = Axis(AxisIndexOf(axes[i]));
            if (g.elflags == 0) continue;
            if (g.spwr != g.elstart) moved |= g.syncbit;
            if (g_unplaced & g.syncbit) unplaced = true;
        }
        // Commits start only after the first loop has checked every axis. Clearing `elflags` after
        // each one also keeps an axis listed twice from being committed twice.
        for (int i = 0; i < n; ++i) {
            const int a = AxisIndexOf(axes[i]);
            GdC& g = Axis(a);
            if (g.elflags == 0) continue;
            if (moved != 0 || unplaced) {
                elems[static_cast<std::size_t>(a)] = 0;
                g.elflags = 0;
                // Under `link`, a refused move also drops the chain reference, so the next element
                // starts without a predecessor.
                if (link) g.lastseg = {};
                continue;
            }
            Commit(g);
            g.elflags = 0;
            if (!link) continue;
            const Elem e{elems[static_cast<std::size_t>(a)]};
            // The newest linked element ends at rest unless its end velocity is raised later.
            if (e) e.vend(0.0);
            g.lastseg = wire::Ref32<std::uint8_t>(elems[static_cast<std::size_t>(a)]);
        }
        g_unplaced = 0;
    }
    // Only a moved pointer is reported here; BeginElement has already raised the error for a full
    // spooler.
    if (moved != 0) {
        board::printk(KERN_ERR
                      "SCNTR=%i: Spooler Memory Pointer has changed unexpected at %X Axbits\n",
                      SG().samplecount, moved);
        RaiseError(wire::kErrorregSpoolerPointer);
    }
}

void StartAxes(int n, const std::int32_t* axes) {
    for (int i = 0; i < n; ++i) CTRLRCmd_as(53, AxisIndexOf(axes[i]));
    CTRLRSetSyncSema(n, axes);
}

}  // namespace zmu::motion
