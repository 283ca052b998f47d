// Path moves end to end: commands build the elements, the profile generator runs them, and the
// geometric invariants are checked on every sample of the `dp` trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "path_world.h"
#include "zmu/board/log.h"

namespace zmu::motion::test {
namespace {

constexpr double kPi = std::numbers::pi;

// Straight lines: on the line within 1e-9 of its length, never faster than vmax, at the target.
TEST(PathMoves, StraightLineStaysOnItsLineBelowVmax) {
    struct Case {
        const char* name;
        std::vector<double> target;  // mm
        bool absolute;
        double vel;  // mm/s
    };
    const Case cases[] = {
        {"two axes relative", {30, 40}, false, 50},
        {"three axes absolute", {-12.5, 70, 33.3}, true, 80},
        {"one axis", {25}, false, 40},
        {"short line that never reaches vmax", {0.3, -0.4, 0.1}, false, 200},
    };
    for (const Case& c : cases) {
        PathWorld w;
        const int n = static_cast<int>(c.target.size());
        std::vector<std::int32_t> axes;
        std::vector<int> ax;
        for (int i = 0; i < n; ++i) axes.push_back(i), ax.push_back(i);
        const double profile[3] = {500, c.vel, 0};
        Mode m;
        m.flags = c.absolute ? 0x11 : 0x1;
        MFml(n, axes.data(), profile, c.target.data(), m,
             c.absolute ? wire::kOpLineAbsolute : wire::kOpLine);
        ASSERT_EQ(w.cp.ERRORREG, 0u) << c.name;
        const auto t = w.Trace(ax);
        ASSERT_FALSE(t.empty()) << c.name;
        std::vector<double> end;
        double len = 0;
        for (double x : c.target) end.push_back(x * PathWorld::kIncrPerMm), len += x * x;
        len = std::sqrt(len) * PathWorld::kIncrPerMm;
        const double vmax = c.vel;  // increments per sample
        for (std::size_t k = 1; k < t.size(); ++k) {
            // distance of the point from the line through 0 and the end
            double dot = 0;
            for (int i = 0; i < n; ++i) dot += t[k][i] * end[i] / len;
            double dev = 0;
            for (int i = 0; i < n; ++i) {
                const double d = t[k][i] - dot * end[i] / len;
                dev += d * d;
            }
            ASSERT_LE(std::sqrt(dev), 1e-9 * len) << c.name << " sample " << k;
            ASSERT_LE(Dist(t[k], t[k - 1]), vmax * (1 + 1e-12)) << c.name << " sample " << k;
        }
        for (int i = 0; i < n; ++i) EXPECT_EQ(t.back()[i], end[i]) << c.name << " axis " << i;
    }
}

// Circle invariants over a trace: |p - c| = R, the angle monotone in the turning direction, the
// programmed end point reached.
void ExpectOnCircle(const std::vector<PathWorld::Point>& t, double cx, double cy, double r,
                    double sign, double ex, double ey, const char* name) {
    double last = std::atan2(t[0][1] - cy, t[0][0] - cx), turned = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
        ASSERT_NEAR(std::hypot(t[k][0] - cx, t[k][1] - cy), r, 1e-9 * r) << name << " " << k;
        const double a = std::atan2(t[k][1] - cy, t[k][0] - cx);
        double step = a - last;
        if (step > kPi) step -= 2 * kPi;
        if (step < -kPi) step += 2 * kPi;
        ASSERT_GE(step * sign, -1e-12) << name << " sample " << k;
        turned += step;
        last = a;
    }
    EXPECT_NEAR(t.back()[0], ex, 1e-9 * r) << name;
    EXPECT_NEAR(t.back()[1], ey, 1e-9 * r) << name;
    (void)turned;
}

TEST(PathMoves, CircleKeepsItsRadiusAndEndsAtItsEndPoint) {
    struct Case {
        const char* name;
        std::int32_t command;
        double angle;   // degrees
        double cx, cy;  // mm (relative to the start, or absolute)
        double sx, sy;  // start position, mm
    };
    const Case cases[] = {
        {"quarter, relative", 43, 90, 20, 0, 0, 0},
        {"three quarters negative", 43, -270, 0, 15, 0, 0},
        {"full circle", 43, 360, -10, -10, 0, 0},
        {"absolute centre away from the origin", 44, 135, 5, 8, 25, 8},
    };
    for (const Case& c : cases) {
        PathWorld w;
        w.cp.MODEREG = 0x100;  // keep the fraction of an increment at the end
        const double k = PathWorld::kIncrPerMm;
        w.g(0).dp = w.g(0).tp = c.sx * k;
        w.g(1).dp = w.g(1).tp = c.sy * k;
        const std::int32_t axes[2] = {0, 1};
        const double circle[6] = {400, 60, 0, c.angle, c.cx, c.cy};
        Mode m;
        m.flags = c.command == 44 ? 0x12 : 0x2;
        MFmh(2, axes, circle, nullptr, m, c.command);
        ASSERT_EQ(w.cp.ERRORREG, 0u) << c.name;
        const auto t = w.Trace({0, 1});
        ASSERT_FALSE(t.empty()) << c.name;
        const double ccx = (c.command == 44 ? c.cx : c.sx + c.cx) * k;
        const double ccy = (c.command == 44 ? c.cy : c.sy + c.cy) * k;
        const double r = std::hypot(c.sx * k - ccx, c.sy * k - ccy);
        const double a1 = std::atan2(c.sy * k - ccy, c.sx * k - ccx) + c.angle * kPi / 180;
        ExpectOnCircle(t, ccx, ccy, r, c.angle > 0 ? 1 : -1, ccx + r * std::cos(a1),
                       ccy + r * std::sin(a1), c.name);
        // never faster than the path velocity
        for (std::size_t s = 1; s < t.size(); ++s)
            ASSERT_LE(Dist(t[s], t[s - 1]), 60 * (1 + 1e-9)) << c.name;
    }
}

// A spiral: the end point at another radius than the start; the radius changes linearly with
// the angle and the arc ends exactly at the end point.
TEST(PathMoves, SpiralRadiusIsLinearInTheAngle) {
    PathWorld w;
    w.cp.MODEREG = 0x100;
    const double k = PathWorld::kIncrPerMm;
    const std::int32_t axes[2] = {0, 1};
    const double circle[6] = {400, 50, 0, 0, 10, 0};
    const double end[2] = {10, 15};  // relative to the start: 15 mm from the centre, at 90 deg
    Mode m;
    m.flags = 0x82;
    MFmh(2, axes, circle, end, m, 43);
    ASSERT_EQ(w.cp.ERRORREG, 0u);
    const auto t = w.Trace({0, 1});
    ASSERT_FALSE(t.empty());
    double last = kPi, turned = 0;
    for (const auto& p : t) {
        const double a = std::atan2(p[1], p[0] - 10 * k);
        double step = a - last;
        if (step > kPi) step -= 2 * kPi;
        if (step < -kPi) step += 2 * kPi;
        ASSERT_GE(step, -1e-12);
        turned += step;
        last = a;
        const double r = (10 + 5 * turned / (1.5 * kPi)) * k;
        ASSERT_NEAR(std::hypot(p[0] - 10 * k, p[1]), r, 1e-9 * 15 * k);
    }
    EXPECT_NEAR(turned, 1.5 * kPi, 1e-12);
    EXPECT_NEAR(t.back()[0], 10 * k, 1e-9 * 15 * k);
    EXPECT_NEAR(t.back()[1], 15 * k, 1e-9 * 15 * k);
}

// The stop marker ends a running path move along its geometry, braking with the path
// acceleration, not with the axes' own stop decelerations (set here far below it and different
// per axis): on a line the set-point stays on the line, on an arc on its circle.
TEST(PathMoves, StopMarkerBrakesAlongTheRunningMove) {
    struct Case {
        const char* name;
        bool arc;
    };
    const double k = PathWorld::kIncrPerMm;
    const double brake = 50.0 * 50.0 / (2 * 0.5);  // (50 mm/s)² / 2·500 mm/s², in increments
    for (const Case c : {Case{"line", false}, Case{"arc", true}}) {
        PathWorld w;
        w.ac[0].sdec.incr = 0.01;
        w.ac[1].sdec.incr = 0.03;
        const std::int32_t axes[2] = {0, 1};
        Mode m;
        if (c.arc) {
            w.cp.MODEREG = 0x100;
            const double circle[6] = {500, 50, 0, 360, 20, 0};  // centre 20 mm to the right
            m.flags = 0x2;
            MFmh(2, axes, circle, nullptr, m, 43);
        } else {
            const double profile[3] = {500, 50, 0}, pos[2] = {60, 80};
            m.flags = 0x1;
            MFml(2, axes, profile, pos, m, wire::kOpLine);
        }
        ASSERT_EQ(w.cp.ERRORREG, 0u) << c.name;
        // Distance from the geometry and the path length run along it.
        auto off = [&](const PathWorld::Point& p) {
            return c.arc ? std::fabs(std::hypot(p[0] - 20 * k, p[1]) - 20 * k)
                         : std::fabs(p[0] * 0.8 - p[1] * 0.6);
        };
        auto between = [&](const PathWorld::Point& p, const PathWorld::Point& q) {
            if (!c.arc) return Dist(p, q);
            const double turn = std::remainder(
                std::atan2(q[1], q[0] - 20 * k) - std::atan2(p[1], p[0] - 20 * k), 2 * kPi);
            return 20 * k * std::fabs(turn);
        };
        for (int s = 0; s < 300; ++s) w.Sample();
        const PathWorld::Point at{w.g(0).dp, w.g(1).dp};
        MFms(2, axes);
        const auto rest = w.Trace({0, 1});
        ASSERT_FALSE(rest.empty()) << c.name;
        for (std::size_t s = 0; s < rest.size(); ++s)
            ASSERT_LE(off(rest[s]), 1e-6 * k) << c.name << " sample " << s;
        EXPECT_NEAR(between(at, rest.back()), brake, 50.0) << c.name;
        EXPECT_EQ(w.g(0).nspooled, 0) << c.name;
    }
}

// A cut-velocity axis in an arc's list: each fault of its set-up has its own message and error
// bit 0x200, and the move goes on; a valid set-up (translatoric radius sources, a length as the
// interpolation unit, not a circle axis) says nothing.
TEST(PathMoves, ArcCutVelocityAxisReportsEachFaultOfItsSetUp) {
    const char* const kCircleAxis = "Circular-Axis 0 is not suitable for Cut-Vel. Axis!\n";
    const char* const kSource1 = "Axis 4 is not suitable for Cut-Vel. Radius-Sorce!\n";
    const char* const kSource2 = "Axis 5 is not suitable for Cut-Vel. Radius-Source!\n";
    const char* const kUnit = "Interpolation Unit is not suitable for Cut-Vel-Interpolation!\n";
    struct Case {
        const char* name;
        std::int32_t src1, src2;
        bool rotarySources;    // axes 4 and 5 in degrees
        bool rotaryUnit;       // the path interpolates in degrees
        bool cutVelOnCircle;   // the first circle axis carries the cut-velocity bit
        std::string expected;  // the messages, in order
    };
    const Case cases[] = {
        {"valid", 0, 1, false, false, false, ""},
        {"valid, one source", 4, -1, false, false, false, ""},
        {"first source rotary", 4, 1, true, false, false, kSource1},
        {"second source rotary", 0, 5, true, false, false, kSource2},
        {"both sources rotary", 4, 5, true, false, false, std::string(kSource1) + kSource2},
        {"rotary interpolation unit", 0, 1, false, true, false, kUnit},
        {"a circle axis", 0, 1, false, false, true, kCircleAxis},
    };
    for (const Case& c : cases) {
        PathWorld w;
        w.g(2).pathvmax.incr = 100.0;  // the cut-velocity axis's largest velocity
        if (c.rotarySources) w.ac[4].gf.uden = w.ac[5].gf.uden = wire::kUnitDeg;
        if (c.rotaryUnit) w.cp.accunit = wire::kUnitDeg;
        const std::int32_t axes[3] = {c.cutVelOnCircle ? (0 | kAxisWordCutVel) : 0, 1,
                                      2 | kAxisWordCutVel};
        const double circle[6] = {400, 50, 0, 90, 10, 0};
        const double pos[3] = {0, 0, 0};
        Mode m;
        m.flags = 0x3;
        m.cutvelsrc1 = c.src1;
        m.cutvelsrc2 = c.src2;
        board::LogCapture log;
        MFmh(3, axes, circle, pos, m, 43);
        std::string said;
        for (const char* text : {kCircleAxis, kSource1, kSource2, kUnit})
            if (log.contains(text)) said += text;
        EXPECT_EQ(said, c.expected) << c.name << "\n" << log.text();
        EXPECT_EQ((w.cp.ERRORREG & wire::kErrorregCommand) != 0, !c.expected.empty())
            << c.name << "\n"
            << log.text();
    }
}

// A helix: the arc in the plane of the first two axes, the third axis linear in the angle.
TEST(PathMoves, HelixHeightIsLinearInTheAngle) {
    PathWorld w;
    w.cp.MODEREG = 0x100;
    const double k = PathWorld::kIncrPerMm;
    const std::int32_t axes[3] = {0, 1, 2};
    const double circle[6] = {400, 50, 0, 540, 10, 0};
    const double pos[3] = {0, 0, 12};
    Mode m;
    m.flags = 0x3;
    MFmh(3, axes, circle, pos, m, 45);
    ASSERT_EQ(w.cp.ERRORREG, 0u);
    const auto t = w.Trace({0, 1, 2});
    ASSERT_FALSE(t.empty());
    double last = kPi, turned = 0;  // the start lies at 180 degrees about the centre
    for (const auto& p : t) {
        ASSERT_NEAR(std::hypot(p[0] - 10 * k, p[1]), 10 * k, 1e-9 * 10 * k);
        double a = std::atan2(p[1], p[0] - 10 * k);
        double step = a - last;
        if (step > kPi) step -= 2 * kPi;
        if (step < -kPi) step += 2 * kPi;
        turned += step;
        last = a;
        ASSERT_NEAR(p[2], 12 * k * turned / (3 * kPi), 1e-9 * 12 * k);
    }
    EXPECT_NEAR(turned, 3 * kPi, 1e-12);
    EXPECT_NEAR(t.back()[2], 12 * k, 1e-9);
}

// A circle in a tilted plane stays in its plane and on its sphere, and the target of every axis
// is the end point when the move is started.
TEST(PathMoves, Circle3dStaysInItsPlaneAndOnItsSphere) {
    struct Case {
        const char* name;
        double angle;
        double c[3];  // centre relative to the start, mm
        double nrm[3];
    };
    const Case cases[] = {
        {"tilted plane", 270, {10, 0, 0}, {0, 1, 1}},
        {"xy plane, negative", -120, {0, 8, 0}, {0, 0, 1}},
        {"general normal", 200, {3, -4, 0}, {4, 3, 2}},
    };
    for (const Case& c : cases) {
        PathWorld w;
        w.cp.MODEREG = 0x100;
        const double k = PathWorld::kIncrPerMm;
        const std::int32_t axes[3] = {0, 1, 2};
        const double circle[10] = {300,    40,     0,        c.angle,  c.c[0],
                                   c.c[1], c.c[2], c.nrm[0], c.nrm[1], c.nrm[2]};
        Mode m;
        MFmc3d(3, axes, circle, m);
        ASSERT_EQ(w.cp.ERRORREG, 0u) << c.name;
        const std::vector<double> centre{c.c[0] * k, c.c[1] * k, c.c[2] * k};
        const double r = Dist(centre, {0, 0, 0});
        const double nl =
            std::sqrt(c.nrm[0] * c.nrm[0] + c.nrm[1] * c.nrm[1] + c.nrm[2] * c.nrm[2]);
        std::vector<double> tp{w.g(0).tp, w.g(1).tp, w.g(2).tp};
        const auto t = w.Trace({0, 1, 2});
        ASSERT_FALSE(t.empty()) << c.name;
        for (const auto& p : t) {
            ASSERT_NEAR(Dist(p, centre), r, 1e-9 * r) << c.name;
            double h = 0;
            for (int i = 0; i < 3; ++i) h += (p[i] - centre[i]) * c.nrm[i] / nl;
            ASSERT_NEAR(h, 0.0, 1e-9 * r) << c.name;
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.back()[i], tp[i], 1e-9 * r) << c.name;
    }
}

// A chained 3-D circle leaves its axes' target and end velocity at its end point, the velocity
// along the arc's direction of turn.
TEST(PathMoves, Chained3dCircleEndsAtItsEndPointInItsDirection) {
    for (double angle : {-90.0, 90.0}) {
        PathWorld w;
        const std::int32_t axes[3] = {0, 1, 2};
        const double circle[10] = {300, 40, 20, angle, 10, 0, 0, 0, 0, 1};
        Mode m;
        m.flags = 0x40;
        MFmc3d(3, axes, circle, m);
        ASSERT_EQ(w.cp.ERRORREG, 0u);
        const double k = PathWorld::kIncrPerMm, v = 20;  // increments per sample
        const double ey = angle < 0 ? 10 : -10;
        EXPECT_NEAR(w.g(0).tp, 10 * k, 1e-6) << angle;
        EXPECT_NEAR(w.g(1).tp, ey * k, 1e-6) << angle;
        EXPECT_NEAR(w.g(0).tv, v, 1e-9) << angle;  // leaving the end point towards +x
        EXPECT_NEAR(w.g(1).tv, 0.0, 1e-9) << angle;
        EXPECT_EQ(w.g(2).tv, 0.0) << angle;
    }
}

// Chained segments with a corner: dp continuous at every join, the axis velocity changes by at
// most the acceleration per sample except at the corner, and there by at most vjump.
TEST(PathMoves, VelocityJumpsOnlyAtCornersAndBoundedByVjump) {
    PathWorld w;
    w.cp.MODEREG = 0x1;
    for (int a = 0; a < 2; ++a) w.g(a).vjump.val = 5.0;  // mm/s: 5 increments per sample
    const std::int32_t axes[2] = {0, 1};
    const double profile[3] = {500, 50, 50};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    const double leg1[2] = {40, 0}, leg2[2] = {0, 30}, leg3[2] = {20, 0};
    MFml(2, axes, profile, leg1, m, wire::kOpLineSeq);
    MFml(2, axes, profile, leg2, m, wire::kOpLineSeq);
    MFml(2, axes, profile, leg3, m, wire::kOpLineSeq);
    ASSERT_EQ(w.cp.ERRORREG, 0u);
    StartAxes(2, axes);
    const auto t = w.Trace({0, 1});
    ASSERT_FALSE(t.empty());
    const double acc = 0.5;  // increments per sample squared
    int corners = 0;
    for (std::size_t k = 1; k + 1 < t.size(); ++k) {
        ASSERT_LE(Dist(t[k], t[k - 1]), 50 * (1 + 1e-12));
        for (int i = 0; i < 2; ++i) {
            const double jump = std::fabs(t[k + 1][i] - 2 * t[k][i] + t[k - 1][i]);
            if (jump > acc * (1 + 1e-9)) {
                ++corners;
                EXPECT_LE(jump, 5.0 + acc) << "sample " << k << " axis " << i;
            }
        }
    }
    EXPECT_GT(corners, 0);
    EXPECT_LE(corners, 2 * 2 * 2);  // two corners, two axes, at most two samples each
    EXPECT_EQ(t.back()[0], 60000.0);
    EXPECT_EQ(t.back()[1], 30000.0);
}

// The corner distance of the axes (mm) rounds the corner of a path move: the velocity step of
// each axis is spread over the blend, at every corner of the chain alike, also for segments
// queued while the first ones run.
TEST(PathMoves, CornerBlendingRoundsTheCornersOfAPathMove) {
    PathWorld w;
    w.cp.MODEREG = 0x1;
    for (int a = 0; a < 2; ++a) w.g(a).cornerdist = 0.5;
    const std::int32_t axes[2] = {0, 1};
    const double profile[3] = {500, 50, 50};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    const double legs[4][2] = {{40, 0}, {0, 40}, {-40, 0}, {0, -30}};
    for (int i = 0; i < 2; ++i) MFml(2, axes, profile, legs[i], m, wire::kOpLineSeq);
    StartAxes(2, axes);
    std::vector<PathWorld::Point> t{{0.0, 0.0}};
    for (int k = 0; k < 300; ++k) {
        w.Sample();
        t.push_back({w.g(0).dp, w.g(1).dp});
    }
    for (int i = 2; i < 4; ++i) MFml(2, axes, profile, legs[i], m, wire::kOpLineSeq);
    ASSERT_EQ(w.cp.ERRORREG, 0u);
    const auto rest = w.Trace({0, 1});
    ASSERT_FALSE(rest.empty());
    t.insert(t.end(), rest.begin() + 1, rest.end());
    double jolt = 0;
    for (std::size_t k = 1; k + 1 < t.size(); ++k)
        for (int i = 0; i < 2; ++i)
            jolt = std::max(jolt, std::fabs(t[k + 1][i] - 2 * t[k][i] + t[k - 1][i]));
    EXPECT_LT(jolt, 2.0);  // without blending the axis velocity steps by 50 at a corner
    EXPECT_EQ(t.back()[0], 0.0);
    EXPECT_EQ(t.back()[1], 10000.0);
}

// Chained lines that pass their corners at the path velocity, each spooled while the one before
// is already running (a program that feeds its moves one by one): the sample that passes a
// corner continues along the next line, so every set-point lies on the polyline.
TEST(PathMoves, ChainedLinesSpooledOneByOneKeepToThePolyline) {
    for (bool lookahead : {true, false}) {
        PathWorld w;
        w.cp.MODEREG = lookahead ? 0x1 : 0x0;
        const std::int32_t axes[3] = {0, 1, 2};
        const double legs[5][3] = {
            {7.3, 0, 0}, {0, 6.1, -0.9}, {-5.2, 3.3, 0}, {4.4, 0, 1.7}, {0, -9.6, 0}};
        std::vector<PathWorld::Point> corners{{0, 0, 0}};
        std::vector<PathWorld::Point> t{{0, 0, 0}};
        for (int i = 0; i < 5; ++i) {
            const double profile[3] = {500, 50, i < 4 ? 50.0 : 0.0};
            Mode m;
            m.flags = 0x41;
            MFml(3, axes, profile, legs[i], m, wire::kOpLineSeq);
            ASSERT_EQ(w.cp.ERRORREG, 0u) << i;
            PathWorld::Point c = corners.back();
            for (int a = 0; a < 3; ++a)
                c[static_cast<std::size_t>(a)] += legs[i][a] * PathWorld::kIncrPerMm;
            corners.push_back(c);
            if (i == 0) StartAxes(3, axes);
            // Runs until this line is taken, and a little further.
            for (int k = 0; k < 20 || w.g(0).nspooled > 0; ++k) {
                ASSERT_LT(k, 100000);
                w.Sample();
                t.push_back({w.g(0).dp, w.g(1).dp, w.g(2).dp});
            }
        }
        const auto rest = w.Trace({0, 1, 2});
        ASSERT_FALSE(rest.empty());
        t.insert(t.end(), rest.begin() + 1, rest.end());
        // Distance of a point from the polyline.
        auto off = [&](const PathWorld::Point& p) {
            double best = 1e300;
            for (std::size_t i = 1; i < corners.size(); ++i) {
                const auto& a = corners[i - 1];
                const auto& b = corners[i];
                double ab = 0, ap = 0;
                for (int k = 0; k < 3; ++k)
                    ab += (b[k] - a[k]) * (b[k] - a[k]), ap += (p[k] - a[k]) * (b[k] - a[k]);
                const double u = std::clamp(ap / ab, 0.0, 1.0);
                double d = 0;
                for (int k = 0; k < 3; ++k) d += std::pow(p[k] - a[k] - u * (b[k] - a[k]), 2);
                best = std::min(best, std::sqrt(d));
            }
            return best;
        };
        for (std::size_t k = 0; k < t.size(); ++k)
            ASSERT_LE(off(t[k]), 1e-6)
                << (lookahead ? "look-ahead" : "no look-ahead") << ", sample " << k;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(t.back()[a], corners.back()[a], 1e-6) << a;
    }
}

// A position in the path unit in an axis's own unit: lengths by their factors, anything that
// is not a length on a translatoric axis as it is.
TEST(PathMoves, PathUnitsInAxisUnits) {
    const struct {
        const char* name;
        std::int32_t pathunit;
        int axis;
        std::int32_t axisunit;
        bool rotary;
        double expected;  // for 2.0
    } cases[] = {
        {"inch on mm", wire::kUnitInch, 0, wire::kUnitMm, false, 50.8},
        {"m on mm", wire::kUnitM, 0, wire::kUnitMm, false, 2000.0},
        {"mm on mm", wire::kUnitMm, 0, wire::kUnitMm, false, 2.0},
        {"mm on inch", wire::kUnitMm, 1, wire::kUnitInch, false, 2.0 / 25.4},
        {"inch on a rotary axis", wire::kUnitInch, 2, wire::kUnitDeg, true, 2.0},
        {"degrees as the path unit", wire::kUnitDeg, 0, wire::kUnitMm, false, 2.0},
        {"no such axis", wire::kUnitInch, 99, wire::kUnitMm, false, 2.0},
    };
    for (const auto& c : cases) {
        PathWorld w;
        w.cp.pathunit = c.pathunit;
        if (c.axis < 6) {
            if (c.rotary) w.RotaryAxis(c.axis, 360000.0);
            w.g(c.axis).posunit.uden = c.axisunit;
        }
        EXPECT_NEAR(PathToAxisUnits(c.axis, 2.0), c.expected, 1e-12) << c.name;
    }
}

// A task move and the same move as a host command run the same trace.
TEST(PathMoves, TaskAndHostMovesRunTheSameTrace) {
    std::vector<std::vector<PathWorld::Point>> traces;
    for (int task : {0, -1}) {
        PathWorld w;
        w.cp.MODEREG = 0x1;
        const std::int32_t axes[3] = {0, 1, 2};
        const double profile[3] = {500, 50, 20};
        Mode m;
        m.flags = 0x41;
        m.task = task;
        m.line = task >= 0 ? 7 : 0;
        m.pcapindex = 0;
        const double a[3] = {10, 5, 0}, b[3] = {10, 0, 3};
        MFml(3, axes, profile, a, m, wire::kOpLineSeq);
        MFml(3, axes, profile, b, m, wire::kOpLineSeq);
        const double circle[6] = {500, 50, 0, 90, 0, 5};
        m.flags = 0x42;
        const std::int32_t caxes[2] = {0, 1};
        MFmh(2, caxes, circle, nullptr, m, 49);
        ASSERT_EQ(w.cp.ERRORREG, 0u);
        StartAxes(3, axes);
        traces.push_back(w.Trace({0, 1, 2}));
        ASSERT_FALSE(traces.back().empty());
    }
    EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
}  // namespace zmu::motion::test
