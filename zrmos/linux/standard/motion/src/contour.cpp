// Contour segments (MFmlk): rotation of the plane, tool-radius compensation with the pending
// segment of a transformation object, the corners between offset elements, and the segment list
// behind a pending segment. See zmu/motion/contour.h.
#include "zmu/motion/contour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "path_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/transformation.h"

namespace zmu::motion {

using namespace detail;
using wire::TcData;

// ---------------------------------------------------------------------------------------------
// Segments

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTiny = 1e-20;
constexpr double kSmall = 1e-10;

enum : std::int32_t {
    kCmdLineRel = 47,
    kCmdLineAbs = 48,
    kCmdHelixRel = 51,
    kCmdHelixAbs = 52,
    kCmdSplineAbs = 2001,
    kCmdSplineRel = 2002,
};
// MODEREG: an absolute circle's centre is given relative to its start point.
constexpr std::int32_t kModeregCentreRel = 0x1000;
// Mode of the arc about an outer corner: helix, absolute, chained, end point, no tolerance.
constexpr std::int32_t kCornerArcMode = kModeLinear | kModeCircular | kModeAbsolute | kModeChained |
                                        kModeEndPoint | kModeNoFullCircleTolerance;
constexpr std::int32_t kAxisWordLow = 0x1F;

bool IsCircle(std::int32_t c) {
    return c == kCmdHelixRel || c == kCmdHelixAbs;
}
bool IsLine(std::int32_t c) {
    return c == kCmdLineRel || c == kCmdLineAbs;
}
bool IsSpline(std::int32_t c) {
    return c == kCmdSplineAbs || c == kCmdSplineRel;
}

// A segment while it is worked on.
struct Seg {
    std::int32_t command = 0;
    int n = 0;
    std::array<std::int32_t, kAxisRecords> axes{};
    std::array<double, 6> prof{};
    std::array<double, kAxisRecords> pos{};
    Mode mode;
    bool absolute() const { return (mode.flags & kModeAbsolute) != 0; }
    bool negative() const { return (mode.flags & kModeNegative) != 0; }
    int find(int axis) const {
        for (int i = 0; i < n; ++i)
            if (AxisIndexOf(axes[static_cast<std::size_t>(i)]) == axis) return i;
        return -1;
    }
    double& at(int i) { return pos[static_cast<std::size_t>(i)]; }
    std::int32_t& word(int i) { return axes[static_cast<std::size_t>(i)]; }
};

std::int32_t Run(Seg& s) {
    return StdProfCall(s.command, s.n, s.axes.data(), s.prof.data(), s.pos.data(), s.mode);
}

wire::StoredSegment Stored(const Seg& s) {
    wire::StoredSegment r;
    r.command = s.command;
    r.n = s.n;
    r.axes = s.axes;
    r.profile = s.prof;
    r.pos = s.pos;
    std::memcpy(r.mode.data(), &s.mode, sizeof s.mode);
    return r;
}

Seg FromStored(const wire::StoredSegment& r) {
    Seg s;
    s.command = r.command;
    s.n = std::clamp(r.n, 0, kAxisRecords);
    s.axes = r.axes;
    s.prof = r.profile;
    s.pos = r.pos;
    std::memcpy(&s.mode, r.mode.data(), sizeof s.mode);
    return s;
}

void RunStored(const wire::StoredSegment& r) {
    Seg s = FromStored(r);
    Run(s);
}

// The pending segment of a transform data record, with absolute X, Y, Z targets.
Seg Pending(const TcData& o) {
    Seg s;
    s.command = o.pendcommand;
    s.n = std::clamp(o.pendn, 0, kAxisRecords);
    std::copy_n(o.pendaxes, kAxisRecords, s.axes.begin());
    std::copy_n(o.pendprofile, 6, s.prof.begin());
    std::copy_n(o.pendpos, kAxisRecords, s.pos.begin());
    std::memcpy(&s.mode, o.pendmode, sizeof s.mode);
    return s;
}

void SetPending(TcData& o, const Seg& s) {
    o.pendcommand = s.command;
    o.pendn = s.n;
    std::copy_n(s.axes.begin(), kAxisRecords, o.pendaxes);
    std::copy_n(s.prof.begin(), 6, o.pendprofile);
    std::copy_n(s.pos.begin(), kAxisRecords, o.pendpos);
    std::memcpy(o.pendmode, &s.mode, sizeof s.mode);
}

double Clip(double v) {
    return std::fabs(v) < kSmall ? 0.0 : v;
}

// A relative segment's X, Y, Z (and circle centre) made relative to the start point again.
void MakeRelative(Seg& s, int ix, int iy, int iz, double sx, double sy, double sz) {
    if (s.absolute()) return;
    if (ix >= 0) s.at(ix) = Clip(s.at(ix) - sx);
    if (iy >= 0) s.at(iy) = Clip(s.at(iy) - sy);
    if (iz >= 0) s.at(iz) = Clip(s.at(iz) - sz);
    if (IsCircle(s.command)) {
        s.prof[4] = Clip(s.prof[4] - sx);
        s.prof[5] = Clip(s.prof[5] - sy);
    }
}

double UserPos(int axis) {
    const double f = LengthFactor(CP().pathunit);
    return f != 0 ? DPL[static_cast<std::size_t>(axis)] / f : 0.0;
}

}  // namespace

std::int32_t StdProfCall(std::int32_t command, int n, const std::int32_t* axes,
                         const double* profile, const double* pos, Mode& mode) {
    if (IsSpline(command)) return MFldsspline(n, axes, profile, pos, mode);
    if (!IsLine(command) && !IsCircle(command)) return 0;
    std::array<std::int32_t, kAxisRecords> words{};
    const int k = std::clamp(n, 0, kAxisRecords);
    for (int i = 0; i < k; ++i) words[static_cast<std::size_t>(i)] = axes[i] & 0xFFFF;
    RunSplinePoolAlong(mode.task, k, words.data(), SplSml());
    if (IsLine(command)) return MFml(n, axes, profile, pos, mode, command);
    MFmh(n, axes, profile, pos, mode, command);
    return 0;
}

void ExecuteLastProf(Transformation* t) {
    if (t == nullptr) return;
    TcData* o = &t->Record();
    if (!(o->state & wire::kTcPending)) return;
    Seg s = Pending(*o);
    const int ix = o->xslot, iy = o->yslot, iz = o->zslot;
    const double ex = ix >= 0 ? s.at(ix) : o->startx;
    const double ey = iy >= 0 ? s.at(iy) : o->starty;
    const double ez = iz >= 0 ? s.at(iz) : o->startz;
    MakeRelative(s, ix, iy, iz, o->startx, o->starty, o->startz);
    {
        // Spooled for the run that queued it, whoever flushes it now.
        const QueueAs owner(t->held.task, t->held.run);
        Run(s);
        o->startx = ex;
        o->starty = ey;
        o->startz = ez;
        t->RunWaiting(RunStored);
    }
    t->ForgetWaiting();
    o->state &= ~wire::kTcPending;
}

namespace {

void GiveUpHeld(Transformation& t, const char* why) {
    TcData& o = t.Record();
    if (!(o.state & wire::kTcPending)) return;
    for (const std::int32_t axis : {o.xaxis, o.yaxis}) {
        if (axis < 0) continue;
        board::printk(KERN_INFO
                      "A%i: 1 held contour segments of task %i were never started; given up %s\n",
                      axis + 1, t.held.task, why);
    }
    t.ForgetWaiting();
    o.state &= ~wire::kTcPending;
}

template <class Doomed>
void GiveUpHeldWhere(Doomed doomed, const char* why) {
    for (Transformation* t = NextTransformation(nullptr); t != nullptr; t = NextTransformation(t))
        if (t->InUse() && (t->Record().state & wire::kTcPending) && doomed(*t)) GiveUpHeld(*t, why);
}

}  // namespace

void GiveUpEndedHeldSegments(std::uint32_t mask, const char* why) {
    GiveUpHeldWhere(
        [mask](Transformation& t) {
            return (static_cast<std::uint32_t>(t.Record().axismask) & mask) != 0 &&
                   RunHasEnded(t.held.task, t.held.run);
        },
        why);
}

void GiveUpRunHeldSegments(std::int32_t task, std::uint32_t run, const char* why) {
    GiveUpHeldWhere(
        [task, run](Transformation& t) { return t.held.task == task && t.held.run == run; }, why);
}

void GiveUpEndedHeld(Transformation& t, const char* why) {
    if (RunHasEnded(t.held.task, t.held.run)) GiveUpHeld(t, why);
}

void MfExecuteLastProf() {
    const TransformationPlane& plane = TransformationPlaneOf();
    const auto x = static_cast<std::uint32_t>(plane.x);
    const auto y = static_cast<std::uint32_t>(plane.y);
    ExecuteLastProf(TransformationWithin((1u << (x & 31)) | (1u << (y & 31))));
}

void GetLatchedPos(int x, int y, std::int32_t unit, const TcData* o) {
    const auto xi = static_cast<std::size_t>(x), yi = static_cast<std::size_t>(y);
    if (o != nullptr && (o->state & wire::kTcPending)) {
        DPL[xi] = o->lastx;
        DPL[yi] = o->lasty;
        return;
    }
    const std::int32_t list[2] = {x, y};
    GetDplVdnl(150, 2, list);
    const double f = LengthFactor(unit);
    DPL[xi] = f != 0 ? DPL[xi] / f : 0.0;
    DPL[yi] = f != 0 ? DPL[yi] / f : 0.0;
}

// ---------------------------------------------------------------------------------------------
// MFmlk

namespace {

// The plane of a segment: the transformation's axes, their list positions, the transformation
// and its record.
struct Plane {
    int X = 0, Y = 1, Z = 2;
    int ix = -1, iy = -1;
    Transformation* t = nullptr;
    TcData* o = nullptr;
    bool latched = false;  // an absolute X or Y word asked to start where the axis is
};

Plane PlaneOf(Seg& s) {
    Plane p;
    const TransformationPlane& plane = TransformationPlaneOf();
    p.X = plane.x;
    p.Y = plane.y;
    p.Z = plane.z;
    p.t = TransformationWithin((1u << (p.X & 31)) | (1u << (p.Y & 31)));
    p.o = p.t != nullptr ? &p.t->Record() : nullptr;
    if (p.o == nullptr && s.n > 1) {
        p.X = AxisIndexOf(s.word(0));
        p.Y = AxisIndexOf(s.word(1));
    }
    p.ix = s.find(p.X);
    p.iy = s.find(p.Y);
    for (int i : {p.ix, p.iy}) {
        if (i < 0 || !(s.word(i) & kAxisWordStill)) continue;
        if (s.absolute()) {
            p.latched = true;
        } else {
            s.at(i) = 0.0;
            s.word(i) &= ~kAxisWordStill;
        }
    }
    return p;
}

void SwapEntries(Seg& s, int i, int j) {
    if (i == j) return;
    std::swap(s.word(i), s.word(j));
    std::swap(s.at(i), s.at(j));
}

// The first two entries of a circle change places: the centre coordinates too, and the turning
// direction reverses, so that the arc keeps its place.
void MirrorPlane(Seg& s) {
    SwapEntries(s, 0, 1);
    std::swap(s.prof[4], s.prof[5]);
    s.prof[3] = -s.prof[3];
    s.mode.flags ^= kModeNegative;
}

// A circle's plane axes to the front in the order X, Y. Listing the plane the other way round
// mirrors it: the centre coordinates change places and the turning direction reverses.
void CircleAxesFirst(Seg& s, Plane& p) {
    if (p.ix < 0 || p.iy < 0 || p.ix == p.iy || !IsCircle(s.command)) return;
    if (p.ix == 1 && p.iy == 0) {
        MirrorPlane(s);
        p.ix = 0;
        p.iy = 1;
        return;
    }
    SwapEntries(s, p.ix, 0);
    p.iy = s.find(p.Y);
    SwapEntries(s, p.iy, 1);
    p.ix = 0;
    p.iy = 1;
}

void Rotate(double& x, double& y, double cx, double cy, double a) {
    const double dx = x - cx, dy = y - cy;
    x = dx * std::cos(a) + dy * std::sin(a) + cx;
    y = -dx * std::sin(a) + dy * std::cos(a) + cy;
}

void RotatePlane(Seg& s, Plane& p) {
    const TransformationPlane& plane = TransformationPlaneOf();
    const double angle = plane.rotangle;
    if (angle == 0) return;
    const double a = angle * kPi / 180.0;
    double cx = 0, cy = 0;
    if (s.absolute()) {
        cx = plane.rotcx;
        cy = plane.rotcy;
    }
    if (p.latched) {
        GetLatchedPos(p.X, p.Y, CP().pathunit, p.o);
        double& dx = DPL[static_cast<std::size_t>(p.X)];
        double& dy = DPL[static_cast<std::size_t>(p.Y)];
        Rotate(dx, dy, cx, cy, -a);
        for (int i : {p.ix, p.iy}) {
            if (i < 0) continue;
            s.word(i) &= ~kAxisWordStill;
            s.at(i) = i == p.ix ? dx : dy;
        }
    }
    if (p.ix >= 0 && p.iy >= 0) Rotate(s.at(p.ix), s.at(p.iy), cx, cy, a);
    if (!IsCircle(s.command)) return;
    Rotate(s.prof[4], s.prof[5], cx, cy, a);
    if ((p.ix > 1) != (p.iy > 1) || p.ix == p.iy) RaiseError(0x80);
}

// Centre mode and the working copy's axis words.
void Prepare(Seg& s) {
    if (IsCircle(s.command) && s.absolute()) {
        if (CP().MODEREG & kModeregCentreRel)
            s.mode.flags |= kModeCentreRel;
        else
            s.mode.flags &= ~kModeCentreRel;
    }
    for (int i = 0; i < s.n; ++i) s.word(i) &= ~0x50000000;
}

bool ListsPlaneWord(const Seg& s, const TcData& o) {
    for (int i = 0; i < s.n; ++i)
        if (s.axes[static_cast<std::size_t>(i)] == o.xaxis ||
            s.axes[static_cast<std::size_t>(i)] == o.yaxis)
            return true;
    return false;
}

// A segment of other axes waits behind the pending one, or runs at once.
void OtherAxes(Seg& s, const Plane& p, bool cleaned) {
    TcData& o = *p.o;
    if (!(o.state & wire::kTcPending)) {
        ExecuteLastProf(p.t);
        Run(s);
        return;
    }
    const int iz = s.find(p.Z);
    if (iz >= 0 && (s.absolute() || cleaned)) s.at(iz) += o.valueB;
    p.t->WaitBehind(Stored(s));
}

// ---- The compensated segment ----------------------------------------------------------------

struct Offset {
    double r = 0, side = 1, zoff = 0;
};

// Geometry of the new segment in the plane (absolute, user units).
struct Element {
    bool circle = false;
    bool spline = false;
    xPS p0, p1;                 // programmed start and end
    xPS q0, q1;                 // offset start and end
    xPS c;                      // centre
    double dir0 = 0, dir1 = 0;  // start and end direction
    double f = 0;               // radial offset of a circle
    bool negative = false;
};

double Angle(xPS p, xPS c) {
    return std::atan2(p.y - c.y, p.x - c.x);
}

xPS Side(xPS p, double dir, double d) {
    return {p.x + d * std::sin(dir), p.y - d * std::cos(dir)};
}

double Wrap(double a) {  // into (-π, π]
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

// Arc angle of a circle segment in radians, signed by its turning direction, within ±2π.
double Sweep(const Seg& s, const Element& e) {
    if (!(s.mode.flags & kModeEndPoint)) {
        // Whole turns beyond one come off in one step (an angle of any size, never a loop);
        // a whole number of turns keeps one full turn.
        const double a = s.prof[3] * kPi / 180.0;
        if (!(std::fabs(a) > 2 * kPi)) return a;
        const double r = std::fmod(a, 2 * kPi);
        return r == 0 ? std::copysign(2 * kPi, a) : r;
    }
    double a = Angle(e.p1, e.c) - Angle(e.p0, e.c);
    if (e.negative) {
        while (a >= 0) a -= 2 * kPi;
    } else {
        while (a <= 0) a += 2 * kPi;
    }
    return a;
}

// The circle's end point when the segment gives an angle instead.
void CircleEnd(Seg& s, Element& e) {
    if (s.mode.flags & kModeEndPoint) return;
    const double a = Angle(e.p0, e.c) + s.prof[3] * kPi / 180.0;
    const double r = std::hypot(e.p0.x - e.c.x, e.p0.y - e.c.y);
    e.p1 = {e.c.x + r * std::cos(a), e.c.y + r * std::sin(a)};
}

// The offset circle: start and end on the centre, radius change, end inside the radius; the error
// bit, or 0.
std::int32_t CircleOffset(const Seg& s, Element& e, const Offset& k, bool first) {
    const double r0 = std::hypot(e.p0.x - e.c.x, e.p0.y - e.c.y);
    const double r1 = std::hypot(e.p1.x - e.c.x, e.p1.y - e.c.y);
    e.f = e.negative ? -k.r * k.side : k.r * k.side;
    if (first) {
        if (r1 <= std::fabs(e.f)) return wire::kTcErrGeometry;
    } else {
        if (!(r0 * r0 > kSmall) || !(r1 * r1 > kSmall)) return wire::kTcErrCircle;
        const double sweep = Sweep(s, e);
        const double rmin = std::min(r0, r1), rmax = std::max(r0, r1);
        if (!(std::fabs(sweep) > kTiny)) return wire::kTcErrCircle;
        if ((1 - rmin / rmax) * 2 * kPi / std::fabs(sweep) > TransformationPlaneOf().maxradiusdiff)
            return wire::kTcErrCircle;
        if (e.f < 0 && (r0 <= -e.f || r1 <= -e.f)) return wire::kTcErrGeometry;
    }
    const double a0 = Angle(e.p0, e.c), a1 = Angle(e.p1, e.c);
    const double turn = e.negative ? -kPi / 2 : kPi / 2;
    e.dir0 = a0 + turn;
    e.dir1 = a1 + turn;
    e.q0 = {e.p0.x + e.f * std::cos(a0), e.p0.y + e.f * std::sin(a0)};
    e.q1 = {e.p1.x + e.f * std::cos(a1), e.p1.y + e.f * std::sin(a1)};
    return 0;
}

void LineOffset(Element& e, const Offset& k) {
    e.dir0 = e.dir1 = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x);
    e.q0 = Side(e.p0, e.dir0, k.r * k.side);
    e.q1 = Side(e.p1, e.dir1, k.r * k.side);
}

// ---- Corners ----------------------------------------------------------------------------------

// The pending offset element: a line from the offset of the previous programmed point to the
// pending end, or a circle through the pending end.
struct PendingElement {
    bool circle = false;
    bool spline = false;
    xPS q0, q1, c;
    bool negative = false;
};

PendingElement PendingOf(const TcData& o, const Seg& ps) {
    PendingElement e;
    e.circle = IsCircle(ps.command);
    e.spline = IsSpline(ps.command);
    e.q1 = {o.xslot >= 0 ? ps.pos[static_cast<std::size_t>(o.xslot)] : o.startx,
            o.yslot >= 0 ? ps.pos[static_cast<std::size_t>(o.yslot)] : o.starty};
    // The offset of the programmed line, not the approach from where the tool stood.
    e.q0 = Side({o.prevx, o.prevy}, o.enddir, o.valueA * (o.direction < 0 ? -1.0 : 1.0));
    e.c = {ps.prof[4], ps.prof[5]};
    e.negative = ps.negative();
    return e;
}

double Dist2(xPS a, xPS b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Of two intersection points the one nearer the corner; equally near: the one further along the
// pending circle's turning direction.
xPS Nearer(xPS s1, xPS s2, xPS corner, const PendingElement& pe) {
    const double d1 = std::sqrt(Dist2(s1, corner)), d2 = std::sqrt(Dist2(s2, corner));
    if (std::fabs(d1 - d2) > kSmall) return d1 < d2 ? s1 : s2;
    if (!pe.circle) return s1;
    const double a0 = Angle(pe.q1, pe.c);
    const double t1 = Wrap(Angle(s1, pe.c) - a0), t2 = Wrap(Angle(s2, pe.c) - a0);
    return (pe.negative ? t1 < t2 : t1 > t2) ? s1 : s2;
}

// Circle with a line: 0 and the point, or 1 without intersection.
int CircleLine(const xKreis& k, const xGerade& g, int kind, xPS corner, const PendingElement& pe,
               xPS& out) {
    xPS s1, s2;
    const int r =
        kind == 1 ? KreisSenkrechteSchnitt(&k, &g, &s1, &s2) : KreisGeradeSchnitt(&k, &g, &s1, &s2);
    if (r != 0) return 1;
    out = Nearer(s1, s2, corner, pe);
    return 0;
}

// Result of a corner: the point, treat as outer, or the geometry error.
enum class Corner { Point, Outer, Error };

Corner LineLine(const PendingElement& pe, const Element& ne, double turn, xPS& out) {
    xGerade g1, g2;
    const int k1 = GeradenUmwandlung(&pe.q0, &pe.q1, &g1);
    const int k2 = GeradenUmwandlung(&ne.q0, &ne.q1, &g2);
    if (k1 < 0 || k2 < 0) return Corner::Error;
    if (k1 == 1 && k2 == 1) {
        out = pe.q1;
        return Corner::Point;
    }
    if (k1 == 1 || k2 == 1) {
        const xGerade& v = k1 == 1 ? g1 : g2;
        const xGerade& o = k1 == 1 ? g2 : g1;
        out = {v.xv, o.m * v.xv + o.b};
    } else if (std::fabs(g1.m - g2.m) < kSmall) {
        out = pe.q1;
        return Corner::Point;
    } else {
        const double x = (g2.b - g1.b) / (g1.m - g2.m);
        out = {x, g1.m * x + g1.b};
    }
    if (std::fabs(turn) <= kPi / 2) return Corner::Point;
    const bool vertical = k1 == 1;
    const double a = vertical ? pe.q0.y : pe.q0.x, b = vertical ? pe.q1.y : pe.q1.x;
    const double v = vertical ? out.y : out.x;
    return v >= std::min(a, b) - kSmall && v <= std::max(a, b) + kSmall ? Corner::Point
                                                                        : Corner::Outer;
}

Corner InnerCorner(const PendingElement& pe, const Element& ne, xPS corner, double turn, xPS& out) {
    if (!pe.circle && !ne.circle) return LineLine(pe, ne, turn, out);
    xGerade g;
    int kind;
    xKreis k;
    if (pe.circle && ne.circle) {
        xKreis k1{pe.c.x, pe.c.y, std::sqrt(Dist2(pe.q1, pe.c))};
        const xKreis k2{ne.c.x, ne.c.y, std::sqrt(Dist2(ne.q0, ne.c))};
        kind = KreisKreisSchnitt(&k1, &k2, &g, corner.x, corner.y);
        if (kind < 0) return Corner::Error;
        k = k1;
    } else {
        const xPS a = pe.circle ? ne.q0 : pe.q0, b = pe.circle ? ne.q1 : pe.q1;
        kind = GeradenUmwandlung(&a, &b, &g);
        if (kind < 0) return Corner::Error;
        k = pe.circle ? xKreis{pe.c.x, pe.c.y, std::sqrt(Dist2(pe.q1, pe.c))}
                      : xKreis{ne.c.x, ne.c.y, std::sqrt(Dist2(ne.q0, ne.c))};
    }
    return CircleLine(k, g, kind, corner, pe, out) == 0 ? Corner::Point : Corner::Error;
}

bool IsInner(double side, double turn) {
    if (side < 0) return turn >= 0 || turn < -(kPi - 0.01);
    return turn <= 0 || turn > kPi - 0.01;
}

// The arc about an outer corner from the pending offset end to the new offset start.
void CornerArc(TcData& o, const Seg& s, const Plane& p, xPS from, xPS to, xPS corner) {
    const double chord = std::sqrt(Dist2(from, to)) * LengthFactor(CP().pathunit);
    if (!(chord > 0.25 * s.prof[1] * VelFactor())) return;
    Seg a;
    a.command = kCmdHelixAbs;
    a.n = 2;
    a.axes[0] = p.X;
    a.axes[1] = p.Y;
    a.prof = {s.prof[0], s.prof[1], s.prof[2], 0.0, corner.x, corner.y};
    a.pos[0] = to.x;
    a.pos[1] = to.y;
    a.mode = s.mode;
    a.mode.flags = kCornerArcMode | (o.direction < 0 ? kModeNegative : 0);
    Run(a);
    o.startx = to.x;
    o.starty = to.y;
}

void SetXY(Seg& s, int ix, int iy, xPS q) {
    if (ix >= 0) s.at(ix) = q.x;
    if (iy >= 0) s.at(iy) = q.y;
}

// The corner between the pending segment and the new one; spools the pending segment
// (and an arc about an outer corner). False on a geometry error.
bool CornerAndRun(TcData& o, const Seg& s, const Plane& p, Element& ne) {
    Seg ps = Pending(o);
    const PendingElement pe = PendingOf(o, ps);
    const xPS corner{o.lastx, o.lasty};
    const double turn = Wrap(ne.dir0 - o.enddir);
    xPS point;
    Corner c = Corner::Outer;
    if (IsInner(o.direction, turn)) {
        if (!pe.circle && !pe.spline && Dist2({o.prevx, o.prevy}, corner) < kSmall * kSmall &&
            std::fabs(turn) > kPi / 2)
            return false;
        c = InnerCorner(pe, ne, corner, turn, point);
        if (c == Corner::Error) return false;
    }
    if (c == Corner::Point) {
        SetXY(ps, o.xslot, o.yslot, point);
        SetPending(o, ps);
        ne.q0 = point;
        ExecuteLastProf(p.t);
        return true;
    }
    if (pe.spline) {
        const double bis = std::atan2(std::sin(o.enddir) - std::sin(ne.dir0),
                                      std::cos(o.enddir) - std::cos(ne.dir0));
        const double d = o.valueA * o.direction;
        SetXY(ps, o.xslot, o.yslot, {corner.x - d * std::cos(bis), corner.y - d * std::sin(bis)});
        SetPending(o, ps);
        ExecuteLastProf(p.t);
        return true;
    }
    ExecuteLastProf(p.t);
    CornerArc(o, s, p, pe.q1, ne.q0, corner);
    return true;
}

// Positions of words with bit 31, the zero-length check and segments that
// cannot be compensated. False when the segment is done with.
bool Suitable(Transformation& t, Seg& s, int ix, int iy, int iz) {
    TcData& o = t.Record();
    GetDplVdnl(150, s.n, s.axes.data());
    const bool pending = (o.state & wire::kTcPending) != 0;
    double sum = 0;
    for (int i = 0; i < s.n; ++i) {
        const int a = AxisIndexOf(s.word(i));
        double start = UserPos(a);
        if (pending && i == ix) start = o.lastx;
        if (pending && i == iy) start = o.lasty;
        if (pending && i == iz) start = o.lastz;
        if (s.word(i) & kAxisWordStill) {
            s.at(i) = s.absolute() ? start : 0.0;
            if (i != ix && i != iy) s.word(i) &= ~kAxisWordStill;
        }
        if (s.n >= 2 && (CP().NFRAX & static_cast<std::int32_t>(Axis(a).syncbit))) continue;
        const double d = s.absolute() ? s.at(i) - start : s.at(i);
        sum += d * d;
    }
    if (!IsCircle(s.command) && sum < kSmall * kSmall) return false;
    const bool plane = ix >= 0 && iy >= 0 && ix != iy;
    const bool ok = IsLine(s.command)     ? plane
                    : IsCircle(s.command) ? plane && ix < 2 && iy < 2
                    : IsSpline(s.command) ? plane
                                          : false;
    if (ok) return true;
    ExecuteLastProf(&t);
    if (s.command > kCmdHelixAbs && !IsSpline(s.command)) return false;
    if (IsSpline(s.command)) MFldsspline(s.n, s.axes.data(), s.prof.data(), s.pos.data(), s.mode);
    if (IsCircle(s.command))
        MFmh(s.n, s.axes.data(), s.prof.data(), s.pos.data(), s.mode, s.command);
    if (IsLine(s.command)) MFml(s.n, s.axes.data(), s.prof.data(), s.pos.data(), s.mode, s.command);
    return false;
}

// X, Y, Z (and a circle's centre) absolute; the element's programmed geometry.
Element Absolute(const TcData& o, Seg& s, int ix, int iy, int iz, const Plane& p) {
    const bool pending = (o.state & wire::kTcPending) != 0;
    const double bx = pending ? o.lastx : UserPos(p.X);
    const double by = pending ? o.lasty : UserPos(p.Y);
    const double bz = pending ? o.lastz : UserPos(p.Z);
    Element e;
    e.circle = IsCircle(s.command);
    e.spline = IsSpline(s.command);
    e.negative = (s.mode.flags & kModeEndPoint) ? s.negative() : s.prof[3] < 0;
    e.p0 = {bx, by};
    if (!s.absolute()) {
        s.at(ix) += bx;
        s.at(iy) += by;
        if (iz >= 0) s.at(iz) += bz;
        if (e.circle) s.prof[4] += bx, s.prof[5] += by;
    } else if (e.circle && (s.mode.flags & kModeCentreRel)) {
        s.prof[4] += bx;
        s.prof[5] += by;
        s.mode.flags &= ~kModeCentreRel;
    }
    e.c = {s.prof[4], s.prof[5]};
    e.p1 = {s.at(ix), s.at(iy)};
    if (e.circle) CircleEnd(s, e);
    return e;
}

// Offset, corner and pending segment for a segment that can be compensated.
void Compensate(TcData& o, Seg& s, const Plane& p, bool cleaned) {
    const int ix = s.find(p.X), iy = s.find(p.Y), iz = s.find(p.Z);
    if (!Suitable(*p.t, s, ix, iy, iz)) return;
    const std::int32_t plane[3] = {p.X, p.Y, p.Z};
    GetDplVdnl(150, 3, plane);
    const bool first = !(o.state & wire::kTcPending);
    Element e = Absolute(o, s, ix, iy, iz, p);
    const double programmedz = iz >= 0 ? s.at(iz) : o.lastz;
    const Offset k{o.valueA, o.direction < 0 ? -1.0 : 1.0, o.valueB};
    if (e.circle) {
        if (const std::int32_t err = CircleOffset(s, e, k, first)) {
            o.errors |= err;
            return;
        }
    } else {
        LineOffset(e, k);
    }
    if (first) {
        o.prevx = o.startx = UserPos(p.X);
        o.prevy = o.starty = UserPos(p.Y);
        o.prevz = o.startz = UserPos(p.Z);
    } else if (!CornerAndRun(o, s, p, e)) {
        o.errors |= wire::kTcErrGeometry;
        return;
    }
    // The new segment becomes the pending one (end in the plane as offset, Z offset).
    s.at(ix) = e.q1.x;
    s.at(iy) = e.q1.y;
    if (e.circle && !(s.mode.flags & kModeEndPoint)) {
        s.mode.flags =
            (s.mode.flags & ~kModeNegative) | kModeEndPoint | (e.negative ? kModeNegative : 0);
        s.prof[3] = 0.0;
    }
    if (iz >= 0) s.at(iz) = programmedz + k.zoff;
    s.word(ix) &= ~kAxisWordStill;
    s.word(iy) &= ~kAxisWordStill;
    o.prevx = o.lastx;
    o.prevy = o.lasty;
    o.prevz = o.lastz;
    o.lastx = e.p1.x;
    o.lasty = e.p1.y;
    o.lastz = programmedz;
    o.listcleaned = cleaned ? 1 : 0;
    o.xslot = ix;
    o.yslot = iy;
    o.zslot = iz;
    o.enddir = e.dir1;
    SetPending(o, s);
    o.state |= wire::kTcPending;
    p.t->held = {s.mode.task, RunQueuingFor(s.mode.task)};
}

}  // namespace

std::int32_t MFmlk(int n, const std::int32_t* axes, const double* profile, const double* pos,
                   Mode& mode, std::int32_t command) {
    if (n < 1 || n > kAxisRecords) return 0;
    if (CamDrivesListedAxis(n, axes, "path segment")) return 0;
    Seg s;
    s.command = command;
    s.n = n;
    std::copy_n(axes, n, s.axes.begin());
    std::copy_n(pos, n, s.pos.begin());
    std::copy_n(profile, IsCircle(command) ? 6 : 3, s.prof.begin());
    s.mode = mode;
    Plane p = PlaneOf(s);
    if (p.o != nullptr) CircleAxesFirst(s, p);
    RotatePlane(s, p);
    Prepare(s);
    if (p.o == nullptr || p.ix < 0 || p.iy < 0) {
        Run(s);
        mode = s.mode;
        return 0;
    }
    TcData& o = *p.o;
    // A spline point that the pool refuses takes no corner: a held segment stays held.
    if (IsSpline(command) && !PoolTakesPointOf(s.mode, s.word(0))) return 0;
    // A task's segment never decides the corner of, or waits behind, an ended run's segment.
    if (s.mode.task >= 0) {
        char why[48];
        std::snprintf(why, sizeof why, "before task %i's run takes the axis",
                      static_cast<int>(s.mode.task));
        GiveUpEndedHeld(*p.t, why);
    }
    const bool cleaned = !(o.state & wire::kTcPending);
    if (cleaned) p.t->ForgetWaiting();
    if (!ListsPlaneWord(s, o)) {
        OtherAxes(s, p, cleaned);
        mode = s.mode;
        return 0;
    }
    if (IsCircle(command)) {
        const bool ordered = s.word(0) == o.xaxis && s.word(1) == o.yaxis;
        const bool swapped = s.word(0) == o.yaxis && s.word(1) == o.xaxis;
        if (!ordered && !swapped) {
            o.errors |= wire::kTcErrHelixPlane;
            return 0;
        }
        if (swapped) MirrorPlane(s);
    }
    if (!(o.state & wire::kTcActive) ||
        (std::fabs(o.valueA) < kTiny && std::fabs(o.valueB) < kTiny)) {
        Run(s);
        mode = s.mode;
        return 0;
    }
    if (o.errors != 0) return 0;
    Compensate(o, s, p, cleaned);
    mode = s.mode;
    return 0;
}

}  // namespace zmu::motion
