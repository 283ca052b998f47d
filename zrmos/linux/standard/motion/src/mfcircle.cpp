// Circular and helical moves in the plane of two axes (MFmh, mcspoolSeq) and circles in a plane
// of any orientation in the space of three axes (MFmc3d).
#include <numbers>

#include "path_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"

namespace zmu::motion {

using namespace detail;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// ---------------------------------------------------------------------------------------------
// Bounding factors of an arc: the largest |cos| (o) and |sin| (h) the arc passes.

enum class Bound { One, CosA, CosB, SinA, SinB, MaxCos, MaxSin };

// Start angle a and end angle b (degrees in [0, 360), b reached going positive from a).
struct BoundRow {
    // An arc is classed by the quadrant of its start angle and the range of its end angle. The
    // bounds o and h then follow from which multiples of 90 degrees lie between them.
    double alo, ahi;  // a in [alo, ahi)
    double blo, bhi;  // b in [blo, bhi), or (blo, bhi] with `closed`
    bool closed;
    Bound o, h;
};

// Stands for an open side of a range, so that one comparison serves the bounded and the unbounded
// rows.
constexpr double kInf = 1e300;
// An arc that passes 0 or 180 has |cos| = 1 somewhere, and one that passes 90 or 270 has |sin| =
// 1. Where no such angle is crossed, the larger value sits at one of the two ends. The rows are
// read in order and the first match counts, so the closed row, which takes in b = 90, must stay
// before the row that starts at 90.
constexpr BoundRow kBoundRows[] = {
    {0, 90, 180, kInf, false, Bound::One, Bound::One},
    {0, 90, 90, 180, false, Bound::MaxCos, Bound::One},
    {0, 90, -kInf, 90, false, Bound::CosA, Bound::SinB},
    {90, 180, 270, kInf, false, Bound::One, Bound::One},
    {90, 180, 180, 270, false, Bound::One, Bound::MaxSin},
    {90, 180, -kInf, 180, false, Bound::CosB, Bound::SinA},
    {180, 270, 270, kInf, false, Bound::MaxCos, Bound::One},
    {180, 270, -kInf, 90, true, Bound::One, Bound::One},
    {180, 270, 90, 270, false, Bound::CosA, Bound::SinB},
    {270, kInf, 90, kInf, false, Bound::One, Bound::One},
    {270, kInf, -kInf, 90, false, Bound::One, Bound::MaxSin},
};

double BoundValue(Bound k, double a, double b) {
    const double ca = std::fabs(std::cos(a * kDeg)), cb = std::fabs(std::cos(b * kDeg));
    const double sa = std::fabs(std::sin(a * kDeg)), sb = std::fabs(std::sin(b * kDeg));
    switch (k) {
        case Bound::CosA:
            return ca;
        case Bound::CosB:
            return cb;
        case Bound::SinA:
            return sa;
        case Bound::SinB:
            return sb;
        case Bound::MaxCos:
            return std::max(ca, cb);
        case Bound::MaxSin:
            return std::max(sa, sb);
        default:
            return 1.0;
    }
}

// Corrects by one turn at most, which is enough for an angle already within a turn plus a sweep of
// less than 180 degrees. A value further out stays outside [0, 360).
double OneTurn(double x) {
    if (x < 0) return x + 360;
    if (x >= 360) return x - 360;
    return x;
}

// A negative sweep is turned round so that the table needs only positive arcs. With alpha0 = 30
// and angle = 100, a = 30 and b = 130, which gives o = |cos 30| = 0.866 and h = 1. With angle =
// -60, a = 330 and b = 30, which gives o = 1 and h = 0.5. If no row matches, both factors stay at
// 1.
void BoundingFactors(double alpha0, double angle, double& o, double& h) {
    o = h = 1.0;
    // Half a turn or more always meets both an axis of the cosine and one of the sine, so both
    // factors are 1 and the table is not needed.
    if (std::fabs(std::trunc(angle)) >= 180) return;
    const double a = OneTurn(angle >= 0 ? alpha0 : alpha0 + angle);
    const double b = OneTurn(angle >= 0 ? alpha0 + angle : alpha0);
    for (const BoundRow& r : kBoundRows) {
        if (a < r.alo || a >= r.ahi) continue;
        const bool in = r.closed ? (b > r.blo && b <= r.bhi) : (b >= r.blo && b < r.bhi);
        if (!in) continue;
        o = BoundValue(r.o, a, b);
        h = BoundValue(r.h, a, b);
        return;
    }
}

// Command families: the circle command a helix maps to, and the element opcodes.
struct CircleCommand {
    // The command as MFmh receives it. A helix command shares the circle command of its plain
    // counterpart: 46 is spooled as 44, and only its further axes are treated differently.
    std::int32_t command;
    std::int32_t circle;  // command of mcspoolSeq
    bool absolute;
    bool helix;
};
constexpr CircleCommand kCircleCommands[] = {
    {43, 43, false, false}, {44, 44, true, false}, {45, 43, false, true}, {46, 44, true, true},
    {49, 49, false, false}, {50, 50, true, false}, {51, 49, false, true}, {52, 50, true, true},
};
// Returns null for a command outside the table. Geometry reports that case, and MFmh must not use
// the pointer before it has tested it.
const CircleCommand* CircleCommandOf(std::int32_t command) {
    for (const CircleCommand& c : kCircleCommands)
        if (c.command == command) return &c;
    return nullptr;
}

struct ArcOpcodes {
    std::int32_t command, x, y;
};
constexpr ArcOpcodes kArcOpcodes[] = {
    {43, 155, 156}, {44, 157, 158}, {49, 159, 160}, {50, 161, 162}};

// The linear opcode of a further axis by the mode bits.
std::int32_t LinearOpcode(const Mode& m) {
    // The four opcodes come from two independent bits, absolute or relative and chained or
    // started. The further axes of a circle thus follow the same mode as the circle itself.
    const bool abs = (m.flags & kModeAbsolute) != 0;
    if (m.flags & kModeChained) return abs ? wire::kOpLineAbsSeq : wire::kOpLineSeq;
    return abs ? wire::kOpLineAbsolute : wire::kOpLine;
}

// ---------------------------------------------------------------------------------------------
// MFmh

struct Arc {
    // Geometry first works with the centre as given and at its end replaces it by the offset from
    // the start point. CircleSegment and mcspoolSeq expect that offset.
    double cx = 0, cy = 0;  // centre (path units; absolute or relative to the start)
    double angle = 0;       // degrees
    double alpha0 = 0;      // degrees
    // The two radii are equal unless an end point is given that lies at another distance from the
    // centre. The radius then changes from k to l along the arc.
    double k = 0, l = 0;    // start and end radius
    double o = 1, h = 1;
};

bool NotTranslatoric(int axis) {
    // The range test comes first, so that GetRdLdAxSpez is not asked about an index outside the
    // axis records.
    return axis < 0 || axis >= kAxisRecords || GetRdLdAxSpez(axis) != 2;
}

// A cut-velocity axis (list position i, axis a) of an arc: never a circle axis; its radius
// sources must be translatoric axes and the interpolation unit a length. Each fault is reported
// and the move goes on.
void CheckCutVelAxis(int i, int a, const Mode& m) {
    const bool circle = i < 2;
    const bool source1 = NotTranslatoric(m.cutvelsrc1);
    // A negative second source means that there is none and is no fault, whereas the first source
    // is required.
    const bool source2 = m.cutvelsrc2 >= 0 && NotTranslatoric(m.cutvelsrc2);
    const bool rotary = RotaryInterpolation();
    if (circle) board::printk(KERN_ERR "Circular-Axis %i is not suitable for Cut-Vel. Axis!\n", a);
    if (source1)
        board::printk(KERN_ERR "Axis %i is not suitable for Cut-Vel. Radius-Sorce!\n",
                      m.cutvelsrc1);
    if (source2)
        board::printk(KERN_ERR "Axis %i is not suitable for Cut-Vel. Radius-Source!\n",
                      m.cutvelsrc2);
    if (rotary)
        board::printk(KERN_ERR "Interpolation Unit is not suitable for Cut-Vel-Interpolation!\n");
    if (circle || source1 || source2 || rotary) RaiseError(wire::kErrorregCommand);
}

// Steps 3 and 4: list check, still axes, position scales.
void PrepareList(PathAxes& p, const std::int32_t* axes, Arc& arc, Mode& m,
                 std::array<bool, kAxisRecords>& still) {
    // Runs before any unit conversion. It brings the raw list words and positions into p, where
    // the later steps find them, and applies each axis's position scale to its target and, for the
    // first two axes, to the centre.
    for (int i = 0; i < p.n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const int a = AxisIndexOf(axes[i]);
        for (int j = 0; j < i; ++j) {
            if (AxisIndexOf(axes[j]) != a) continue;
            SetBits(Axis(a).axst, 0x100);
            RaiseError(kErrAxisList);
            board::printk(KERN_ERR "Error in Spooler Axis definition: axis referenced twice!\n");
            RaiseError(wire::kErrorregCommand);
        }
        // The still bit is taken from the caller's word here, because the mask below removes it
        // from p.word. Later steps therefore depend on the separate still array.
        still[ii] = (axes[i] & kAxisWordStill) != 0;
        if (still[ii]) p.pos[ii] = 0.0;
        p.word[ii] = axes[i] & (0x0FFFFFFF | kAxisWordCutVel);
        if (p.word[ii] & kAxisWordCutVel) {
            CheckCutVelAxis(i, a, m);
            // The entry of a cut-velocity axis is not a position, so the position scale must not
            // touch it.
            continue;
        }
        const GdC& g = Axis(a);
        if (!g.posscale) continue;
        p.pos[ii] *= g.posscalef;
        if (i >= 2) continue;
        (i == 0 ? arc.cx : arc.cy) *= g.posscalef;
        // A negative scale mirrors one axis of the plane, which reverses the sense of rotation.
        // The toggle makes two mirrored axes cancel out, since that is a half turn of the plane
        // and keeps the sense.
        if (g.posscalef < 0) m.flags ^= kModeNegative;
    }
}

// Step 10: the arc angle from the end point.
double AngleToEnd(double endangle, double alpha0, bool negative, double tol) {
    // The difference is first brought within about one turn and then forced to the sign of the
    // wanted direction. From alpha0 = 90 to endangle = 30 it is -60, which stays -60 for a
    // negative arc and becomes 300 for a positive one.
    double a = endangle - alpha0;
    if (a > 360 + tol) a -= 360;
    if (a < -360 - tol) a += 360;
    if (negative) {
        if (a >= 0) a -= 360;
    } else if (a <= 0) {
        a += 360;
    }
    // An end point that practically coincides with the start means a full circle, not a tiny arc.
    // With tol = 0.01, a difference of 0.005 degrees becomes 360.005 in the positive direction.
    // With tol = 0 it stays 0.005, and only an exact match gives a full turn.
    if (std::fabs(a) < tol) a += negative ? -360 : 360;
    return a;
}

// Step 13: the centripetal limit of both circle axes.
void CentripetalLimit(const PathAxes& p, const Arc& arc, CircleSegment& c) {
    // The smaller radius needs the greater centripetal acceleration at a given speed (v * v / r),
    // so it sets the limit for an arc whose radius changes.
    const double r = std::min(arc.k, arc.l);
    const double f[2] = {arc.o, arc.h};
    for (int i = 0; i < 2; ++i) {
        const GdC& g = Axis(AxisIndexOf(p.word[static_cast<std::size_t>(i)]));
        // From f * v * v / r <= a follows v <= sqrt(r * a / f). With r = 100, a = 400 and f = 1
        // the limit is 200. An axis without an acceleration limit, or one that the arc hardly
        // loads, is left out, which also avoids a division by zero.
        if (g.pathamax.val > 1e-40 && f[i] > 1e-12)
            c.vmax = std::min(c.vmax, std::sqrt(r * g.pathamax.val * AccFactor() / f[i]));
    }
    c.vend = std::min(c.vend, c.vmax);
}

// Step 17: a start above the circle's velocity lowers the junction before it.
void LowerJunction(const PathAxes& p, double t) {
    // The last queued element and VDNL are lowered under one lock by the same factor, so the end
    // of the previous move still matches the start velocity that MFmh gives the circle. The end
    // velocity may not exceed the lowered junction limit.
    RtLock lock;
    for (int i = 0; i < p.n; ++i) {
        const int a = AxisIndexOf(p.word[static_cast<std::size_t>(i)]);
        const Elem e = LastSeg(Axis(a));
        if (e) {
            e.vjmax(e.vjmax() * t);
            e.vend(std::min(e.vend(), e.vjmax()));
        }
        VDNL[static_cast<std::size_t>(a)] *= t;
    }
}

bool CircleRunnable(const CircleSegment& c, const Arc& arc, const Mode& m) {
    if (c.vmax < 1e-20) RaiseError(kErrNoVelocity);
    if (c.acc < 1e-20) RaiseError(kErrNoAcceleration);
    // The tolerant mode lets only a zero velocity or acceleration through. A zero angle or a zero
    // radius refuses the circle in either mode.
    bool ok = (CP().MODEREG & kPathTolerant) || (c.acc > 0 && c.vmax > 0);
    if (c.angle == 0) RaiseError(wire::kErrorregZeroDistance), ok = false;
    if (arc.k == 0 || arc.l == 0) RaiseError(kErrRadiusChanges), ok = false;
    if (!ok) ReportProfile(6, "vl or ac is Zero or radius isn't constant!", m);
    return ok;
}

// Step 21: the elements of the further axes, the circle, the commit and the start.
void SpoolCircle(const PathAxes& p, const CircleCommand& cc, const CircleSegment& c, const Arc& arc,
                 Mode& m) {
    // A started circle first brings its axes into direct mode, before anything is queued, and
    // starts them only after the commit. A chained one is just added to the queue.
    const bool started = !(m.flags & kModeChained);
    if (started) DirectMode(p.n, p.word.data());
    SyncGroupOf(m, p.n, p.word.data());
    ElementTable elems{};
    const std::int32_t opcode = LinearOpcode(m);
    const QueueSpan span(p.n, p.word.data());
    for (int i = 2; i < p.n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const int a = AxisIndexOf(p.word[ii]);
        // Each further axis gets the length and velocity profile of the circle, so that it begins
        // and ends together with it.
        Segment s{c.acc, c.vmax, c.vend, c.vstart, 0.0, 0.0, c.len, c.kind};
        if (cc.helix) {
            s.dist = p.dist[ii];
            s.target = p.pos[ii];
        } else {
            // Without a helix the further axes stand still: distance 0 with the present position
            // as target. They still receive an element that lasts as long as the circle.
            GdC& g = Axis(a);
            g.effcirc = 2 * kPi * Ext(g).effradius;
            s.target = DPL[static_cast<std::size_t>(a)];
        }
        mlspoolSeq(opcode, p.word[ii], s, m, elems);
    }
    const std::int32_t circleaxes[2] = {p.word[0], p.word[1]};
    mcspoolSeq(cc.circle, circleaxes, c, arc.k, arc.l, m, elems);
    // The elements of all axes are gathered in elems and committed together, after the circle's
    // own two. The backward pass then works on the committed elements and comes before the start.
    ActivateSpooler(p.n, p.word.data(), elems, CP().MODEREG & kPathLookAhead);
    LookAheadSeqBackward(p.n, p.word.data(), elems);
    if (!started) return;
    StartAxes(p.n, p.word.data());
}

// Steps 7 to 12: units, start angle, arc angle, radii. False when the move is refused.
bool Geometry(PathAxes& p, const CircleCommand* cc, Arc& arc, Mode& m,
              const std::array<bool, kAxisRecords>& still, bool& refused) {
    const bool absolute = cc != nullptr && cc->absolute;
    // Must come first: ConvertAxis sets effcirc, which PathFactor uses, and rescales DPL for
    // rotary axes. Reading DPL earlier would mix units. Only helix axes in the linear mode add
    // their distance to the path length.
    for (int i = 0; i < p.n; ++i)
        ConvertAxis(p, i, absolute, still[static_cast<std::size_t>(i)],
                    i >= 2 && cc != nullptr && cc->helix && (m.flags & kModeLinear));
    const std::size_t x = static_cast<std::size_t>(AxisIndexOf(p.word[0]));
    const std::size_t y = static_cast<std::size_t>(AxisIndexOf(p.word[1]));
    arc.cx *= PathFactor(Axis(static_cast<int>(x)), static_cast<int>(x));
    arc.cy *= PathFactor(Axis(static_cast<int>(y)), static_cast<int>(y));
    // The centre offset is made absolute with the start position. The flag is cleared in the
    // caller's mode, so the offset is not added again by a later step that looks at it.
    if (m.flags & kModeCentreRel) {
        arc.cx += DPL[x];
        arc.cy += DPL[y];
        m.flags &= ~kModeCentreRel;
    }
    // A relative circle is calculated with its start as the origin, an absolute one in axis
    // coordinates.
    const double sx = absolute ? DPL[x] : 0.0, sy = absolute ? DPL[y] : 0.0;
    if (cc == nullptr) {
        board::printk(KERN_ERR "unknown opcode in MFsmh\n");
        RaiseError(wire::kErrorregCommand);
        arc.alpha0 = 0.0;
    } else {
        arc.alpha0 = WinkelImKreis(sx, arc.cx, sy, arc.cy);
    }
    const double ox = arc.cx - sx, oy = arc.cy - sy;  // centre offset from the start
    arc.k = std::sqrt(ox * ox + oy * oy);
    arc.l = arc.k;
    // The end point takes precedence over the angle from the command and also fixes the end
    // radius. The tolerance is in degrees.
    if (m.flags & kModeEndPoint) {
        const double tol = (m.flags & kModeNoFullCircleTolerance) ? 0.0 : 0.01;
        const double ex = p.pos[0], ey = p.pos[1];
        arc.angle = AngleToEnd(WinkelImKreis(ex, arc.cx, ey, arc.cy), arc.alpha0,
                               (m.flags & kModeNegative) != 0, tol);
        arc.l = std::hypot(ex - arc.cx, ey - arc.cy);
    }
    BoundingFactors(arc.alpha0, arc.angle, arc.o, arc.h);
    // Only now may the centre become an offset from the start, because the angle and the end
    // radius above needed it in the coordinates of the end point.
    arc.cx = ox;
    arc.cy = oy;
    if (arc.k < 1e-10) {
        RaiseError(kErrRadius);
        ReportProfile(4, "circle radius is Zero!", m);
        refused = true;
        return false;
    }
    return true;
}

}  // namespace

// The array circle holds acceleration, velocity, end velocity, angle in degrees and the two centre
// coordinates. The first two axes form the circle. The steps run from list check through geometry,
// velocity limits and look-ahead to the spooling, and each refusal returns before SpoolCircle, so
// that no element of a refused circle is queued.
void MFmh(int n, const std::int32_t* axes, const double circle[6], const double* pos, Mode& m,
          std::int32_t command) {
    if (n < 2 || n > kAxisRecords) {
        board::printk(KERN_ERR "Parameters in Circular Command not valid!\n");
        RaiseError(wire::kErrorregCommand);
        return;
    }
    PathAxes p;
    p.n = n;
    for (int i = 0; i < n; ++i) p.pos[static_cast<std::size_t>(i)] = pos != nullptr ? pos[i] : 0.0;
    Arc arc;
    arc.angle = circle[3];
    arc.cx = circle[4];
    arc.cy = circle[5];
    std::array<bool, kAxisRecords> still{};
    PrepareList(p, axes, arc, m, still);
    for (int i = 0; i < p.n; ++i)
        if (AxisIndexOf(p.word[static_cast<std::size_t>(i)]) >= AxisCount()) return;
    if (CamDrivesListedAxis(n, axes, "circle")) return;
    // Without an end point the first two positions carry no meaning and are cleared, so that they
    // cannot act as a distance.
    if (!(m.flags & kModeEndPoint)) p.pos[0] = p.pos[1] = 0.0;
    const bool chained = (m.flags & kModeChained) != 0;
    GetDplVdnl(chained ? 150 : 149, n, p.word.data());
    CircleSegment c;
    ScaleProfile(circle, c.acc, c.vmax, c.vend, m);
    const CircleCommand* cc = CircleCommandOf(command);
    bool refused = false;
    // Geometry goes on with an unknown command after reporting it, so the null test here is what
    // ends the move. From this point on cc is valid.
    if (!Geometry(p, cc, arc, m, still, refused) || cc == nullptr) return;
    c.angle = arc.angle;
    c.cx = arc.cx;
    c.cy = arc.cy;
    const std::size_t x = static_cast<std::size_t>(AxisIndexOf(p.word[0]));
    const std::size_t y = static_cast<std::size_t>(AxisIndexOf(p.word[1]));
    const double sv2 = VDNL[x] * VDNL[x] + VDNL[y] * VDNL[y];
    double t = 1.0;
    if (CP().MODEREG & kPathLookAhead) {
        CentripetalLimit(p, arc, c);
        // The factor that brings the incoming speed down to the circle's limit. Arriving at 100
        // with a limit of 80 gives t = 0.8, which scales the start velocity here and the previous
        // element in LowerJunction.
        if (c.vmax * c.vmax < sv2) t = c.vmax / std::sqrt(sv2);
    }
    // The mean radius gives the arc length when the radius changes. Radii of 10 and 12 over 90
    // degrees give 11 * pi / 2 = 17.28.
    const double arclen = std::fabs((arc.k + arc.l) / 2 * arc.angle * kDeg);
    // The arc and the travel of the summed further axes are perpendicular, so their squares add up
    // to the square of the helix length.
    double len2 = arclen * arclen + p.len2();
    double vstart2 = sv2 + p.vstart2();
    bool extramove = false;
    // If only axes outside the normal path sum move, their travel becomes the length. Such a move
    // begins and ends at rest, and StopChainBefore makes the move before it end at zero as well.
    if (len2 <= 1e-40 && p.extramoved) {
        len2 = p.extra;
        c.vend = 0.0;
        vstart2 = 0.0;
        extramove = true;
    } else if (len2 <= 1e-40) {
        if (p.idle || (CP().MODEREG & kPathTolerant)) return;
        RaiseError(wire::kErrorregZeroDistance);
        ReportProfile(5, "moving distance ist to small!", m);
        return;
    }
    c.len = std::sqrt(len2);
    c.vstart = t * std::sqrt(vstart2);
    if (t < 1) LowerJunction(p, t);
    if (extramove) StopChainBefore(p);
    velReduction_AxBit = accReduction_AxBit = 0;
    if (chained && (CP().MODEREG & kPathAxisLimits)) {
        std::array<double, kAxisRecords> limpos = p.pos;
        // The axis limits are judged by the length of the arc, not by the end point, which for a
        // full circle would equal the start.
        limpos[0] = arclen + (cc->absolute ? DPL[x] : 0.0);
        limpos[1] = arclen + (cc->absolute ? DPL[y] : 0.0);
        // The factors are passed as h and then o, the reverse of CentripetalLimit. On a circle the
        // speed of the first axis follows the sine, while its centripetal acceleration follows the
        // cosine.
        SetVbMax(m, n, p.word.data(), RefOf(c), limpos.data(), arc.h, arc.o);
    }
    LookAheadForward(&c.vstart, &c.vend, &c.vmax, c.acc, c.len);
    // In a plain circle only the two circle axes move, so the others are left out of this limit.
    GetTVLmax(m, cc->helix ? n : 2, p.word.data(), RefOf(c), p.dist.data(), &c);
    if (!CircleRunnable(c, arc, m)) return;
    c.kind = GetRdLdCmdSpez();
    SpoolCircle(p, *cc, c, arc, m);
}

// Writes one arc element for each of the two axes, both with the same profile and angles. They
// differ in opcode, in the centre coordinate and in using cosine or sine. The centre in c must be
// the offset from the start. k is the start radius and l the end radius.
void mcspoolSeq(std::int32_t command, const std::int32_t circleaxes[2], const CircleSegment& c,
                double k, double l, Mode& m, ElementTable& elems) {
    ArcOpcodes ops{command, 0, 0};
    for (const ArcOpcodes& o : kArcOpcodes)
        if (o.command == command) ops = o;
    // The start angle is the direction from the centre to the start, that is of (-cx, -cy). The
    // arc tangent covers only half the circle, so a centre on the positive side needs a further
    // half turn. With cx = cy = 10 it gives 45 degrees, corrected to -135.
    double alpha0;
    if (c.cx != 0)
        alpha0 = std::atan(c.cy / c.cx);
    else
        alpha0 = c.cy > 0 ? -kPi / 2 : kPi / 2;
    if (c.cx > 0) alpha0 = alpha0 < 0 ? alpha0 + kPi : alpha0 - kPi;
    const double d = c.angle >= 0 ? 1.0 : -1.0;
    const double alpha1 = c.angle * kDeg + alpha0;
    const bool chained = command == 49 || command == 50;
    for (int i = 0; i < 2; ++i) {
        const int a = AxisIndexOf(circleaxes[i]);
        GdC& g = Axis(a);
        if (g.lsm < 137 && (g.axst & wire::kAxstCl)) RaiseError(wire::kErrorregSpoolerOverrun);
        const double qc = AxisQc(a, c.kind);
        const double cofs = i == 0 ? c.cx : c.cy;
        wire::ArcElement e{};
        e.h.opcode = i == 0 ? ops.x : ops.y;
        e.h.acc = c.acc;
        e.h.vmax = c.vmax;
        e.h.vend = c.vend;
        e.h.vstart = c.vstart;
        e.h.len = c.len;
        // The tangent at the end of the arc as a unit vector, reversed for a negative sweep.
        e.h.dir = i == 0 ? -std::sin(alpha1) * d : std::cos(alpha1) * d;
        e.h.sscale = qc;
        e.h.vjmax = c.vend;
        e.h.flags = FilteredFlags(m, g);
        e.h.task = m.task;
        e.h.pcap = m.task == -1 ? m.pcapindex : m.line;
        e.pathvel = m.pathvel;
        // Radians of arc for each unit of path. For a helix the length includes the further axes,
        // so the angle is still complete exactly at the end of the path. A quarter circle of
        // radius 10 gives 1.5708 / 15.708 = 0.1.
        e.angfactor = c.len != 0 ? c.angle * kDeg / c.len : 0.0;
        e.crad = k;
        e.cradd = l - k;
        e.cang = alpha0;
        e.ccen = cofs;
        RtLock lock;
        // With nothing queued the last segment is stale. It must be cleared before it is copied to
        // prev, or the new element would be linked to one that is gone.
        if (g.nspooled < 1 || g.npathseg == 0) g.lastseg = {};
        NoteQueuedBy(g, m.task);
        std::uint8_t* at = BeginElement(g, wire::kArcElementBytes, elems);
        e.h.prev = g.lastseg;
        PcapSequenceCheck(g, m);
        // BeginElement can return null. The copy is then skipped, while the bookkeeping below
        // still runs.
        if (at != nullptr) std::memcpy(at, &e, sizeof e);
        if (chained) {
            g.elvep = wire::Ref32<double>(g.spwr.offset() + offsetof(wire::PathHeader, vend));
            g.elflags |= kElVep;
        }
        g.ellen = wire::kArcElementBytes;
        g.elcount = g.elsegcount = 1;
        // The end point relative to the start: centre offset plus end radius. With the centre at
        // (-10, 0), radius 10 and a quarter turn from angle 0, the axes end at -10 and 10, each
        // times its factor qc.
        g.elendpos = qc * (cofs + l * (i == 0 ? std::cos(alpha1) : std::sin(alpha1)));
        g.elendvel =
            i == 0 ? -c.vend * qc * d * std::sin(alpha1) : c.vend * qc * d * std::cos(alpha1);
        g.elflags |= kElCharge | kElCount | kElSegment | kElTpAdd | kElTv | kElWrap;
    }
}

// ---------------------------------------------------------------------------------------------
// MFmc3d

namespace {

// A right-handed frame whose h points along the normal, while u and w span the circle's plane. The
// defaults describe a normal along z, for which u, w and h are simply x, y and z.
struct Plane {
    double cphi = 0, sphi = 1, b = 0, a = 1;
    double u(double x, double y, double z) const { return x * sphi - y * b * cphi - z * a * cphi; }
    double w(double, double y, double z) const { return y * a - z * b; }
    double h(double x, double y, double z) const { return x * cphi + y * b * sphi + z * a * sphi; }
};

// Only the direction of the normal matters, because both steps divide by a length. A normal along
// x keeps the default a and b, and a zero normal leaves the whole default frame, so neither
// divides by zero.
Plane PlaneOf(double nx, double ny, double nz) {
    Plane p;
    const double l = std::sqrt(ny * ny + nz * nz);
    if (!(l < 1e-20)) p.b = ny / l, p.a = nz / l;
    const double t = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(t < 1e-20)) p.cphi = nx / t, p.sphi = (p.b * ny + p.a * nz) / t;
    return p;
}

struct Circle3d {
    Plane pl;
    double acc = 0, vmax = 0, vend = 0, vstart = 0;
    double arc = 0;  // radians, signed
    double e = 0;    // radius
    double alpha0 = 0;
    // Centre and start in plane coordinates. The height h is the same for the whole circle and is
    // taken from the start point.
    double cu = 0, cw = 0, u0 = 0, w0 = 0, h = 0;
};

// The end offset and end velocity of one of the three axes (increments).
void EndOf3d(const Circle3d& c, int axis, double qc, double& pos, double& vel) {
    // The end offset is found in the plane and turned back into the three axes by the inverse of
    // Plane's rotation. The height does not appear since it does not change. In the default plane
    // the offsets are du, dw and 0.
    const double a1 = c.arc + c.alpha0;
    const double du = (c.cu - c.u0) + c.e * std::cos(a1);
    const double dw = (c.cw - c.w0) + c.e * std::sin(a1);
    const double d = c.arc < 0 ? -1.0 : 1.0;
    const double s = std::sin(a1) * c.vend * d, k = std::cos(a1) * c.vend * d;
    const Plane& p = c.pl;
    if (axis == 0) {
        pos = qc * du * p.sphi;
        vel = qc * (-s * p.sphi);
    } else if (axis == 1) {
        pos = qc * (-du * p.cphi * p.b + dw * p.a);
        vel = qc * (s * p.cphi * p.b + k * p.a);
    } else {
        pos = qc * (-du * p.cphi * p.a - dw * p.b);
        vel = qc * (s * p.cphi * p.a - k * p.b);
    }
}

void Spool3d(const std::int32_t* words, const Circle3d& c, bool chained, std::int32_t task,
             ElementTable& elems) {
    const int kind = GetRdLdCmdSpez();
    const std::int32_t base = chained ? wire::kOpArc3dSeqX : wire::kOpArc3dX;
    const QueueSpan span(3, words);
    RtLock lock;
    for (int i = 0; i < 3; ++i) {
        const int a = AxisIndexOf(words[i]);
        GdC& g = Axis(a);
        const double qc = CTRLRGetFactorQC_as(a, kind);
        if (g.lsm < 120 && (g.axst & wire::kAxstCl)) RaiseError(wire::kErrorregSpoolerOverrun);
        NoteQueuedBy(g, task);
        std::uint8_t* at = BeginElement(g, wire::kArc3dElementBytes, elems);
        g.lastseg = {};
        // The path runs over the angle here, so acceleration and velocities are divided by the
        // radius: 100 at radius 50 becomes 2 radians per unit of time. The radius must not be
        // zero, which MFmc3d has tested before. The opcodes of the three axes are consecutive.
        const wire::Arc3dElement e{
            base + i,  {},       c.acc / c.e, c.vmax / c.e, c.vend / c.e, c.vstart / c.e,
            c.arc,     c.alpha0, c.e * qc,    c.cu * qc,    {},           0,
            c.cw * qc, c.h * qc, c.pl.cphi,   c.pl.sphi,    c.pl.b,       c.pl.a};
        if (at != nullptr) std::memcpy(at, &e, sizeof e);
        g.ellen = wire::kArc3dElementBytes;
        g.elcount = g.elsegcount = 1;
        // The target follows the end point for started and chained circles alike, so that
        // the next move starts from it.
        EndOf3d(c, i, qc, g.elendpos, g.elendvel);
        g.elflags |= kElCharge | kElCount | kElSegment | kElTpAdd | kElTv | kElWrap;
    }
}

}  // namespace

// The array circle holds the profile (three values), the angle in degrees, the centre and the
// normal. The first three axes are the space of the circle and any further ones stand still. The
// start point defines the radius, so the arc has no separate end radius.
void MFmc3d(int n, const std::int32_t* axes, const double circle[10], Mode& m) {
    if (n < 3 || n > kAxisRecords) {
        board::printk(KERN_ERR "Parameters in Circular-3D Command not valid!\n");
        return;
    }
    std::array<std::int32_t, kAxisRecords> words{};
    for (int i = 0; i < n; ++i) {
        words[static_cast<std::size_t>(i)] = axes[i] & (0x0FFFFFFF | kAxisWordCutVel);
        if (AxisIndexOf(words[static_cast<std::size_t>(i)]) >= AxisCount()) return;
    }
    if (CamDrivesListedAxis(n, axes, "circle")) return;
    const bool chained = (m.flags & kModeChained) != 0;
    GetDplVdnl(chained ? 150 : 149, n, words.data());
    Circle3d c;
    ScaleProfile(circle, c.acc, c.vmax, c.vend, m);
    const double lf = LengthFactor(CP().pathunit);
    double cen[3] = {circle[4] * lf, circle[5] * lf, circle[6] * lf};
    double st[3];
    for (int i = 0; i < 3; ++i) {
        st[i] = DPL[static_cast<std::size_t>(AxisIndexOf(words[static_cast<std::size_t>(i)]))];
        // A relative centre is moved to absolute coordinates, because the start point is projected
        // into the plane in absolute coordinates too.
        if (!(m.flags & kModeAbsolute)) cen[i] += st[i];
    }
    c.pl = PlaneOf(circle[7] * lf, circle[8] * lf, circle[9] * lf);
    c.cu = c.pl.u(cen[0], cen[1], cen[2]);
    c.cw = c.pl.w(cen[0], cen[1], cen[2]);
    c.u0 = c.pl.u(st[0], st[1], st[2]);
    c.w0 = c.pl.w(st[0], st[1], st[2]);
    c.h = c.pl.h(st[0], st[1], st[2]);
    c.e = std::hypot(c.cu - c.u0, c.cw - c.w0);
    getStartwinkel(c.u0, c.w0, c.cu, c.cw, &c.alpha0);
    double sv2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double v =
            VDNL[static_cast<std::size_t>(AxisIndexOf(words[static_cast<std::size_t>(i)]))];
        sv2 += v * v;
    }
    c.vstart = std::sqrt(sv2);
    c.vend = std::min(c.vend, c.vmax);
    c.arc = circle[3] * kDeg;

    if (c.vmax < 1e-20) RaiseError(kErrNoVelocity);
    if (c.acc < 1e-20) RaiseError(kErrNoAcceleration);
    bool ok = (CP().MODEREG & kPathTolerant) || (c.acc > 0 && c.vmax > 0);
    if (c.arc == 0) RaiseError(wire::kErrorregZeroDistance), ok = false;
    if (c.e <= 1e-20) RaiseError(kErrRadiusChanges), ok = false;
    // Has to return before the elements are built, since their profiles are divided by the radius
    // c.e.
    if (!ok) {
        ReportProfile(3, "vl or ac is Zero!", m);
        return;
    }
    if (!chained) {
        CTRLRWaitSyncSema(n, words.data());
        RtLock lock;
        for (int i = 0; i < n; ++i)
            switch_to_direct_mode(Axis(AxisIndexOf(words[static_cast<std::size_t>(i)])));
    }
    SyncGroupOf(m, n, words.data());
    ElementTable elems{};
    for (int i = 3; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const double start = DPL[static_cast<std::size_t>(AxisIndexOf(words[ii]))];
        // The length is the swept angle in radians and the profile is divided by the radius, as in
        // Spool3d. With a distance of 0 the axis holds its position for as long as the circle
        // runs.
        Segment s{c.acc / c.e, c.vmax / c.e, c.vend / c.e,     c.vstart / c.e,
                  0.0,         start,        std::fabs(c.arc), GetRdLdCmdSpez()};
        mlspoolSeq(LinearOpcode(m), words[ii], s, m, elems);
    }
    Spool3d(words.data(), c, chained, m.task, elems);
    ActivateSpooler(n, words.data(), elems, 0);
    if (chained) return;
    StartAxes(n, words.data());
}

}  // namespace zmu::motion
