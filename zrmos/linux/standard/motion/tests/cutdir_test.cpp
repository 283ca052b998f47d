// Cut direction and cut velocity: the direction of motion of two path axes, the shortest turn of
// the knife axis, the knife axis following moving path axes in the sample cycle (at most its
// jog velocity per sample), the refusal of invalid configurations, and the preparation of a
// task's path move for cut velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "path_world.h"
#include "zmu/motion/cutdir.h"

namespace zmu::motion::test {
namespace {

constexpr double kPi = std::numbers::pi;

// atan2(−vx, vy) reduced into [0, 2π).
double Reference(double vx, double vy) {
    double t = std::atan2(-vx, vy);
    return t < 0 ? t + 2 * kPi : t;
}

// The angular distance of two angles on the circle.
double CircleDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 2 * kPi - d);
}

std::int32_t Config(int cut, int first, int second, std::int32_t on) {
    return (cut + 1) | (first + 1) << 4 | (second + 1) << 8 | on;
}

TEST(CutDirection, DirectionOfMotionIsAtan2OfMinusVxAndVy) {
    struct Axis {
        const char* name;
        double vx, vy, theta;
    };
    const Axis axes[] = {
        {"+c", 1, 0, 1.5 * kPi},
        {"-c", -1, 0, 0.5 * kPi},
        {"+d", 0, 1, 0.0},
        {"-d", 0, -1, kPi},
    };
    for (const Axis& a : axes) EXPECT_NEAR(CutDirection(a.vx, a.vy), a.theta, 1e-15) << a.name;
    // Every direction of the circle, including the diagonals where the two branches meet, and
    // velocities far apart in size.
    for (int k = 0; k < 720; ++k) {
        const double phi = k * kPi / 360;
        for (double s : {1e-9, 1.0, 250.0}) {
            const double vx = s * std::cos(phi), vy = s * std::sin(phi);
            const double t = CutDirection(vx, vy);
            EXPECT_GE(t, 0.0) << k;
            EXPECT_LE(t, 2 * kPi) << k;  // a tiny negative angle rounds up to 2π
            EXPECT_LT(CircleDistance(t, Reference(vx, vy)), 1e-12) << k << " " << s;
        }
    }
}

TEST(CutDirection, ShortestTurnInRevolutions) {
    struct Case {
        double target, position, turn;
    };
    const Case cases[] = {
        {0.1, 0.9, 0.2},   {0.9, 0.1, -0.2},  {0.1, 3.9, 0.2},  {0.1, -2.1, 0.2},
        {0.75, 0.25, 0.5}, {0.25, 0.75, 0.5}, {0.3, 0.3, 0.0},  {0.0, 0.49, -0.49},
        {0.0, 0.51, 0.49}, {0.6, 0.0, -0.4},  {0.2, 12.0, 0.2},
    };
    for (const Case& c : cases) {
        const double r = ShortestTurn(c.target, c.position);
        EXPECT_NEAR(r, c.turn, 1e-12) << c.target << " from " << c.position;
        EXPECT_GT(r, -0.5);
        EXPECT_LE(r, 0.5);
    }
}

// Path axes 0 (c) and 1 (d) translatoric, the knife axis 2 rotary with 3600 increments per
// revolution and a jog velocity of 10 increments per sample.
struct KnifeWorld : PathWorld {
    static constexpr double kRev = 3600.0;
    static constexpr double kJvl = 10.0;

    KnifeWorld() {
        RotaryAxis(2, kRev);
        ac[2].jvl.incr = kJvl;
        ac[2].jac.incr = 0.5;
    }
    // The path axes move by (vx, vy) metres per sample, set as desired or real velocities.
    void Move(double vx, double vy, bool real) {
        (real ? g(0).rv : g(0).dv) = vx * kIncrPerMm * 1000;
        (real ? g(1).rv : g(1).dv) = vy * kIncrPerMm * 1000;
    }
    double Turns() const { return gdc[2].dp / kRev; }
};

// The knife axis turns by the shortest way, at most its jog velocity per sample, until it points
// in the direction of motion, and then stays there.
TEST(CutDirection, KnifeFollowsThePathInTheSampleCycle) {
    struct Case {
        const char* name;
        double start;   // revolutions
        double vx, vy;  // metres per sample
        bool real;      // configured to follow rv; dv then points elsewhere
        double turn;    // revolutions
    };
    const double s = 1e-4;
    const Case cases[] = {
        {"0.9 to 0.1", 0.9, -s * std::sin(0.2 * kPi), s * std::cos(0.2 * kPi), false, 0.2},
        {"0.1 to 0.9", 0.1, s * std::sin(0.2 * kPi), s * std::cos(0.2 * kPi), false, -0.2},
        {"along +c", 0.0, s, 0.0, false, -0.25},
        {"along -d", 0.0, 0.0, -s, false, 0.5},
        {"real along +c", 0.5, s, 0.0, true, 0.25},
        {"a few samples", 0.0, -s, 1e3 * s, false, std::atan(1e-3) / (2 * kPi)},
    };
    for (const Case& c : cases) {
        KnifeWorld w;
        w.cp.CUTVELCFG = Config(2, 0, 1, kCutDirectionOn | (c.real ? kCutDirectionReal : 0));
        w.g(2).dp = w.g(2).tp = c.start * KnifeWorld::kRev;
        w.Move(c.vx, c.vy, c.real);
        if (c.real) w.Move(0.0, s, false);  // the desired velocities point along +d
        const double theta = Reference(c.vx, c.vy) / (2 * kPi);
        const int samples =
            static_cast<int>(std::ceil(std::fabs(c.turn) * KnifeWorld::kRev / KnifeWorld::kJvl));
        double turned = 0.0;
        double before = w.g(2).dp;
        for (int k = 0; k < samples + 5; ++k) {
            w.Sample();
            const double step =
                ShortestTurn(w.g(2).dp / KnifeWorld::kRev, before / KnifeWorld::kRev) *
                KnifeWorld::kRev;
            before = w.g(2).dp;
            turned += step;
            ASSERT_LE(std::fabs(step), KnifeWorld::kJvl + 1e-9) << c.name << " sample " << k;
            ASSERT_GE(step * c.turn, -1e-9) << c.name << " turns the long way, sample " << k;
            ASSERT_LE(std::fabs(w.g(2).dv), KnifeWorld::kJvl + 1e-9) << c.name;
        }
        EXPECT_NEAR(turned / KnifeWorld::kRev, c.turn, 1e-9) << c.name;
        EXPECT_NEAR(ShortestTurn(theta, w.Turns()), 0.0, 1e-9) << c.name;
        EXPECT_NEAR(w.g(2).dv, 0.0, 1e-6) << c.name;
        EXPECT_EQ(w.g(2).acc, 0.5) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, 0u) << c.name;
    }
}

// Path axes at rest: the knife axis gets no velocity (and keeps its position).
TEST(CutDirection, StandingPathStopsTheKnife) {
    KnifeWorld w;
    w.cp.CUTVELCFG = Config(2, 0, 1, kCutDirectionOn);
    w.g(2).dp = 1000.0;
    w.g(2).dv = 7.0;
    w.Sample();
    EXPECT_EQ(w.g(2).dv, 0.0);
    const double held = w.g(2).dp;
    for (int k = 0; k < 10; ++k) w.Sample();
    EXPECT_EQ(w.g(2).dp, held);
    EXPECT_EQ(w.g(2).dv, 0.0);
}

// Only the configured axis is turned; with the switch off nothing is.
TEST(CutDirection, OtherAxesAndSwitchedOffConfigurationsAreLeftAlone) {
    for (std::int32_t word : {Config(2, 0, 1, 0), Config(2, 0, 1, kCutVelocityOn)}) {
        KnifeWorld w;
        w.cp.CUTVELCFG = word;
        w.Move(1e-4, 0.0, false);
        w.g(2).dv = 3.0;
        w.Sample();
        EXPECT_EQ(w.g(2).dv, 3.0) << std::hex << word;
        EXPECT_EQ(w.cp.CUTVELCFG, word);
    }
}

// An invalid configuration is reported once, raises ERRORREG 0x200 and switches itself off; the
// knife axis keeps its velocity.
TEST(CutDirection, InvalidConfigurationIsSwitchedOffOnce) {
    struct Case {
        const char* name;
        int cut, first, second;
        void (*setup)(KnifeWorld&);
    };
    const Case cases[] = {
        {"c translatoric, d rotary", 2, 0, 3, [](KnifeWorld& w) { w.RotaryAxis(3, 360.0); }},
        {"knife translatoric", 2, 0, 1,
         [](KnifeWorld& w) {
             w.Axis(2);
             w.ac[2].gf.uden = wire::kUnitMm;
         }},
        {"c equals d", 2, 0, 0, nullptr},
        {"knife is c", 2, 2, 1, nullptr},
        {"knife is d", 2, 0, 2, nullptr},
        {"no c", 2, -1, 1, nullptr},
        {"no d", 2, 0, -1, nullptr},
        {"d beyond the axis count", 2, 0, 7, [](KnifeWorld& w) { w.os.count = 6; }},
        {"knife without a revolution", 2, 0, 1, [](KnifeWorld& w) { w.g(2).modrange = 0.0; }},
        {"c without increments per metre", 2, 0, 1,
         [](KnifeWorld& w) {
             StoreUnitRecord(w.g(0), gdcrec::kMetre, {1.0, 0.0, 2, 0});
         }},
    };
    for (const Case& c : cases) {
        KnifeWorld w;
        if (c.setup) c.setup(w);
        const std::int32_t word = Config(c.cut, c.first, c.second, kCutDirectionOn);
        w.cp.CUTVELCFG = word;
        w.Move(1e-4, 1e-4, false);
        w.g(2).dv = 3.0;
        board::LogCapture log;
        w.Sample();
        const double dp = w.g(2).dp;
        w.Sample();
        char text[64];
        std::snprintf(text, sizeof text, "NonValid CutDirInformations (%X) deleted!\n",
                      static_cast<unsigned>(word));
        EXPECT_EQ(log.text(), text) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, 0x200u) << c.name;
        EXPECT_EQ(w.cp.CUTVELCFG, word & ~kCutDirectionOn) << c.name;
        EXPECT_EQ(w.g(2).dv, 3.0) << c.name;
        EXPECT_EQ(w.g(2).dp, dp + 3.0) << c.name;
    }
}

TEST(CutVelocity, CheckCutVelAxisPreparesTheMove) {
    struct Case {
        const char* name;
        std::int32_t word;
        int axes;  // axis count of the controller
        int result;
        std::vector<std::int32_t> list;  // after the call
        std::int32_t src1, src2;
    };
    const std::int32_t on = kCutVelocityOn;
    const std::int32_t cv = kAxisWordCutVel;
    const Case cases[] = {
        {"off", Config(2, 0, 1, 0), 6, 0, {3, 0, 1, 2}, -1, -1},
        {"cut axis marked", Config(2, 0, 1, on), 6, 0, {3, 0, 1, 2 | cv}, 0, 1},
        {"one radius source", Config(1, 4, -1, on), 6, 0, {2, 1 | cv, 0}, 4, -1},
        {"flags kept, first match only",
         Config(0, 3, 4, on),
         6,
         0,
         {3, 0 | static_cast<std::int32_t>(0x80000000u) | cv, 0, 5},
         3,
         4},
        {"cut axis not listed", Config(5, 0, 1, on), 6, 0, {3, 0, 1, 2}, 0, 1},
        {"no cut axis", Config(-1, 0, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"cut axis beyond the count", Config(6, 0, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"no first source", Config(2, -1, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"first source beyond the count", Config(2, 9, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"second source beyond the count", Config(2, 0, 8, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"cut axis is the first source", Config(2, 2, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"cut axis is the second source", Config(2, 0, 2, on), 6, 1, {3, 0, 1, 2}, -1, -1},
        {"sources equal", Config(2, 1, 1, on), 6, 1, {3, 0, 1, 2}, -1, -1},
    };
    for (const Case& c : cases) {
        PathWorld w;
        w.os.count = c.axes;
        w.cp.CUTVELCFG = c.word;
        std::vector<std::int32_t> list = c.list;
        for (std::size_t i = 1; i < list.size(); ++i) list[i] &= ~kAxisWordCutVel;
        Mode m;
        EXPECT_EQ(CheckCutVelAxis(list.data(), m), c.result) << c.name;
        EXPECT_EQ(list, c.list) << c.name;
        EXPECT_EQ(m.cutvelsrc1, c.src1) << c.name;
        EXPECT_EQ(m.cutvelsrc2, c.src2) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, 0u) << c.name;
    }
}

}  // namespace
}  // namespace zmu::motion::test
