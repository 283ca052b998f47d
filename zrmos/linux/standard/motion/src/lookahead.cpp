// The look-ahead: the forward limit of a new segment, the per-axis and corner limits against the
// segment before, and the backward passes that raise the junction velocities of the queued
// segments of a chain.
#include <algorithm>

#include "path_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

// Decides how fast a queued path may run through the junctions between its segments. A new segment
// is first cut down to its axis limits and to the velocity step allowed at the junction behind it.
// The backward passes then walk from the newest element to older ones, giving both sides of a
// junction a velocity from which the braking distance suffices. Each axis has its own elements,
// and a Chain moves through all of them in step. Queued elements are changed under a lock, and
// g_lookahead carries state from one boosted pass to the next.
LookAheadState g_lookahead;
// Trace of the start pass: entry 0 counts the steps back, entries 1 to 3 hold the axis and the two
// elements in work and are zero again between junctions.
std::array<std::int32_t, 4> ZrmosProgAddInform{};

// From a start of 10 with acc 100 over a length of 4 the segment reaches sqrt(800 + 100) = 30, so
// a vend of 50 and a vmax of 40 both drop to 30. If vstart is not below vend, nothing is changed
// and vstart comes back.
double LookAheadForward(double* vstart, double* vend, double* vmax, double acc, double len) {
    if (!(*vstart < *vend)) return *vstart;
    const double v = std::sqrt(2 * acc * len + *vstart * *vstart);
    *vend = std::min(*vend, v);
    *vmax = std::min(*vmax, v);
    return v;
}

namespace {

// A cut-velocity axis takes no part in the limits of a move of two or more axes.
bool SkipCutVel(int n, std::int32_t word) {
    return n >= 2 && (word & kAxisWordCutVel);
}

}  // namespace

// Projects acceleration and velocity of the path onto each axis and scales s where an axis would
// exceed its limit. Later axes are computed from the values that earlier ones have already
// lowered.
void SetVbMax(Mode& m, int n, const std::int32_t* axes, SegmentRef s, const double* pos, double fx,
              double fy) {
    if (s.len < 1e-20 || s.vmax < 1e-40 || s.acc < 1e-40) return;
    const double q = s.vmax;
    const bool circle = (m.flags & kModeCircular) != 0;
    const bool absolute = (m.flags & kModeAbsolute) != 0;
    for (int i = 0; i < n; ++i) {
        if (SkipCutVel(n, axes[i])) continue;
        const int a = AxisIndexOf(axes[i]);
        const GdC& g = Axis(a);
        const double acc0 = s.acc;
        const double e = absolute ? pos[i] - DPL[static_cast<std::size_t>(a)] : pos[i];
        double h = std::fabs(s.acc * e / s.len);
        double l = e * s.vmax / s.len;
        double c = 0.0;
        if (circle && i < 2) {
            l *= i == 0 ? fx : fy;
            h *= i == 0 ? fy : fx;
        } else if (!circle && std::fabs(e) > 1e-10) {
            // Acceleration for changing from VDNL to l within twice the time the axis needs to
            // cover e at l. With VDNL 0, l 20 and e 2 it is 100. It then grows with the square of
            // l, hence the root below: for amax 25 the factor is 0.5, and l 10 gives 25.
            c = std::fabs(l * (l - VDNL[static_cast<std::size_t>(a)]) / (2 * e));
        }
        const double amax = g.pathamax.val * AccFactor();
        if (g.pathamax.val > 1e-40) {
            if (h > amax + 1e-20) {
                // h is proportional to s.acc, so one scaling meets the limit: acc 1000 with e 3
                // and len 5 gives h 600, and amax 300 brings acc to 500.
                s.acc = acc0 * amax / h;
                accReduction_AxBit |= g.syncbit;
                m.flags |= kModeAccReduced;
            }
            if (!circle && c > amax) {
                const double f = std::sqrt(amax / c);
                s.vmax *= f;
                l *= f;
                velReduction_AxBit |= g.syncbit;
            }
        }
        const double vmax = g.pathvmax.val * VelFactor();
        if (g.pathvmax.val > 1e-40 && std::fabs(l) > vmax + 1e-20) {
            s.vmax *= vmax / std::fabs(l);
            velReduction_AxBit |= g.syncbit;
            m.flags |= kModeVelReduced;
        }
    }
    if (s.vmax < s.vend) {
        s.vend = s.vmax;
        s.vmax = q;
    }
}

namespace {

// The axis velocity a new segment starts with at path velocity b.
double StartAxisVelocity(int i, double b, const double* dist, SegmentRef s,
                         const CircleSegment* circle, double theta) {
    // The first two axes follow the tangent of the circle, its sign set by the sense of rotation;
    // the others take their share of the length. At b 10, a dist of 3 in a len of 5 gives 6.
    if (circle != nullptr && i < 2) {
        const double t = circle->angle < 0 ? -1.0 : 1.0;
        return i == 0 ? -std::sin(theta) * b * t : std::cos(theta) * b * t;
    }
    return s.len != 0 ? b * dist[i] / s.len : 0.0;
}

}  // namespace

// Compares, axis by axis, the velocity at the end of the last queued segment with the one the new
// segment starts with, and lowers the junction velocity for all axes to what the strictest axis
// allows.
void GetTVLmax(const Mode& m, int n, const std::int32_t* axes, SegmentRef s, const double* dist,
               const CircleSegment* circle) {
    if (!(CP().MODEREG & kPathLookAhead) || !(m.flags & kModeChained) || n < 1) return;
    const Elem first = LastSeg(Axis(AxisIndexOf(axes[0])));
    const double b = first ? first.vjmax() : 0.0;
    double c = b, d = 0.0, f = 1.0;
    double theta = 0.0;
    if (circle != nullptr && !StartWinkelRelBerechnen(circle->cx, circle->cy, &theta)) {
        board::printk(KERN_ERR "Calculation Problem detected: GetTVLmax whithout radius!\n");
        RaiseError(wire::kErrorregCommand);
    }
    const double k = VelFactor();
    for (int i = 0; i < n; ++i) {
        if (SkipCutVel(n, axes[i])) continue;
        GdC& g = Axis(AxisIndexOf(axes[i]));
        const Elem p = LastSeg(g);
        if (!(g.vjump.val > 1e-40) || !p || !(k > 0)) continue;
        const double a = StartAxisVelocity(i, b, dist, s, circle, theta);
        const double l = std::fabs(a - p.vjmax() * p.dir());
        // vjbudget is the part of vjump that recent junctions have used up. It is held to 70
        // percent, so at least 30 percent is left for this one.
        const double u = std::max(0.0, std::min(0.7 * g.vjump.val, g.vjbudget));
        g.vjbudget = u;
        if (l > 1e-20 && l > (g.vjump.val - u) * k) {
            // Both axis velocities shrink with the path velocity, so the step does too: with b
            // 100, a step of 40 and 20 allowed, r is 0.5 and c becomes 50.
            const double r = (g.vjump.val - u) * k / l;
            if (b * r < c) c = b * r, f = r;
        }
        // The step is charged to the budget and the new segment pays some back: 12 used, less 2 *
        // 100 * 1 / 50 = 4, leaves 8 for the next junction. This may go below zero; the next use
        // clamps it.
        g.vjbudget = std::max(0.0, std::min(0.7 * g.vjump.val, u + l / k));
        if (s.vmax > 0) g.vjbudget -= 2 * s.acc * s.len / s.vmax / k;
        const double amax = AccFactor() * g.pathamax.val;
        if (p.cornerdist() > 1e-20 && amax > 0)
            d = std::max(d, f * l * l / (8 * p.cornerdist()) / amax);
    }
    if (c < b) {
        {
            // One lock spans all axes, so no other holder of it meets a junction with only some
            // axes lowered.
            RtLock lock;
            for (int i = 0; i < n; ++i) {
                const Elem p = LastSeg(Axis(AxisIndexOf(axes[i])));
                if (!p) continue;
                p.vjmax(c);
                p.vend(std::min(p.vend(), c));
            }
        }
        s.vstart = c;
        // A lower start also lowers what the segment can reach, so its end and peak are capped
        // again.
        LookAheadForward(&s.vstart, &s.vend, &s.vmax, s.acc, s.len);
    }
    if ((CP().MODEREG & (kPathLookAhead | kPathScaleCornerDist)) ==
            (kPathLookAhead | kPathScaleCornerDist) &&
        d < 1) {
        RtLock lock;
        for (int i = 0; i < n; ++i) {
            const Elem p = LastSeg(Axis(AxisIndexOf(axes[i])));
            if (p) p.cornerdist(p.cornerdist() * d);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Backward passes

namespace {

struct Chain {
    int n = 0;
    std::array<int, kAxisRecords> axis{};
    std::array<Elem, kAxisRecords> cur{}, prev{};
};

// Every axis fit: no element being built, a current element and a previous one.
bool Fit(const Chain& ch) {
    for (int i = 0; i < ch.n; ++i) {
        const GdC& g = Axis(ch.axis[i]);
        if (g.spwr != g.elcursor || !ch.cur[i] || !ch.prev[i]) return false;
    }
    return ch.n > 0;
}

// An axis without an older element gets an empty prev, which makes Fit fail and ends the walk.
void StepBack(Chain& ch) {
    for (int i = 0; i < ch.n; ++i) {
        ch.cur[i] = ch.prev[i];
        ch.prev[i] = ch.cur[i] ? ch.cur[i].prev() : Elem{};
    }
}

using wire::PathHeader;

// The headers of a junction: the newer element c and the one before it, p, read once and
// written back once.
struct Pair {
    std::uint8_t* cb;
    std::uint8_t* pb;
    PathHeader c, p;
    void load(const Elem& ce, const Elem& pe) {
        cb = WindowBytes(ce.at, sizeof(PathHeader));
        pb = WindowBytes(pe.at, sizeof(PathHeader));
        std::memcpy(&c, cb, sizeof c);
        std::memcpy(&p, pb, sizeof p);
    }
    // Changes to c and p stay in the copies until this runs, so it must follow every correction of
    // the junction.
    void store() const {
        std::memcpy(cb, &c, sizeof c);
        std::memcpy(pb, &p, sizeof p);
    }
};

// Sets or clears the flag from the current vstart, so it has to run again whenever vstart changes.
void MarkShort(PathHeader& c) {
    if (!(CP().MODEREG & kPathMarkShort)) return;
    const bool s =
        c.vstart < c.vmax && c.vend < c.vmax && c.len < LengthFactor(CP().PU) * CP().SHORTPROFILE;
    c.flags = s ? (c.flags | kSegFlagShort) : (c.flags & ~kSegFlagShort);
}

// The corner rule of one axis: the path velocity at which the axis velocity passes the corner
// without stepping back and forth (e, adjusted).
void CornerRule(const GdC& g, const PathHeader& c, const PathHeader& p, double& e, bool& adjusted) {
    // G mirrors the axis so that c moves in the positive direction. With c.dir 0 both H and P are
    // 0, neither case applies, and the division by c.dir is not reached.
    const double G = c.dir < 0 ? -1.0 : 1.0;
    const double H = c.vstart * c.dir * G;
    // Once an earlier axis has chosen e, this axis changes it only if that choice still leaves its
    // own velocity stepping back.
    const double I = adjusted ? e * c.dir * G : H;
    const double O = p.vend * p.dir * G;
    const double P = c.vend * c.dir * G;
    const bool opposite = O * P < 0;
    const bool rising = opposite ? std::fabs(O) <= std::fabs(P) : H < P;
    const bool falling = opposite ? std::fabs(O) > std::fabs(P) : P < H;
    if (!((rising && H < O && I < O) || (falling && O < H && O < I))) return;
    const bool towards = rising ? O < P : P < O;
    double J;
    if (towards)
        J = (g.cornerdist > 0 && P != 0) ? P : O;
    else
        J = P != 0 ? P : I;
    // Back to path velocity. With a junction at 20, p.dir 1, c.dir 0.5 and c.vend 60, the axis
    // would go 20, 10, 30; without a corner distance J is 20 and e is 40.
    e = J / c.dir * G;
    adjusted = true;
}

struct Junction {
    bool converged = false;
    bool adjusted = false;
    double e = 0.0;
    double jmin = 1e99;
};

bool Circular(const PathHeader& h) {
    return (h.flags & kModeCircular) != 0;
}

// One axis of one junction: the start velocity of c and the end velocity of p.
void AxisJunction(const GdC& g, Pair& j2, std::uint32_t cat, double m, int k, bool boosted,
                  Junction& j) {
    PathHeader& c = j2.c;
    PathHeader& p = j2.p;
    p.next = wire::Ref32<std::uint8_t>(cat);
    double v = m;
    if (c.vmax < p.vjmax) {
        p.vjmax = c.vmax;
        if (p.vjmax < p.vend) p.vend = p.vjmax;
    }
    if (p.vjmax < m) v = p.vjmax;
    // This must be read before c.vstart is overwritten: if an earlier pass already left the
    // junction at its limit, older ones gain nothing. The newest junction is exempt. A boosted
    // pass first spends additionalDeep, one per axis, to go further back.
    if (k >= 2 && (std::fabs(p.vjmax - c.vstart) < 1e-20 || (c.flags & kSegFlagAtLimit))) {
        if (boosted && g_lookahead.additionalDeep > 0)
            g_lookahead.additionalDeep -= 1;
        else
            j.converged = true;
    }
    c.vstart = v;
    p.vend = v;
    if (CP().NFRAX & static_cast<std::int32_t>(g.syncbit)) return;
    // Exact comparison works because v was copied from p.vjmax when that was the limit.
    if (c.vstart == p.vjmax) c.flags |= kSegFlagAtLimit;
    // The path velocity step that moves this axis by its allowed jump; the smallest over the axes
    // counts.
    if (std::fabs(c.dir) > 1e-20)
        j.jmin = std::min(j.jmin, std::fabs(g.vjump.val * VelFactor() / c.dir));
    if (!(CP().MODEREG & kPathNoCornerRule) && !Circular(c) && !Circular(p))
        CornerRule(g, c, p, j.e, j.adjusted);
    MarkShort(c);
}

// The highest start velocity from which c can still brake to its vend: vend 0, acc 50 and len 4
// give 20.
double StartLimit(const Elem& c) {
    return std::sqrt(c.vend() * c.vend() + std::fabs(2 * c.acc() * c.len()));
}
double StartLimit(const PathHeader& c) {
    return std::sqrt(c.vend * c.vend + std::fabs(2 * c.acc * c.len));
}

// Whether the oldest element reached can still run into its raised end velocity: a chain that
// simply reaches its start is no overrun.
bool StartFeasible(const Chain& ch) {
    for (int i = 0; i < ch.n; ++i) {
        const Elem& p = ch.prev[i];
        if (!p) continue;
        const double reach = std::sqrt(p.vstart() * p.vstart() + 2 * std::fabs(p.acc()) * p.len());
        if (p.vend() > reach * (1 + 1e-12) + 1e-20) return false;
    }
    return true;
}

void BackwardPass(int n, const std::int32_t* axes, const ElementTable& elems, bool boosted) {
    if (n == 0) return;
    if (!(CP().MODEREG & kPathLookAhead)) {
        CP().lahdepth = 0;
        if (boosted) g_lookahead.LoopEnd_Last = g_lookahead.LahDeep_Last = 0;
        return;
    }
    Chain ch;
    for (int i = 0; i < n && i < kAxisRecords; ++i) {
        const int a = AxisIndexOf(axes[i]);
        // The first axis without an element ends the list; axes after it take no part.
        if (a >= kAxisRecords || elems[static_cast<std::size_t>(a)] == 0) break;
        ch.axis[ch.n] = a;
        ch.cur[ch.n] = Elem{elems[static_cast<std::size_t>(a)]};
        ch.prev[ch.n] = ch.cur[ch.n] ? ch.cur[ch.n].prev() : Elem{};
        ch.n += 1;
    }
    board::Mutex* mutex = Svc().rt_mutex;
    if (mutex) mutex->lock();
    if (boosted) g_lookahead.lasbwBOOSTcnt += 1;
    std::uint32_t bits = 0;
    int k = 0;
    std::array<Pair, kAxisRecords> pairs;  // loaded per junction
    bool converged = false;
    while (Fit(ch)) {
        k += 1;
        Junction j;
        double m0 = 0;
        for (int i = 0; i < ch.n; ++i) {
            Pair& pr = pairs[static_cast<std::size_t>(i)];
            pr.load(ch.cur[i], ch.prev[i]);
            if (i == 0) m0 = StartLimit(pr.c);
            const GdC& g = Axis(ch.axis[i]);
            if (!(g.axst & wire::kAxstPe)) bits |= g.syncbit;
            AxisJunction(g, pr, ch.cur[i].at, boosted ? m0 : StartLimit(pr.c), k, boosted, j);
        }
        if (j.adjusted) {
            const double z = pairs[0].p.vend;
            // The corner rule may move the start of c away from the end of p only by jmin: with e
            // 40, z 20 and jmin 10 it becomes 30. All axes get the same value.
            const double w = std::clamp(j.e, z - j.jmin, z + j.jmin);
            for (int i = 0; i < ch.n; ++i) {
                pairs[static_cast<std::size_t>(i)].c.vstart = w;
                MarkShort(pairs[static_cast<std::size_t>(i)].c);
            }
        }
        for (int i = 0; i < ch.n; ++i) pairs[static_cast<std::size_t>(i)].store();
        if (j.converged) {
            converged = true;
            break;
        }
        // If the last full boosted pass converged well short of the queue length, up to seven of
        // eight passes stop after the newest junction, which is already stored. Each adds 2 * n to
        // additionalDeep, so a later pass goes about two junctions deeper for it.
        if (boosted && k == 1 && g_lookahead.lasbwBOOSTcnt % 8 != 0 &&
            std::fabs(Elem{elems[static_cast<std::size_t>(ch.axis[0])]}.vjmax()) > 1e-20 &&
            g_lookahead.LoopEnd_Last && g_lookahead.LahDeep_Last + 20 < Axis(ch.axis[0]).npathseg) {
            g_lookahead.additionalDeep += 2 * n;
            if (mutex) mutex->unlock();
            CP().lahdepth = g_lookahead.LahDeep_Last;
            return;
        }
        if (mutex) {
            // Lets a waiting thread in between two junctions. The pair is stored by now, and Fit
            // is checked again before the next one.
            mutex->unlock();
            mutex->lock();
        }
        const Chain before = ch;
        StepBack(ch);
        if (!Fit(ch)) {
            ch = before;  // where the pass ended: the oldest element reached
            break;
        }
    }
    // Tested under the lock because it reads queued elements; a converged pass has no raised
    // velocity left to carry back.
    const bool overrun = !converged && !StartFeasible(ch);
    if (mutex) mutex->unlock();
    if (overrun) SetBits(SG().lahoverrun, bits);
    if (boosted) {
        g_lookahead.LoopEnd_Last = converged ? 1 : 0;
        g_lookahead.LahDeep_Last = k;
    }
    CP().lahdepth = k;
}

}  // namespace

void LookAheadSeqBackward(int n, const std::int32_t* axes, const ElementTable& elems) {
    BackwardPass(n, axes, elems, false);
}

void LookAheadSeqBackwardBoost(int n, const std::int32_t* axes, const ElementTable& elems) {
    BackwardPass(n, axes, elems, true);
}

namespace {

// One junction of the start pass for one axis; true when the pass stops after it.
bool StartJunction(const Elem& c, const Elem& p, double& v) {
    // Works directly on the queued elements. v returns the junction velocity, which the caller
    // writes to p.vend.
    p.next(c.at);
    v = StartLimit(c);
    bool stop = false;
    if (c.len() == 0) {
        RaiseError(wire::kErrorregZeroDistance);
        board::printk(KERN_ERR "Zero Profile in LookAheadSeqSSF detected!\n");
        RaiseError(wire::kErrorregCommand);
        stop = true;
    } else if (c.vmax() < p.vjmax()) {
        p.vjmax(c.vmax());
        if (p.vjmax() < p.vend()) p.vend(p.vjmax());
    }
    if (p.vjmax() <= v) {
        v = p.vjmax();
        // p already ends at its limit, so older elements keep their values. A p of zero length
        // does not stop here; it becomes c in the next junction and is reported there.
        if (p.len() != 0 && p.vjmax() <= p.vend()) stop = true;
    }
    c.vstart(v);
    return stop;
}

}  // namespace

// Makes the queued path end at standstill: the newest element of each axis gets end velocity 0,
// and the junctions before it are recomputed until one is not affected.
int LookAheadSeqSSF(int n, const std::int32_t* axes) {
    ZrmosProgAddInform[0] = 0;
    if (n <= 0 || !(CP().MODEREG & kPathLookAhead)) return 0;
    Chain ch;
    for (int i = 0; i < n && i < kAxisRecords; ++i) {
        const int a = AxisIndexOf(axes[i]);
        if (a >= kAxisRecords) return 0;
        ch.axis[ch.n] = a;
        ch.cur[ch.n] = LastSeg(Axis(a));
        ch.n += 1;
    }
    board::Mutex* mutex = Svc().rt_mutex;
    if (mutex) mutex->lock();
    for (int i = 0; i < ch.n; ++i) {
        if (!ch.cur[i]) continue;
        ch.cur[i].vend(0.0);
        ch.cur[i].vjmax(0.0);
        ch.prev[i] = ch.cur[i].prev();
    }
    auto all = [&] {
        for (int i = 0; i < ch.n; ++i)
            if (!ch.cur[i] || !ch.prev[i]) return false;
        return true;
    };
    while (all()) {
        bool stop = false;
        std::array<double, kAxisRecords> v{};
        for (int i = 0; i < ch.n; ++i) {
            ZrmosProgAddInform[1] = ch.axis[i];
            ZrmosProgAddInform[2] = static_cast<std::int32_t>(ch.cur[i].at);
            ZrmosProgAddInform[3] = static_cast<std::int32_t>(ch.prev[i].at);
            // The call stands before the "or", so the remaining axes are still processed once one
            // has asked to stop.
            stop = StartJunction(ch.cur[i], ch.prev[i], v[i]) || stop;
        }
        // Written only now because the stop test compares with the vend that p had before.
        for (int i = 0; i < ch.n; ++i) ch.prev[i].vend(v[i]);
        ZrmosProgAddInform[1] = ZrmosProgAddInform[2] = ZrmosProgAddInform[3] = 0;
        if (stop) break;
        if (mutex) {
            mutex->unlock();
            mutex->lock();
        }
        StepBack(ch);
        ZrmosProgAddInform[0] += 1;
    }
    if (mutex) mutex->unlock();
    return 0;
}

}  // namespace zmu::motion
