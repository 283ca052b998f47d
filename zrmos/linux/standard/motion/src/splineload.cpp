// Loading spline points into the pool (`MFldsspline`) and spooling the solved spline
// (`MFexesspline`): one 2003 element per axis and chunk, followed by its coefficient records.
//
// A point is computed completely before the pool changes, so that a refused point leaves the
// pool as it was; a chunk is spooled only when every listed axis has room for its element and
// all its records, so that a refused chunk leaves every spooler as it was.
//
// Every piece keeps the run that loaded it and is spooled as that run's, whoever executes it. The
// pool has one owner at a time: a point that another live run loads while the pool holds a live
// run's points is refused; spooled points are held until their spline elements have run. A run's
// end or error gives up its own points only (runend.h), and the pool runs along the way of a start,
// an end of a sequence or a path move only when their list holds every axis of the pool.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>

#include "path_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace {

constexpr std::int32_t kMaxChunkPieces =
    (wire::kSpoolerTail - wire::kSplineElementBytes) / wire::kSplineRecordBytes;

// Load state beside the pool.
struct LoadState {
    bool executedblock = false;  // the first block has been spooled
    int n = 0;                   // the axes of the points, in the order of their values
    std::array<std::int32_t, wire::kSplineAxes> words{};
};
LoadState g_load;

// The points spooled last: the run that loaded them and, per axis of their list, where the last
// of their spline elements was written. Until those elements have run, the pool still holds that
// run's points, although it no longer counts them.
struct Spooled {
    std::int32_t task = -1;  // -1: none (or the host's)
    std::uint32_t run = 0;
    int n = 0;
    std::array<std::int32_t, wire::kSplineAxes> axes{};
    std::array<std::uint32_t, wire::kSplineAxes> at{};
};
Spooled g_spooled;

// The run that loaded the piece from set j to set j + 1.
std::uint32_t& RunOfSet(std::int32_t j) {
    SplinePool& pool = Spl();
    return pool.runs[static_cast<std::size_t>(&GetSetNdx(j, 0) - pool.sets.data())];
}

std::uint32_t MaskOf(int n, const std::int32_t* words) {
    std::uint32_t m = 0;
    for (int i = 0; i < n; ++i) m |= 1u << (AxisIndexOf(words[i]) & 31);
    return m;
}

bool Extra(int n, const GdC& g) {
    return n >= 2 && (CP().NFRAX & static_cast<std::int32_t>(g.syncbit)) != 0;
}

// Path length of per-axis components `d`: own axes squared, the two shared components of the
// path-length coupling (`pathcomp` ±1, ±2) summed with their sign; the extra axes apart.
struct PathSum {
    double own = 0, c1 = 0, c2 = 0, extra = 0;
    double len2() const { return own + c1 * c1 + c2 * c2; }
};
PathSum SumOf(int n, const std::int32_t* words, const double* d) {
    PathSum s;
    for (int i = 0; i < n; ++i) {
        const GdC& g = Axis(AxisIndexOf(words[i]));
        if (Extra(n, g)) {
            s.extra += d[i] * d[i];
            continue;
        }
        const double sign = g.pathcomp < 0 ? -1.0 : 1.0;
        switch (g.pathcomp * static_cast<std::int32_t>(sign)) {
            case 1:
                s.c1 += sign * d[i];
                break;
            case 2:
                s.c2 += sign * d[i];
                break;
            default:
                s.own += d[i] * d[i];
                break;
        }
    }
    return s;
}

// The block size of a new pool from `splineblocksize`, which is rewritten to what is used.
std::int32_t TakeBlockSize() {
    std::int32_t& b = CP().splineblocksize;
    if (b < 0) b = 0;
    if (3 * static_cast<std::int64_t>(b) >= 1001) b = 333;
    return b;
}

// The first point of a pool: the start tables of the listed axes (path units) become set 0.
struct StartPoint {
    std::array<double, wire::kSplineAxes> y{}, slope{};
    double v = 0;
};
StartPoint StartOf(int n, const std::int32_t* words) {
    GetDplVdnl(150, n, words);
    StartPoint s;
    for (int i = 0; i < n; ++i) {
        const int a = AxisIndexOf(words[i]);
        GdC& g = Axis(a);
        g.effcirc = EffectiveCircumference(g);
        const auto ai = static_cast<std::size_t>(a);
        const double f = (!RotaryInterpolation() && !Translatoric(g)) ? g.effcirc : 1.0;
        s.y[static_cast<std::size_t>(i)] = DPL[ai] * f;
        s.slope[static_cast<std::size_t>(i)] = VDNL[ai] * f;
    }
    s.v = std::sqrt(SumOf(n, words, s.slope.data()).len2());
    return s;
}

// The target of list position i in path units; `prev` is the axis's position at the point
// before (path units), `still` marks an axis that keeps its position.
double TargetOf(std::int32_t word, double value, double prev, bool still, bool absolute) {
    const int a = AxisIndexOf(word);
    GdC& g = Axis(a);
    if (still) return absolute ? prev : 0.0;
    double pos = value;
    if (g.posscale) pos *= g.posscalef;
    const bool rotary = !Translatoric(g) && !SysData(a).norangelimit;
    if (rotary && absolute && (CP().MODEREG & kPathShortestWay)) {
        const double f = (CP().MODEREG & kPathRotaryOwnUnit)
                             ? LengthFactor(SysData(a).gf.uden)
                             : LengthFactor(CP().pathunit) / g.effcirc;
        if (f != 0 && g.effcirc != 0) pos = NearestTurn(f * pos, prev / g.effcirc) / f;
    }
    return pos * PathFactor(g, a);
}

// A point as computed before the pool takes it.
struct NewPoint {
    std::array<double, wire::kSplineAxes> y{};
    double len = 0;
    double acc = 0, vseg = 0, vend = 0;
};

// The line of a refused profile: the task's program line, or the host's PcapIndex (task −1);
// ERRORREG 0x200.
void ProfileInfo(std::int32_t task, std::int32_t lineorpcap) {
    if (task >= 0)
        board::printk(KERN_ERR "Profile Info: QPL Task %i Line %i\n", task, lineorpcap);
    else
        board::printk(KERN_ERR "Profile Info: PcapIndex = %i\n", lineorpcap);
    RaiseError(wire::kErrorregCommand);
}

void ReportZeroDistance(const Mode& m) {
    RaiseError(wire::kErrorregZeroDistance);
    board::printk(
        KERN_ERR
        "Error in Profile Data (7 / %X): Moving distance is zero!\nProfile has been refused\n",
        CP().ERRORREG);
    ProfileInfo(m.task, m.task >= 0 ? m.line : m.pcapindex);
}

// The first set after the block start of the backward pass.
std::int32_t BlockStart() {
    const SplinePool& p = Spl();
    return (p.blocksize > 0 && g_load.executedblock) ? p.blocksize : 0;
}

// Spools the sets of a full block and slides the window: sets b..3b become 0..2b.
void SpoolBlock(int n, const std::int32_t* words);

// The pool takes the computed point p (sets p − 1 and p).
void TakePoint(const NewPoint& np, int n, const Mode& m) {
    SplinePool& pool = Spl();
    const std::int32_t p = pool.count;
    wire::SplineSet& prev = GetSetNdx(p - 1, 0);
    wire::SplineSet& cur = GetSetNdx(p, 0);
    cur = wire::SplineSet{};
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        cur.ax[k].y = np.y[k];
        prev.ax[k].delta = np.y[k] - prev.ax[k].y;
    }
    prev.h = np.len;
    prev.nssf = 0;
    prev.mode = m.flags;
    prev.task = m.task;
    RunOfSet(p - 1) = RunQueuingFor(m.task);
    prev.line = m.task == -1 ? m.pcapindex : m.line;
    prev.reserved = 0;
    prev.vred = velReduction_AxBit;
    prev.ared = accReduction_AxBit;
    prev.vseg = np.vseg;
    prev.a = np.acc;
    prev.vlim = (CP().MODEREG & kPathLookAhead) ? 0.0 : np.vend;
    cur.s = prev.s + np.len;
    cur.v = np.vend;
    cur.vlim = 0.0;
    pool.totallength += np.len;
}

// Velocity limits of the new point p; the block-start check.
void LimitVelocities(std::int32_t p) {
    SplineForwardLimit(p);
    const std::int32_t start = BlockStart();
    const std::int32_t stop = SplineBackwardLimit(p, start);
    if (stop == start && start >= 1 && GetSetNdx(start, 0).vlim < GetSetNdx(start - 1, 0).vseg) {
        board::printk(KERN_ERR "Acceleration or SplineBlockSize is too less (1)\n");
        RaiseError(wire::kErrorregCommand);
    }
}

// Steps 1 to 3 of a load: the list and, for the first point, the pool's start. False when the
// point is refused or ignored.
bool TakeList(int n, std::int32_t* words, double* values) {
    for (int i = 0; i < n; ++i) {
        if (!(words[i] & kAxisWordStill)) continue;
        values[i] = 0.0;
    }
    for (int i = 0; i < n; ++i)
        if (!CheckListEntry(i, words, false)) return false;
    SplinePool& pool = Spl();
    if (pool.count == 0) return true;
    const std::uint32_t mask = MaskOf(n, words);
    if (mask == pool.axismask) return true;
    SetBits(Axis(AxisIndexOf(words[0])).axst, wire::kAxstDhef);
    RaiseError(kErrAxisList);
    board::printk(KERN_ERR "Error in Spooler Axis definition: axis expected: %X  found: %X\n",
                  pool.axismask, mask);
    return false;
}

// The pool's first point: set 0 from the start tables.
void StartPool(int n, const std::int32_t* words, const StartPoint& st) {
    SplinePool& pool = Spl();
    pool.startflag = 1;
    pool.axismask = MaskOf(n, words);
    pool.blocksize = TakeBlockSize();
    pool.totallength = 0.0;
    pool.startslope.fill(0.0);
    pool.endslope.fill(0.0);
    g_load.executedblock = false;
    g_load.n = n;
    std::copy(words, words + n, g_load.words.begin());
    wire::SplineSet& s0 = GetSetNdx(0, 0);
    s0 = wire::SplineSet{};
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s0.ax[k].y = st.y[k];
        pool.startslope[k] = st.slope[k];
    }
    s0.v = st.v;
    pool.count = 1;
}

}  // namespace

const double* SplSml() {
    return Spl().header.data();
}

bool SplineRecordSsf(std::int32_t axis, std::int32_t code, double value) {
    if (Spl().count < 2) return false;
    wire::SplineSet& s = GetSetNdx(Spl().count, -2);
    if (s.nssf < 0 || s.nssf >= wire::kSplineSetSsf) return false;
    s.ssf[static_cast<std::size_t>(s.nssf)] = {axis, code, value};
    s.nssf += 1;
    return true;
}

bool NewestSplinePointOfRun(std::int32_t task) {
    if (Spl().count < 2) return false;
    const std::int32_t j = Spl().count - 2;
    return GetSetNdx(j, 0).task == task && RunOfSet(j) == RunQueuingFor(task);
}

namespace {

// A load command's axis words (bit 31 removed), values and keep-position marks.
struct LoadInput {
    int n = 0;
    std::array<std::int32_t, wire::kSplineAxes> words{};
    std::array<double, wire::kSplineAxes> vals{};
    std::array<bool, wire::kSplineAxes> still{};
};

// The targets of point p in path units, their distances `d` from point p − 1 and the segment
// length; false (reported unless tolerated) when the point does not move.
bool ComputePoint(const LoadInput& in, const StartPoint& st, bool first, std::int32_t p,
                  const Mode& m, NewPoint& np, std::array<double, wire::kSplineAxes>& d) {
    const bool absolute = (m.flags & kModeAbsolute) != 0;
    for (int i = 0; i < in.n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double prev = first ? st.y[k] : GetSetNdx(p - 1, 0).ax[k].y;
        const double t = TargetOf(in.words[k], in.vals[k], prev, in.still[k], absolute);
        np.y[k] = absolute ? t : prev + t;
        d[k] = np.y[k] - prev;
    }
    const PathSum sum = SumOf(in.n, in.words.data(), d.data());
    double len2 = sum.len2();
    if (len2 < 1e-40) len2 += sum.extra;
    np.len = std::sqrt(len2);
    if (np.len >= 1e-20) return true;
    if (!(CP().MODEREG & kPathTolerant)) ReportZeroDistance(m);
    return false;
}

// The per-axis limits of a spooled point lower its acceleration and velocities, and the velocity
// of the point before.
void AxisLimitsOf(const LoadInput& in, std::int32_t p,
                  const std::array<double, wire::kSplineAxes>& d, Mode& m, NewPoint& np) {
    Segment s;
    s.acc = np.acc;
    s.vmax = np.vseg;
    s.vend = np.vend;
    s.len = np.len;
    Mode rel = m;
    rel.flags &= ~kModeAbsolute;
    SetVbMax(rel, in.n, in.words.data(), RefOf(s), d.data(), 1.0, 1.0);
    m.flags |= rel.flags & (kModeVelReduced | kModeAccReduced);
    np.acc = s.acc;
    np.vseg = s.vmax;
    np.vend = std::min(s.vend, s.vmax);
    wire::SplineSet& before = GetSetNdx(p - 1, 0);
    before.v = std::min(before.v, np.vseg);
}

// The spline element of the points spooled last on list position i is still queued, or in work.
bool SpooledElementLeft(const Spooled& s, std::size_t i) {
    const GdC& g = Axis(s.axes[i]);
    const ProfileAxis& p = PAxis(g);
    const bool inwork = g.profstate != kProfIdle && g.spmop == wire::kOpSpline &&
                        p.elemtask == s.task && p.elemrun == s.run;
    return inwork || (QueuedAt(g, s.at[i]) && LoadAt<std::int32_t>(s.at[i]) == wire::kOpSpline);
}

// The live run whose spooled points have not run out on some axis of their list (task, or -1).
std::int32_t SpooledPointsOwner() {
    Spooled& s = g_spooled;
    if (s.task < 0 || RunHasEnded(s.task, s.run)) return -1;
    for (int i = 0; i < s.n; ++i)
        if (SpooledElementLeft(s, static_cast<std::size_t>(i))) return s.task;
    s.task = -1;
    return -1;
}

// The live run of another task or of an earlier start (task, run) that owns a piece of the pool,
// when `task`'s run loads now; false when there is none.
bool OtherLiveOwner(std::int32_t task, std::int32_t& owner) {
    const SplinePool& pool = Spl();
    const std::uint32_t run = RunQueuingFor(task);
    for (std::int32_t j = 0; j + 1 < pool.count; ++j) {
        const std::int32_t t = GetSetNdx(j, 0).task;
        const std::uint32_t r = RunOfSet(j);
        if (t < 0 || RunHasEnded(t, r) || (t == task && r == run)) continue;
        owner = t;
        return true;
    }
    return false;
}

// As OtherLiveOwner, with the points spooled last that have not run out.
bool OtherLiveHolder(std::int32_t task, std::int32_t& owner) {
    const std::int32_t spooled = SpooledPointsOwner();
    if (spooled >= 0 && (spooled != task || g_spooled.run != RunQueuingFor(task))) {
        owner = spooled;
        return true;
    }
    return OtherLiveOwner(task, owner);
}

}  // namespace

// A task's point: the points of ended runs are given up first; the point is refused (dhef,
// ERRORREG 0x1, the log) while the pool holds another live run's points, those spooled and not
// yet run out included. The host's points are always taken.
bool PoolTakesPointOf(const Mode& m, std::int32_t word) {
    if (m.task < 0) return true;
    char why[56];
    std::snprintf(why, sizeof why, "before task %i's run loads a spline point",
                  static_cast<int>(m.task));
    GiveUpEndedSplinePoints(~0u, why);
    std::int32_t owner = -1;
    if (!OtherLiveHolder(m.task, owner)) return true;
    SetBits(Axis(AxisIndexOf(word)).axst, wire::kAxstDhef);
    RaiseError(kErrAxisList);
    board::printk(KERN_ERR
                  "Task %i, Line %i: spline point refused: the pool holds task %i's points\n",
                  m.task, m.line, owner);
    return false;
}

std::int32_t MFldsspline(int n, const std::int32_t* axes, const double header[3],
                         const double* values, Mode& m) {
    SplinePool& pool = Spl();
    if (pool.count >= wire::kSplineMaxPoints) {
        RaiseError(wire::kErrorregSpline);
        return 0;
    }
    if (n < 1 || n > wire::kSplineAxes) return 0;
    std::copy(header, header + 3, pool.header.begin());
    LoadInput in;
    in.n = n;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        in.words[k] = axes[i];
        in.vals[k] = values[i];
        in.still[k] = (axes[i] & kAxisWordStill) != 0;
    }
    if (!PoolTakesPointOf(m, in.words[0])) return 0;
    if (!TakeList(n, in.words.data(), in.vals.data())) return 0;
    for (int i = 0; i < n; ++i) in.words[static_cast<std::size_t>(i)] &= ~kAxisWordStill;
    const bool first = pool.count == 0;
    const StartPoint st = first ? StartOf(n, in.words.data()) : StartPoint{};
    const std::int32_t p = first ? 1 : pool.count;
    NewPoint np;
    std::array<double, wire::kSplineAxes> d{};
    if (!ComputePoint(in, st, first, p, m, np, d)) return 0;
    np.acc = header[0] * AccFactor();
    np.vseg = header[1] * VelFactor();
    np.vend = header[2] * VelFactor();
    velReduction_AxBit = accReduction_AxBit = 0;
    if (first) StartPool(n, in.words.data(), st);
    if ((CP().MODEREG & kPathAxisLimits) && (m.flags & kModeChained)) AxisLimitsOf(in, p, d, m, np);
    TakePoint(np, n, m);
    LimitVelocities(p);
    pool.count = p + 1;
    if (pool.count >= wire::kSplineMaxPoints) {
        board::printk(KERN_ERR "Spline Size exceeded\n");
        RaiseError(wire::kErrorregSpline);
    }
    const std::int32_t b = pool.blocksize;
    if (b > 0 && pool.count == 3 * b + 1) SpoolBlock(n, in.words.data());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Execution

namespace {

// The spooler functions recorded with the sets of a chunk, queued behind it.
void SpoolRecordedFunctions(std::int32_t first, std::int32_t last) {
    for (std::int32_t j = first; j < last; ++j) {
        const wire::SplineSet& s = GetSetNdx(j, 0);
        const std::int32_t k = std::clamp(s.nssf, 0, wire::kSplineSetSsf);
        for (std::int32_t e = 0; e < k; ++e) {
            const wire::SplineSetSsf& f = s.ssf[static_cast<std::size_t>(e)];
            MFssf(1, &f.axis, f.code, f.value, s.line, s.task);
        }
    }
}

struct Header {
    double acc = 0, vel = 0, vend = 0;  // path units per sample (squared)
};

// The velocities of the chunk per unit of its parameter; false when it is refused.
bool ChunkProfile(SplineChunk& c, const Header& h, double vstart, double vend, int task) {
    const double D = GetSetNdx(c.last, 0).s - GetSetNdx(c.first, 0).s;
    c.length = D;
    c.param0 = GetSetNdx(c.first, 0).s;
    if (c.last <= c.first) {
        RaiseError(wire::kErrorregSpline);
        board::printk(KERN_ERR "Massive Error in Spline Spool: no Sets (%i .. %i)\n", c.first,
                      c.last);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    if (task > 3) {
        RaiseError(wire::kErrorregSpline);
        board::printk(KERN_ERR "not allowed Task # %i in Spline!\n", task);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    const double q = D > 0 ? 1.0 / D : 0.0;
    c.acc = h.acc * q;
    c.vmax = h.vel * q;
    c.vstart = vstart * q;
    c.vend = vend * q;
    if (c.vmax < 1e-20) RaiseError(kErrNoVelocity);
    if (c.acc < 1e-20) RaiseError(kErrNoAcceleration);
    if (D <= 0) RaiseError(wire::kErrorregZeroDistance);
    const bool ok = D > 0 && ((CP().MODEREG & kPathTolerant) || (c.acc > 0 && c.vmax > 0));
    if (ok) return true;
    const wire::SplineSet& s = GetSetNdx(c.first, 0);
    board::printk(KERN_ERR
                  "Error in Profile Data (8 %X): vl or ac is zero!\nProfile has been refused\n",
                  CP().ERRORREG);
    ProfileInfo(s.task, s.line);
    return false;
}

// Every listed axis has room for the element and all its records.
bool ChunkFits(int n, const std::int32_t* words, std::int32_t pieces) {
    const std::int32_t bytes = wire::SplineElementBytes(pieces);
    for (int i = 0; i < n; ++i) {
        const int a = AxisIndexOf(words[i]);
        GdC& g = Axis(a);
        if (std::atomic_ref<std::int32_t>(g.lsm).load(std::memory_order_relaxed) >= bytes) continue;
        RaiseError(wire::kErrorregSpoolerOverrun);
        board::printk(KERN_ERR "Spooler Overrun at SplineHeader-Command (A%i)\n", a + 1);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    return true;
}

// Writes one chunk into the spoolers of the listed axes; false when it did not fit.
bool SpoolChunk(int n, const std::int32_t* words, const SplineChunk& c) {
    // The chunk and the functions recorded with it are the run's that loaded its first piece.
    const QueueAs owner(GetSetNdx(c.first, 0).task, RunOfSet(c.first));
    const std::int32_t pieces = c.last - c.first;
    if (!ChunkFits(n, words, pieces)) return false;
    g_spooled = {GetSetNdx(c.first, 0).task, RunOfSet(c.first), n, {}, {}};
    for (int i = 0; i < n; ++i) {
        const int a = AxisIndexOf(words[i]);
        g_spooled.axes[static_cast<std::size_t>(i)] = a;
        g_spooled.at[static_cast<std::size_t>(i)] = Axis(a).spwr.offset();
        if (SplineHeaderSpool(a, c, i) != SpoolStatus::Ok) return false;
        const wire::SplineSet& s0 = GetSetNdx(c.first, 0);
        velReduction_AxBit = s0.vred;
        accReduction_AxBit = s0.ared;
        double start = c.param0;
        for (std::int32_t k = c.first; k < c.last; ++k) {
            SplineKoeffSpool(a, SplineCoefficients(i, k, start, a));
            start += GetSetNdx(k, 0).h;
        }
        SplineSpoolDone(a);
    }
    SpoolRecordedFunctions(c.first, c.last);
    return true;
}

// The backward pass of a complete execution down to `first`, with its reports: the block's
// first velocity must still allow the pass, and the end velocity must be reachable.
void CompleteLimits(std::int32_t first, std::int32_t last, double vend) {
    wire::SplineSet& end = GetSetNdx(last - 1, 0);
    end.vlim = (CP().MODEREG & kPathLookAhead) ? 0.0 : vend;
    const std::int32_t stop = SplineBackwardLimit(last, first);
    const wire::SplineSet& s = GetSetNdx(first, 0);
    if (stop == first && s.v * s.v > s.vlim * s.vlim + 2 * s.a * s.h) {
        board::printk(
            KERN_ERR
            "Acceleration or SplineBlockSize is too less (2) Values L%i: %i -> %i / %e - %e\n",
            s.line, first, last, s.v, s.vlim);
        RaiseError(wire::kErrorregCommand);
    }
    double& v = GetSetNdx(last, 0).v;
    if (vend > v * (1 + 1e-12)) {
        board::printk(KERN_ERR "Acceleration or SplineBlockSize is too less (3)\n");
        RaiseError(wire::kErrorregCommand);
    }
    v = std::min(v, end.vlim);
}

// Solves the spline over every loaded point and spools sets first..last; false when a chunk was
// refused (the chunks before it stay spooled).
bool ExecuteSets(int n, const std::int32_t* words, const Header& h, std::int32_t first,
                 std::int32_t last, bool complete) {
    SplinePool& pool = Spl();
    if (complete) CompleteLimits(first, last, h.vend);
    const std::int32_t end = pool.count - 1;
    GetSetNdx(end, 0).h = 0.0;
    const wire::SplineSet& before = GetSetNdx(end - 1, 0);
    for (int i = 0; i < n && i < wire::kSplineAxes; ++i) {
        const auto k = static_cast<std::size_t>(i);
        pool.endslope[k] = before.h > 0 ? before.ax[k].delta / before.h : 0.0;
    }
    // The start tables are read again: the start path speed is that of the velocities at the end
    // of what the axes have spooled now (the header velocity in block mode).
    const StartPoint now = StartOf(n, words);
    // The start slopes per unit of path length, for this solution only (the pool keeps the start
    // velocities, so that a refused execution can be repeated).
    const auto velocities = pool.startslope;
    if (pool.blocksize == 0 || pool.startflag != 0) {
        const double speed = pool.blocksize > 0 ? h.vel : now.v;
        if (speed != 0)
            for (double& s : pool.startslope) s /= speed;
    }
    CalcNSpline(n, words);
    pool.startslope = velocities;
    const bool perpiece = (CP().MODEREG & kPathLookAhead) != 0;
    const std::int32_t step = perpiece ? 1 : kMaxChunkPieces;
    for (std::int32_t j = first; j < last; j += step) {
        SplineChunk c;
        c.first = j;
        c.last = std::min(last, j + step);
        c.unitkind = GetRdLdCmdSpez();
        const bool atend = c.last == last;
        const double vend = perpiece ? std::min(GetSetNdx(c.last, 0).v, GetSetNdx(c.first, 0).vlim)
                                     : GetSetNdx(c.last, 0).v;
        const double ve = (atend && complete) ? std::min(vend, GetSetNdx(last, 0).v) : vend;
        if (!ChunkProfile(c, h, GetSetNdx(c.first, 0).v, ve, GetSetNdx(c.first, 0).task))
            return false;
        if (!SpoolChunk(n, words, c)) return false;
    }
    return true;
}

void SpoolBlock(int n, const std::int32_t* words) {
    SplinePool& pool = Spl();
    const std::int32_t b = pool.blocksize;
    const double* hd = pool.header.data();
    const Header h{hd[0] * AccFactor(), hd[1] * VelFactor(), hd[2] * VelFactor()};
    if (pool.startflag != 0) {
        ExecuteSets(n, words, h, 0, 2 * b, false);
        pool.startflag = 0;
        g_load.executedblock = true;
    } else {
        ExecuteSets(n, words, h, b, 2 * b, false);
    }
    SplineBlockShift(b);
    pool.count = 2 * b + 1;
}

}  // namespace

void MFexesspline(int n, const std::int32_t* axes, const double* header, std::int32_t first,
                  std::int32_t last) {
    SplinePool& pool = Spl();
    if (pool.count == 0) return;
    if (n < 1) {
        RaiseError(wire::kErrorregSpline);
        board::printk(KERN_ERR "No Axis for Spline\n");
        RaiseError(wire::kErrorregCommand);
        return;
    }
    if (n > wire::kSplineAxes || pool.count < 2) return;
    // The values of the points are in the order of the loaded list: the list given here must
    // name the same axes, and the execution takes them in the loaded order.
    std::array<std::int32_t, wire::kSplineAxes> given{};
    for (int i = 0; i < n; ++i) given[static_cast<std::size_t>(i)] = AxisIndexOf(axes[i]);
    if (MaskOf(n, given.data()) != pool.axismask || n != g_load.n) {
        RaiseError(kErrAxisList);
        board::printk(KERN_ERR "Error in Spooler Axis definition: axis expected: %X  found: %X\n",
                      pool.axismask, MaskOf(n, given.data()));
        return;
    }
    const std::array<std::int32_t, wire::kSplineAxes> words = g_load.words;
    if (first == 0 && pool.startflag == 0) first = pool.blocksize;
    const bool complete = last == 0;
    if (complete) last = pool.count - 1;
    Header h;
    if (header != nullptr) {
        h = {header[0] * AccFactor(), header[1] * VelFactor(), header[2] * VelFactor()};
    } else {
        h = {pool.header[0] * AccFactor(), pool.header[1] * VelFactor(), 0.0};
    }
    if (first < 0 || last >= pool.count || first >= last) return;
    if (!ExecuteSets(n, words.data(), h, first, last, complete)) return;
    if (complete) {
        pool.count = 0;
        pool.startflag = 0;
        g_load.executedblock = false;
    } else {
        pool.count -= last - first;
    }
}

void MFexesSplineSml(int n, const std::int32_t* axes) {
    std::array<std::int32_t, wire::kSplineAxes> words{};
    const int k = std::min(n, wire::kSplineAxes);
    for (int i = 0; i < k; ++i) words[static_cast<std::size_t>(i)] = axes[i] & 0xFFFF;
    MFexesspline(k, words.data(), SplSml(), 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Giving the pool up

namespace {

// The loaded pieces (sets 0 .. count − 2) by the task that loaded them.
struct PieceCount {
    std::int32_t task = 0;
    std::int32_t pieces = 0;
};

// The pieces from `from` on are given up: per task, one line per axis of the pool.
void ReportPoolGivenUp(std::int32_t from, const char* why) {
    const SplinePool& pool = Spl();
    std::array<PieceCount, 8> by{};
    std::size_t tasks = 0;
    for (std::int32_t j = from; j + 1 < pool.count; ++j) {
        const std::int32_t task = GetSetNdx(j, 0).task;
        std::size_t i = 0;
        while (i < tasks && by[i].task != task) ++i;
        if (i == tasks) {
            if (tasks == by.size()) continue;
            by[tasks++] = {task, 0};
        }
        by[i].pieces += 1;
    }
    for (std::size_t i = 0; i < tasks; ++i) {
        for (int a = 0; a < 32; ++a) {
            if (!(pool.axismask & (1u << a))) continue;
            board::printk(KERN_INFO
                          "A%i: %i loaded spline points of task %i were never started; given up "
                          "%s\n",
                          a + 1, by[i].pieces, by[i].task, why);
        }
    }
}

// The pool is cut at its first piece that is `doomed` (task, run): the points from there on go
// (the host's points loaded behind them with them), those before stay. A pool left with its
// start point alone is empty.
template <class Doomed>
void GiveUpPool(Doomed doomed, const char* why) {
    RtLock lock;
    SplinePool& pool = Spl();
    std::int32_t from = 0;
    while (from + 1 < pool.count && !doomed(GetSetNdx(from, 0).task, RunOfSet(from))) ++from;
    if (from + 1 >= pool.count) return;
    ReportPoolGivenUp(from, why);
    for (std::int32_t j = from; j + 1 < pool.count; ++j) pool.totallength -= GetSetNdx(j, 0).h;
    if (from == 0 || (pool.blocksize > 0 && g_load.executedblock && from <= pool.blocksize)) {
        pool.count = 0;
        pool.startflag = 0;
        g_load.executedblock = false;
        return;
    }
    pool.count = from + 1;
}

// The starter's run (task −1: the host) runs a pool that holds another live run's points: named
// per axis of the pool, as a start of another live run's queued elements is.
void NameOtherLiveLoaders(std::int32_t starter) {
    if (starter < 0) return;
    std::int32_t owner = -1;
    if (!OtherLiveOwner(starter, owner)) return;
    for (int a = 0; a < 32; ++a)
        if (Spl().axismask & (1u << a))
            board::printk(KERN_INFO
                          "A%i: task %i's run started the loaded spline points of task %i's run\n",
                          a + 1, starter, owner);
}

}  // namespace

void GiveUpEndedSplinePoints(std::uint32_t mask, const char* why) {
    if ((Spl().axismask & mask) == 0) return;
    GiveUpPool([](std::int32_t task, std::uint32_t run) { return RunHasEnded(task, run); }, why);
}

void RunSplinePoolAlong(std::int32_t starter, int n, const std::int32_t* axes,
                        const double* header) {
    SplinePool& pool = Spl();
    if (pool.count < 2 || n < 1) return;
    std::array<std::int32_t, kAxisRecords> given{};
    const int k = std::min(n, kAxisRecords);
    for (int i = 0; i < k; ++i) given[static_cast<std::size_t>(i)] = AxisIndexOf(axes[i]);
    const std::uint32_t list = MaskOf(k, given.data());
    const std::uint32_t shared = list & pool.axismask;
    if (shared == 0) return;
    if (shared != pool.axismask) {
        SetBits(Axis(std::countr_zero(shared)).axst, wire::kAxstDhef);
        RaiseError(kErrAxisList);
        board::printk(KERN_ERR "Error in Spooler Axis definition: axis expected: %X  found: %X\n",
                      pool.axismask, list);
        return;
    }
    NameOtherLiveLoaders(starter);
    const std::array<std::int32_t, wire::kSplineAxes> words = g_load.words;
    MFexesspline(g_load.n, words.data(), header, 0, 0);
}

void GiveUpRunSplinePoints(std::int32_t task, std::uint32_t run, const char* why) {
    GiveUpPool([task, run](std::int32_t t, std::uint32_t r) { return t == task && r == run; }, why);
}

}  // namespace zmu::motion
