// Straight path moves (MFml) and the stop marker (MFms), with the axis conversion shared by
// the circular moves.

#include "path_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"

namespace zmu::motion {

using namespace detail;

namespace detail {

namespace {

// The target of an absolute move of a rotary axis nearest to its start, at most half a
// revolution away.
double ShortestWay(const GdC& g, int a, double pos) {
    // Turns the position into revolutions, the unit that DPL still has at this point. ConvertAxis
    // must therefore call this before it multiplies DPL by the circumference. From 0.9
    // revolutions, a target of 0.1 becomes 1.1, so the axis goes on by 0.2 instead of back by 0.8.
    const double f = (CP().MODEREG & kPathRotaryOwnUnit) ? LengthFactor(SysData(a).gf.uden)
                                                         : LengthFactor(CP().pathunit) / g.effcirc;
    // A zero factor could not be divided out again below, so the target is left as it is.
    if (!(f != 0)) return pos;
    return NearestTurn(f * pos, DPL[static_cast<std::size_t>(a)]) / f;
}

}  // namespace

// Reads g.effcirc, which ConvertAxis refreshes, so for a rotary axis in its own unit the
// conversion has to come first. The circumference turns the axis's angle into a length along the
// path.
double PathFactor(const GdC& g, int a) {
    if (RotaryInterpolation() || Translatoric(g)) return LengthFactor(CP().pathunit);
    return (CP().MODEREG & kPathRotaryOwnUnit) ? LengthFactor(SysData(a).gf.uden) * g.effcirc
                                               : LengthFactor(CP().pathunit);
}

bool CheckListEntry(int i, const std::int32_t* words, bool twice_names_entry) {
    const int a = AxisIndexOf(words[i]);
    if (a >= AxisCount()) {
        RaiseError(kErrAxisList);
        board::printk(
            KERN_ERR
            "Error in Spooler Axis definition: axis index (Element %i / Index %i) not valid!\n",
            i, a);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    // Compares only with earlier entries, so the caller has to check the entries in ascending
    // order to find each pair. The axis is marked before the refusal.
    for (int j = 0; j < i; ++j) {
        if (AxisIndexOf(words[j]) != a) continue;
        SetBits(Axis(a).axst, wire::kAxstDhef);
        RaiseError(kErrAxisList);
        if (twice_names_entry)
            board::printk(KERN_ERR
                          "Error in Spooler Axis definition: axis referenced twice! (Element %i / "
                          "Index %i)\n",
                          i, a);
        else
            board::printk(KERN_ERR "Error in Spooler Axis definition: axis referenced twice!\n");
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    return true;
}

bool CamDrivesListedAxis(int n, const std::int32_t* words, const char* move) {
    bool refused = false;
    for (int i = 0; i < n; ++i) {
        const int a = AxisIndexOf(words[i]);
        // There is no early exit, so CamRefuses is asked for each moving axis even after one
        // refusal. The words must be the caller's own, because the copies in PathAxes lose the
        // still bit.
        if ((words[i] & kAxisWordStill) == 0 && a < AxisCount()) refused |= CamRefuses(a, move);
    }
    return refused;
}

// Converts one target to path units and files its distance in the sums for the move. It multiplies
// DPL and VDNL of a rotary axis in place, so it may run only once for each axis after GetDplVdnl.
// A second call would scale them twice.
void ConvertAxis(PathAxes& p, int i, bool absolute, bool still, bool sum) {
    const std::int32_t word = p.word[static_cast<std::size_t>(i)];
    const int a = AxisIndexOf(word);
    const auto ai = static_cast<std::size_t>(a);
    GdC& g = Axis(a);
    double& pos = p.pos[static_cast<std::size_t>(i)];
    // The entry of a cut-velocity axis is a velocity, so it takes the velocity factor and adds
    // nothing to the path.
    if (p.n >= 2 && (word & kAxisWordCutVel)) {
        pos *= VelFactor();
        return;
    }
    // One axis without a queued path segment is enough to mark the move idle, and a move of zero
    // length is then dropped without an error.
    if (g.npathseg == 0) p.idle = true;
    g.effcirc = EffectiveCircumference(g);
    const bool rotary = !Translatoric(g) && !SysData(a).norangelimit;
    if (rotary && absolute && (CP().MODEREG & kPathShortestWay)) pos = ShortestWay(g, a, pos);
    const bool extra = p.n >= 2 && (CP().NFRAX & static_cast<std::int32_t>(g.syncbit));
    pos *= PathFactor(g, a);
    if (!RotaryInterpolation() && !Translatoric(g)) {
        DPL[ai] *= g.effcirc;
        VDNL[ai] *= g.effcirc;
    }
    // An axis that stands still in an absolute move takes its start as target, which makes its
    // distance exactly 0.
    if (absolute && still) pos = DPL[ai];
    const double d = absolute ? pos - DPL[ai] : pos;
    p.dist[static_cast<std::size_t>(i)] = d;
    if (!sum) return;
    // The distance of such an axis is kept apart and does not count toward the path length. The
    // callers use it only if the normal sums are practically zero.
    if (extra) {
        p.extra += d * d;
        if (d != 0) p.extramoved = true;
        return;
    }
    // Axes of the same component are added with their sign before squaring, since they move along
    // one direction. Distances of 3 under component 1 and 4 under component -1 leave s1 = -1. Axes
    // without a component are squared singly, so 3 and 4 give 25, a path of 5.
    const double sign = g.pathcomp < 0 ? -1.0 : 1.0;
    switch (g.pathcomp * static_cast<std::int32_t>(sign)) {
        case 1:
            p.s1 += sign * d, p.s1v += sign * VDNL[ai];
            break;
        case 2:
            p.s2 += sign * d, p.s2v += sign * VDNL[ai];
            break;
        default:
            p.own += d * d, p.ownv += VDNL[ai] * VDNL[ai];
            break;
    }
}

void ScaleProfile(const double* profile, double& acc, double& vmax, double& vend, Mode& m) {
    acc = profile[0] * AccFactor();
    vmax = profile[1] * VelFactor();
    // Keeps the commanded velocity before any limit lowers vmax, so that the elements can carry
    // both.
    m.pathvel = vmax;
    vend = profile[2] * VelFactor();
}

void StopChainBefore(const PathAxes& p) {
    RtLock lock;
    // Forces the previous move to end at rest. The callers also set the start velocity of the new
    // move to 0, and the two must agree or the velocity would jump at the junction.
    for (int i = 0; i < p.n; ++i) {
        const int a = AxisIndexOf(p.word[static_cast<std::size_t>(i)]);
        const Elem e = LastSeg(Axis(a));
        if (e) {
            e.vjmax(0.0);
            e.vend(0.0);
        }
        VDNL[static_cast<std::size_t>(a)] = 0.0;
    }
}

void DirectMode(int n, const std::int32_t* axes) {
    // The wait comes before any lock is taken, and the lock is then held for one axis at a time.
    CTRLRWaitSyncSema(n, axes);
    for (int i = 0; i < n; ++i) {
        RtLock lock;
        switch_to_direct_mode(Axis(AxisIndexOf(axes[i])));
    }
}

void SyncGroupOf(const Mode& m, int n, const std::int32_t* axes) {
    if (m.pcapindex != 0 || m.task >= 0) SpoolerSyncCheckEntry(n, axes);
}

void BackwardPassOf(int n, const std::int32_t* axes, const ElementTable& elems) {
    if (CP().MODEREG & kPathBoosted)
        LookAheadSeqBackwardBoost(n, axes, elems);
    else
        LookAheadSeqBackward(n, axes, elems);
}

}  // namespace detail

namespace {

// Step 2: the list check. False when the move is refused.
bool CheckAxisList(PathAxes& p, const std::int32_t* axes, const Mode& m) {
    for (int i = 0; i < p.n; ++i) {
        if (!CheckListEntry(i, axes, true)) return false;
        double& pos = p.pos[static_cast<std::size_t>(i)];
        std::int32_t& word = p.word[static_cast<std::size_t>(i)];
        // The bit is removed from the copy only. MFml still reads it from the caller's list when
        // it converts the axes.
        if (word & kAxisWordStill) {
            pos = 0.0;
            word &= ~kAxisWordStill;
        }
        if (word & kAxisWordCutVel) {
            const bool ok = m.cutvelsrc1 >= 0 && m.cutvelsrc1 < kAxisRecords &&
                            GetRdLdAxSpez(m.cutvelsrc1) == 2 &&
                            (m.cutvelsrc2 < 0 ||
                             (m.cutvelsrc2 < kAxisRecords && GetRdLdAxSpez(m.cutvelsrc2) == 2));
            // An unsuitable source or interpolation unit is reported, but it does not refuse the
            // move. Only CheckListEntry does that.
            if (!ok) {
                board::printk(KERN_ERR "Axis %i is not suitable for Cut-Vel. Radius-Source!\n",
                              m.cutvelsrc1);
                RaiseError(wire::kErrorregCommand);
            }
            if (RotaryInterpolation()) {
                board::printk(KERN_ERR
                              "Interpolation Unit is not suitable for Cut-Vel-Interpolation!\n");
                RaiseError(wire::kErrorregCommand);
            }
            continue;
        }
        if (std::fabs(pos) < 1e-100) pos = 0.0;
        const GdC& g = Axis(AxisIndexOf(axes[i]));
        if (g.posscale) pos *= g.posscalef;
    }
    return true;
}

// Step 9: the per-axis limits of the path velocity and acceleration.
void AxisLimits(const PathAxes& p, Segment& s) {
    // An axis that covers d of a path of length len moves at d / len of the path speed, so its own
    // limit is multiplied by len / d. With len = 5, d = 3 and an axis limit of 30 the path may run
    // at 50. Axes that do not move set no limit.
    for (int i = 0; i < p.n; ++i) {
        const std::int32_t word = p.word[static_cast<std::size_t>(i)];
        if (p.n >= 2 && (word & kAxisWordCutVel)) continue;
        const double d = p.dist[static_cast<std::size_t>(i)];
        if (!(std::fabs(d) > 1e-20)) continue;
        const GdC& g = Axis(AxisIndexOf(word));
        if (g.pathamax.val > 1e-20)
            s.acc = std::min(s.acc, std::fabs(s.len / d * g.pathamax.val * AccFactor()));
        if (g.pathvmax.val > 1e-20) {
            const double t = std::fabs(s.len / d * g.pathvmax.val * VelFactor());
            s.vmax = std::min(s.vmax, t);
            s.vend = std::min(s.vend, t);
        }
    }
}

// Step 12: a profile that cannot run is refused (unless MODEREG says spool anyway).
bool ProfileRunnable(const Segment& s, const Mode& m) {
    if (s.vmax < 1e-20) RaiseError(kErrNoVelocity);
    if (s.acc < 1e-20) RaiseError(kErrNoAcceleration);
    const char* text = "vl or ac is Zero!";
    // A path without length is refused even in the tolerant mode, which excuses only a zero
    // velocity or acceleration.
    if (s.len <= 0) {
        RaiseError(wire::kErrorregZeroDistance);
        ReportProfile(2, text, m);
        return false;
    }
    if ((CP().MODEREG & kPathTolerant) || (s.acc > 0 && s.vmax > 0)) return true;
    ReportProfile(2, text, m);
    return false;
}

void Spool(const PathAxes& p, Segment s, Mode& m, std::int32_t opcode) {
    const bool started = !(m.flags & kModeChained);
    const bool absolute = (m.flags & kModeAbsolute) != 0;
    // Direct mode has to be reached before the elements are queued, and the axes start only after
    // the commit and the backward pass. A chained move leaves out both ends of this sequence.
    if (started) DirectMode(p.n, p.word.data());
    s.kind = GetRdLdCmdSpez();
    SyncGroupOf(m, p.n, p.word.data());
    ElementTable elems{};
    const QueueSpan span(p.n, p.word.data());
    for (int i = 0; i < p.n; ++i) {
        Segment e = s;
        const auto ii = static_cast<std::size_t>(i);
        const double pos = p.pos[ii];
        e.dist = absolute ? pos - DPL[static_cast<std::size_t>(AxisIndexOf(p.word[ii]))] : pos;
        e.target = pos;
        mlspoolSeq(opcode, p.word[ii], e, m, elems);
    }
    ActivateSpooler(p.n, p.word.data(), elems, CP().MODEREG & kPathLookAhead);
    BackwardPassOf(p.n, p.word.data(), elems);
    if (!started) return;
    StartAxes(p.n, p.word.data());
}

}  // namespace

// Returns 0 whether the move was queued, dropped or refused, so faults show up only through
// RaiseError and the reports. The order matters: the list check comes before any access by axis
// index, the conversion before the lengths, and the limits before the elements are built.
std::int32_t MFml(int n, const std::int32_t* axes, const double profile[3], const double* pos,
                  Mode& m, std::int32_t opcode) {
    if (n < 1 || n > kAxisRecords) return 0;
    PathAxes p;
    p.n = n;
    for (int i = 0; i < n; ++i) {
        p.word[static_cast<std::size_t>(i)] = axes[i];
        p.pos[static_cast<std::size_t>(i)] = pos[i];
    }
    if (!CheckAxisList(p, axes, m)) return 0;
    if (CamDrivesListedAxis(n, axes, "line")) return 0;
    const bool chained = (m.flags & kModeChained) != 0;
    const bool absolute = (m.flags & kModeAbsolute) != 0;
    GetDplVdnl(chained ? 150 : 149, n, p.word.data());
    Segment s;
    ScaleProfile(profile, s.acc, s.vmax, s.vend, m);
    for (int i = 0; i < n; ++i) ConvertAxis(p, i, absolute, (axes[i] & kAxisWordStill) != 0, true);
    double len2 = p.len2();
    double vstart2 = p.vstart2();
    bool extramove = false;
    // Only axes outside the path sum move, so their own distance becomes the length. Such a move
    // starts and ends at rest.
    if (len2 <= 1e-20 && p.extramoved) {
        len2 = p.extra;
        vstart2 = 0.0;
        s.vend = 0.0;
        extramove = true;
    }
    if (len2 <= 1e-100) {
        // A move to the present position is dropped silently if an axis is idle or the mode is
        // tolerant. Otherwise it counts as an error.
        if (p.idle || (CP().MODEREG & kPathTolerant)) return 0;
        RaiseError(wire::kErrorregZeroDistance);
        ReportProfile(1, "distance ist to small!", m);
        return 0;
    }
    s.len = std::sqrt(len2);
    s.vstart = std::sqrt(vstart2);
    if (CP().MODEREG & kPathAxisLimits) AxisLimits(p, s);
    if (extramove) StopChainBefore(p);
    // Works through pointers and may change all three velocities, so it follows the axis limits.
    // The later caps on vmax make it necessary to clip vstart again.
    LookAheadForward(&s.vstart, &s.vend, &s.vmax, s.acc, s.len);
    velReduction_AxBit = accReduction_AxBit = 0;
    if (chained) {
        if (CP().MODEREG & kPathAxisLimits) {
            SetVbMax(m, n, p.word.data(), RefOf(s), p.pos.data(), 1.0, 1.0);
            s.vstart = std::min(s.vstart, s.vmax);
        }
        s.vstart = std::min(s.vstart, s.vmax);
        GetTVLmax(m, n, p.word.data(), RefOf(s), p.dist.data(), nullptr);
    }
    if (!ProfileRunnable(s, m)) return 0;
    Spool(p, s, m, opcode);
    return 0;
}

// All axes are switched to direct mode before the first stop element is queued, so the loops must
// stay separate. The axes are started even if an element was not accepted.
std::int32_t MFms(int n, const std::int32_t* axes) {
    CTRLRWaitSyncSema(n, axes);
    for (int i = 0; i < n; ++i) {
        RtLock lock;
        switch_to_direct_mode(Axis(AxisIndexOf(axes[i])));
    }
    for (int i = 0; i < n; ++i) {
        GdC& g = Axis(AxisIndexOf(axes[i]));
        RtLock lock;
        const wire::StopCurrentElement e{wire::kOpStopCurrent, 0};
        // The field is reset only when the queue has taken the element.
        if (SpoolerPut(g, &e, sizeof e) == SpoolStatus::Ok) g.tv = 0.0;
    }
    StartAxes(n, axes);
    return 0;
}

}  // namespace zmu::motion
