// The spline pool, the clamped cubic spline per axis, the velocity limits between the points,
// the spooler writers of spline segments and the piece search of the set-point side.
#include "zmu/motion/spline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "path_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

// Records are copied byte for byte into the spooler while the write position advances by
// kSplineRecordBytes; a different struct size would make neighbouring records overlap or leave
// gaps.
static_assert(sizeof(wire::SplineCoeffRecord) == wire::kSplineRecordBytes);

namespace {

SplinePool g_spl;

// What the writer of one axis's spline segment keeps between the header and its records.
struct SplineWriter {
    std::uint32_t header = 0;  // window offset of the 2003 element
    std::uint32_t prev = 0;    // last record written (0: none yet)
    std::int32_t left = 0;     // records still reserved
};
// SplineHeaderSpool fills an axis's entry, SplineKoeffSpool advances it and SplineSpoolDone clears
// it, so the calls must come in that order. An empty entry has left = 0, which makes a record
// without a header fail.
std::array<SplineWriter, kAxisRecords> g_writer;

// k is the position in the loaded axis list, not an axis number.
wire::SplineAxisValues& AxisAt(std::int32_t j, int k) {
    return GetSetNdx(j, 0).ax[static_cast<std::size_t>(k)];
}

// Rows of the clamped system of list position k over points 0..n−1.
void SplineRows(int k, std::int32_t n) {
    // The right sides carry the opposite sign of the usual textbook form; SplineSolve undoes this
    // with its minus signs, so change both or neither.
    const SplinePool& p = g_spl;
    const auto ks = static_cast<std::size_t>(k);
    const wire::SplineSet& s0 = GetSetNdx(0, 0);
    AxisAt(0, k).diag = 2 * s0.h;
    // The start slope applies only while set 0 is the real start of the curve. Once blocks have
    // been shifted, set 0 keeps the right side that was copied with it.
    if (p.blocksize == 0 || p.startflag != 0)
        AxisAt(0, k).rhs = 6 * (p.startslope[ks] - s0.ax[ks].delta / s0.h);
    for (std::int32_t j = 1; j + 1 < n; ++j) {
        const wire::SplineSet& prev = GetSetNdx(j - 1, 0);
        const wire::SplineSet& cur = GetSetNdx(j, 0);
        AxisAt(j, k).diag = 2 * (prev.h + cur.h);
        AxisAt(j, k).rhs = 6 * (prev.ax[ks].delta / prev.h - cur.ax[ks].delta / cur.h);
    }
    const wire::SplineSet& last = GetSetNdx(n - 2, 0);
    AxisAt(n - 1, k).diag = 2 * last.h;
    AxisAt(n - 1, k).rhs = 6 * last.ax[ks].delta / last.h - 6 * p.endslope[ks];
}

// Forward elimination with the off-diagonal h, then back substitution into M.
void SplineSolve(int k, std::int32_t n) {
    // The reduced values go into rdiag and rrhs, leaving diag and rhs as SplineRows wrote them.
    // Every h before the last point must be nonzero. Example with two points, h = 1, delta = 1 and
    // both end slopes 0: the rows are 2, -6 and 2, 6; factor 0.5 gives rdiag 1.5 and rrhs 9, hence
    // m = -6 at the end and 6 at the start.
    AxisAt(0, k).rdiag = AxisAt(0, k).diag;
    AxisAt(0, k).rrhs = AxisAt(0, k).rhs;
    for (std::int32_t j = 1; j < n; ++j) {
        const double h = GetSetNdx(j - 1, 0).h;
        wire::SplineAxisValues& v = AxisAt(j, k);
        const wire::SplineAxisValues& u = AxisAt(j - 1, k);
        v.factor = h / u.rdiag;
        v.rdiag = v.diag - v.factor * h;
        v.rrhs = v.rhs - v.factor * u.rrhs;
    }
    AxisAt(n - 1, k).m = -AxisAt(n - 1, k).rrhs / AxisAt(n - 1, k).rdiag;
    for (std::int32_t j = n - 2; j >= 0; --j) {
        wire::SplineAxisValues& v = AxisAt(j, k);
        v.m = -(v.rrhs + GetSetNdx(j, 0).h * AxisAt(j + 1, k).m) / v.rdiag;
    }
}

void Overrun(const char* what, int axis) {
    RaiseError(wire::kErrorregSpoolerOverrun);
    board::printk(KERN_ERR "Spooler Overrun at %s-Command (A%i)\n", what, axis + 1);
    RaiseError(wire::kErrorregCommand);
}

// Derivative of piece r at its end (x = h).
double EndSlope(const wire::SplineCoeffRecord& r, double h) {
    return (3 * r.a * h + 2 * r.b) * h + r.c;
}

std::int32_t FreeBytes(GdC& g) {
    return std::atomic_ref<std::int32_t>(g.lsm).load(std::memory_order_relaxed);
}

// An offset that WindowBytes cannot supply yields an empty record, whose null links end a walk
// along the list.
wire::SplineCoeffRecord RecordAt(std::uint32_t offset) {
    wire::SplineCoeffRecord r{};
    if (const std::uint8_t* b = WindowBytes(offset, sizeof r)) std::memcpy(&r, b, sizeof r);
    return r;
}

}  // namespace

SplinePool& Spl() {
    return g_spl;
}

wire::SplineSet& GetSetNdx(std::int32_t j, std::int32_t offset) {
    const std::int32_t k = j + offset;
    const std::int32_t b = g_spl.blocksize;
    // Both forms give the same index: with b = 4, k = 9 becomes 2 * 4 + 1 = 9. An index outside
    // the pool is clamped to the first or last set, so -1 addresses set 0.
    const std::int32_t at = b == 0 ? k : (k / b) * b + k % b;
    const std::int32_t clamped =
        at < 0 ? 0 : (at >= wire::kSplineSets ? wire::kSplineSets - 1 : at);
    return g_spl.sets[static_cast<std::size_t>(clamped)];
}

// The axis values of list position k are ax[k] of every set; the axis words themselves are not
// needed for the solution.
void CalcNSpline(int n, const std::int32_t* /*axes*/) {
    const std::int32_t points = g_spl.count;
    // SplineRows reads set n - 2, so a single point has no system to solve.
    if (points < 2) return;
    for (int k = 0; k < n && k < wire::kSplineAxes; ++k) {
        SplineRows(k, points);
        SplineSolve(k, points);
    }
}

wire::SplineCoeffRecord SplineCoefficients(int k, std::int32_t j, double start, int axis) {
    const wire::SplineSet& s = GetSetNdx(j, 0);
    const auto ks = static_cast<std::size_t>(k);
    const double h = s.h;
    const double m0 = s.ax[ks].m;
    const double m1 = GetSetNdx(j + 1, 0).ax[ks].m;
    const std::uint32_t bit = Axis(axis).syncbit;
    std::uint32_t flags = static_cast<std::uint32_t>(s.mode);
    // The mode belongs to the whole piece, but the reduction flags stay only in the records of
    // axes whose own bit was noted when the point was loaded.
    if (!(s.vred & bit)) flags &= ~wire::kSplineFlagVelReduced;
    if (!(s.ared & bit)) flags &= ~wire::kSplineFlagAccReduced;
    // Cubic a, b, c and position y over the distance from the piece's start. With h = 1, delta =
    // 1, m0 = 6 and m1 = -6 this gives a = -2, b = 3, c = 0, which rises by 1 and has slope 0 at
    // both ends.
    return {start,      (m1 - m0) / (6 * h),
            m0 / 2,     s.ax[ks].delta / h - h * (2 * m0 + m1) / 6,
            s.ax[ks].y, flags,
            s.task,     s.line,
            0,          {},
            {}};
}

void SplineForwardLimit(std::int32_t p) {
    wire::SplineSet& prev = GetSetNdx(p - 1, 0);
    wire::SplineSet& cur = GetSetNdx(p, 0);
    if (!(prev.v < cur.v)) return;
    // Speed reachable over the piece from v² = u² + 2as: prev.v = 3, a = 2 and h = 4 give 5, so a
    // cur.v of 8 drops to 5 and prev.vseg to at most 5.
    const double vreach = std::sqrt(prev.v * prev.v + 2 * prev.a * prev.h);
    if (vreach < cur.v) {
        cur.v = vreach;
        prev.vseg = std::min(prev.vseg, vreach);
    }
}

// Carries the braking limit backwards from the newest piece. The result equals blockstart only if
// the pass ran through without settling earlier; the callers use that to detect that braking would
// have to begin before the block.
std::int32_t SplineBackwardLimit(std::int32_t p, std::int32_t blockstart) {
    std::int32_t j = p - 1;
    for (; j > blockstart; --j) {
        wire::SplineSet& s = GetSetNdx(j, 0);
        // The piece may end at its full segment speed, so earlier pieces need no further braking.
        if (s.vlim >= s.vseg) break;
        wire::SplineSet& before = GetSetNdx(j - 1, 0);
        const double sq = s.vlim * s.vlim + 2 * s.a * s.h;
        before.vlim = std::min(sq < 1e-40 ? 0.0 : std::sqrt(sq), s.v);
        // The earlier piece is already slower than braking demands, so its own speed becomes the
        // limit and the pass can stop.
        if (before.vseg <= before.vlim) {
            before.vlim = before.vseg;
            s.v = before.vseg;
            break;
        }
    }
    return j;
}

void SplineBlockShift(std::int32_t b) {
    if (b <= 0) return;
    // Ascending order matters because the ranges overlap: each source is read before it is
    // overwritten. For b = 2, sets 2..6 become 0..4; the run numbers must move with their sets.
    for (std::int32_t j = 0; j <= 2 * b; ++j) {
        const auto to = static_cast<std::size_t>(j), from = static_cast<std::size_t>(j + b);
        g_spl.sets[to] = g_spl.sets[from];
        g_spl.runs[to] = g_spl.runs[from];
    }
}

double SplineRotaryTarget(double turns, double previous) {
    return NearestTurn(turns, previous);
}

SpoolStatus SplineHeaderSpool(int axis, const SplineChunk& c, int k) {
    GdC& g = Axis(axis);
    const std::int32_t pieces = c.last - c.first;
    const std::int32_t length = wire::SplineElementBytes(pieces);
    if (pieces < 1 || length > wire::kSpoolerTail) {
        board::printk(KERN_ERR "A%i: spline segment of %i pieces refused\n", axis + 1, pieces);
        RaiseError(wire::kErrorregCommand);
        return SpoolStatus::Invalid;
    }
    double q = CTRLRGetFactorQC_as(axis, c.unitkind);
    // For these rotary axes the factor of unit kind 3 is divided by the circumference; a zero
    // effcirc keeps the plain factor and avoids the division.
    if (!Translatoric(g) && (c.unitkind < 3 || c.unitkind > 5) && g.effcirc != 0)
        q = CTRLRGetFactorQC_as(axis, 3) / g.effcirc;
    const auto ks = static_cast<std::size_t>(k);
    const wire::SplineSet& last = GetSetNdx(c.last, 0);
    const double h = GetSetNdx(c.last - 1, 0).h;
    const double endvel = EndSlope(SplineCoefficients(k, c.last - 1, 0.0, axis), h) * c.vend;
    const wire::SplineElement e{wire::kOpSpline, pieces,   c.acc, c.vmax, c.vend,
                                c.vstart,        c.length, q,     endvel, last.ax[ks].y,
                                c.param0,        {},       0};
    RtLock lock;
    std::uint8_t* at = SpoolerBytes(g, g.spwr.offset(), static_cast<std::uint32_t>(length));
    // Room is required for the header and all its records, although only the header is written and
    // deducted here.
    if (FreeBytes(g) < length || at == nullptr) {
        Overrun("SplineHeader", axis);
        return SpoolStatus::Full;
    }
    g.lastseg = {};
    NoteQueuedBy(g, GetSetNdx(c.first, 0).task);
    std::memcpy(at, &e, sizeof e);
    // Keeps the header's offset before spwr moves on, because the first record is linked into it
    // later.
    g_writer[static_cast<std::size_t>(axis)] = {g.spwr.offset(), 0, pieces};
    g.spwr = Advance(g.spwr, wire::kSplineElementBytes);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_sub(wire::kSplineElementBytes,
                                                   std::memory_order_relaxed);
    // The axis's tp and tv now describe the end of this chunk, converted by q.
    g.tp = e.endpos * q;
    g.tv = endvel * q;
    return SpoolStatus::Ok;
}

SpoolStatus SplineKoeffSpool(int axis, const wire::SplineCoeffRecord& r) {
    GdC& g = Axis(axis);
    SplineWriter& w = g_writer[static_cast<std::size_t>(axis)];
    RtLock lock;
    std::uint8_t* at = SpoolerBytes(g, g.spwr.offset(), wire::kSplineRecordBytes);
    if (w.left <= 0 || FreeBytes(g) < wire::kSplineRecordBytes || at == nullptr) {
        Overrun("Spline", axis);
        return SpoolStatus::Full;
    }
    wire::SplineCoeffRecord rec = r;
    rec.prev = wire::Ref32<std::uint8_t>(w.prev);
    rec.next = {};
    std::memcpy(at, &rec, sizeof rec);
    const wire::Ref32<std::uint8_t> self = g.spwr;
    // The record is linked only after it has been copied completely: the first one from the
    // header, later ones from their predecessor's next.
    if (w.prev != 0)
        StoreAt(w.prev + offsetof(wire::SplineCoeffRecord, next), self);
    else
        StoreAt(w.header + offsetof(wire::SplineElement, first), self);
    w.prev = self.offset();
    w.left -= 1;
    g.spwr = Advance(g.spwr, wire::kSplineRecordBytes);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_sub(wire::kSplineRecordBytes,
                                                   std::memory_order_relaxed);
    g.npathseg += 1;
    return SpoolStatus::Ok;
}

void SplineSpoolDone(int axis) {
    GdC& g = Axis(axis);
    RtLock lock;
    g_writer[static_cast<std::size_t>(axis)] = {};
    // The segment counts once, after its records, however many pieces it has.
    g.nspooled += 1;
    CheckSpptrin(g);
}

// Moves splptr and splindex from the current piece to the one holding x, in either direction;
// beyond the ends the first or last piece stays selected.
void GetSplineIndex(GdC& g, double x) {
    ProfileAxis& p = PAxis(g);
    wire::SplineCoeffRecord cur = RecordAt(g.splptr.offset());
    while (!cur.next.is_null()) {
        const wire::SplineCoeffRecord next = RecordAt(cur.next.offset());
        if (!(next.start <= x)) break;
        g.splptr = cur.next;
        cur = next;
        p.splindex += 1;
    }
    // Also steps back when x lies exactly on a piece's start, so a boundary belongs to the piece
    // before it. With starts 0, 2 and 5, x = 3 selects the piece from 2, but x = 2 selects the
    // piece from 0.
    while (x <= cur.start && !cur.prev.is_null()) {
        g.splptr = cur.prev;
        cur = RecordAt(cur.prev.offset());
        p.splindex -= 1;
    }
}

}  // namespace zmu::motion
