// Contour segments: the corner geometry against worked intersections, and tool-radius
// compensation run through the profile generator with the `dp` trace checked against the
// offset of the programmed contour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "path_world.h"
#include "test_transformation.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spooler.h"

namespace zmu::motion::test {
namespace {

constexpr double kPi = std::numbers::pi;

// ---- Plane geometry ---------------------------------------------------------------------------

TEST(CornerGeometry, LineThroughTwoPoints) {
    struct Case {
        const char* name;
        xPS p1, p2;
        int result;
        xGerade g;
    };
    const Case cases[] = {
        {"slope", {1, 1}, {3, 5}, 0, {2, -1, 0}},
        {"horizontal", {-2, 4}, {6, 4}, 0, {0, 4, 0}},
        {"vertical", {2, -1}, {2, 7}, 1, {0, -1, 2}},
        {"same point", {3, 3}, {3, 3}, -1, {0, 0, 0}},
        {"points closer than the tolerance", {3, 3}, {3 + 5e-11, 3 - 5e-11}, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        xGerade g{9, 9, 9};
        EXPECT_EQ(GeradenUmwandlung(&c.p1, &c.p2, &g), c.result) << c.name;
        EXPECT_DOUBLE_EQ(g.m, c.g.m) << c.name;
        EXPECT_DOUBLE_EQ(g.b, c.g.b) << c.name;
        EXPECT_DOUBLE_EQ(g.xv, c.g.xv) << c.name;
    }
}

TEST(CornerGeometry, CircleWithLine) {
    struct Case {
        const char* name;
        xKreis k;
        xGerade g;
        int result;
        xPS s1, s2;
    };
    const Case cases[] = {
        // x² + y² = 25 with y = x + 1: x = 3 or -4.
        {"two points", {0, 0, 5}, {1, 1, 0}, 0, {3, 4}, {-4, -3}},
        // Centre (2, 1), r = 1, the line y = 2 touches the top.
        {"tangent", {2, 1, 1}, {0, 2, 0}, 0, {2, 2}, {2, 2}},
        {"apart", {0, 0, 1}, {0, 3, 0}, 1, {}, {}},
    };
    for (const Case& c : cases) {
        xPS s1{}, s2{};
        ASSERT_EQ(KreisGeradeSchnitt(&c.k, &c.g, &s1, &s2), c.result) << c.name;
        if (c.result != 0) continue;
        EXPECT_NEAR(s1.x, c.s1.x, 1e-12) << c.name;
        EXPECT_NEAR(s1.y, c.s1.y, 1e-12) << c.name;
        EXPECT_NEAR(s2.x, c.s2.x, 1e-12) << c.name;
        EXPECT_NEAR(s2.y, c.s2.y, 1e-12) << c.name;
    }
}

// A discriminant of -5e-11 (within the tolerance) counts as a tangent: one double point.
TEST(CornerGeometry, SlightlyNegativeDiscriminantIsATangent) {
    // Circle at the origin, line y = b: D = 4·(r² - b²); r² = 1 + 1.25e-11 - ... choose b.
    const xKreis k{0, 0, 1};
    const double b = std::sqrt(1 + 5e-11 / 4);  // D = 4 - 4 b² = -5e-11
    const xGerade g{0, b, 0};
    xPS s1{}, s2{};
    ASSERT_EQ(KreisGeradeSchnitt(&k, &g, &s1, &s2), 0);
    EXPECT_EQ(s1.x, s2.x);
    EXPECT_EQ(s1.y, s2.y);
    EXPECT_NEAR(s1.x, 0, 1e-15);
    const xGerade far{0, std::sqrt(1 + 3e-10 / 4), 0};
    EXPECT_EQ(KreisGeradeSchnitt(&k, &far, &s1, &s2), 1);
}

TEST(CornerGeometry, CircleWithVerticalLine) {
    const xKreis k{1, 2, 5};
    xPS s1{}, s2{};
    xGerade g{0, 0, 4};  // x = 4: dy = ±4
    ASSERT_EQ(KreisSenkrechteSchnitt(&k, &g, &s1, &s2), 0);
    EXPECT_DOUBLE_EQ(s1.x, 4);
    EXPECT_DOUBLE_EQ(s1.y, 6);
    EXPECT_DOUBLE_EQ(s2.y, -2);
    g.xv = 7;
    EXPECT_EQ(KreisSenkrechteSchnitt(&k, &g, &s1, &s2), 1);
}

TEST(CornerGeometry, RadicalLineOfTwoCircles) {
    {
        // (0,0) r 5 and (0,6) r 5 meet at y = 3: x = ±4.
        xKreis k1{0, 0, 5};
        const xKreis k2{0, 6, 5};
        xGerade g{};
        ASSERT_EQ(KreisKreisSchnitt(&k1, &k2, &g, 0, 0), 0);
        EXPECT_DOUBLE_EQ(g.m, 0);
        EXPECT_DOUBLE_EQ(g.b, 3);
        xPS s1{}, s2{};
        ASSERT_EQ(KreisGeradeSchnitt(&k1, &g, &s1, &s2), 0);
        EXPECT_NEAR(std::fabs(s1.x), 4, 1e-12);
        EXPECT_NEAR(s1.x + s2.x, 0, 1e-12);
    }
    {
        // (0,0) r 5 and (6,0) r 5: the vertical line x = 3.
        xKreis k1{0, 0, 5};
        const xKreis k2{6, 0, 5};
        xGerade g{};
        ASSERT_EQ(KreisKreisSchnitt(&k1, &k2, &g, 0, 0), 1);
        EXPECT_DOUBLE_EQ(g.xv, 3);
    }
    {
        // (1,1) r 2 and (3,5) r 4: points on both circles satisfy y = m x + b.
        xKreis k1{1, 1, 2};
        const xKreis k2{3, 5, 4};
        xGerade g{};
        ASSERT_EQ(KreisKreisSchnitt(&k1, &k2, &g, 0, 0), 0);
        xPS s1{}, s2{};
        ASSERT_EQ(KreisGeradeSchnitt(&k1, &g, &s1, &s2), 0);
        for (xPS s : {s1, s2}) {
            EXPECT_NEAR(std::hypot(s.x - 1, s.y - 1), 2, 1e-12);
            EXPECT_NEAR(std::hypot(s.x - 3, s.y - 5), 4, 1e-12);
        }
    }
    {
        xKreis k1{2, 2, 1};
        const xKreis k2{2, 2, 3};
        xGerade g{};
        EXPECT_EQ(KreisKreisSchnitt(&k1, &k2, &g, 0, 0), -1) << "same centre, other radius";
    }
}

// ---- Registered transformations --------------------------------------------------------------

// The contour segments take the first registered transformation in use, newest first: for a
// plane, one whose axis pair lies within the plane's axes; for a cleared spooler, one that has
// the axis. Unregistered ones are gone.
TEST(Transformations, TheNewestInUseThatFitsIsFound) {
    wire::TcData older{}, newer{}, idle{};
    older.axismask = 0x3;  // axes 0 and 1
    newer.axismask = 0x6;  // axes 1 and 2
    idle.axismask = 0x3;
    TestTransformation t_older(older), t_newer(newer), t_idle(idle);
    t_idle.in_use = false;
    const struct {
        const char* name;
        Transformation* within;  // TransformationWithin(mask)
        std::uint32_t mask;
        Transformation* on;  // TransformationOn(1 << bit)
        int bit;
    } cases[] = {
        {"plane 0, 1", &t_older, 0x3, &t_newer, 1},
        {"plane 1, 2", &t_newer, 0x6, &t_newer, 2},
        {"a wider mask takes the newest", &t_newer, 0x7, &t_older, 0},
        {"no pair within, no axis held", nullptr, 0x5, nullptr, 3},
        {"an empty mask", nullptr, 0x0, nullptr, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransformationWithin(c.mask), c.within) << c.name;
        EXPECT_EQ(TransformationOn(1u << c.bit), c.on) << c.name;
    }
    UnregisterTransformation(t_newer);
    EXPECT_EQ(TransformationWithin(0x7), &t_older);
    EXPECT_EQ(TransformationOn(1u << 2), nullptr);
    t_idle.in_use = true;
    EXPECT_EQ(TransformationWithin(0x3), &t_idle) << "in use again, and newer than the first";
}

// ---- Compensation -----------------------------------------------------------------------------

// A transformation object of the plane (0, 1, 2) with a segment list of our own, registered with
// the contour segments.
struct ContourWorld : PathWorld {
    std::unique_ptr<wire::TcData> tc = std::make_unique<wire::TcData>();
    TestTransformation transformation{*tc};

    ContourWorld() {
        *tc = {};
        tc->xaxis = 0;
        tc->yaxis = 1;
        tc->zaxis = 2;
        tc->axismask = 3;
        tc->direction = 1.0;
        tc->xslot = tc->yslot = tc->zslot = -1;
    }

    void Compensation(double r, double side) {
        tc->valueA = r;
        tc->direction = side;
        tc->state = wire::kTcActive;
    }

    // A chained line of axes 0 and 1 to (x, y), mm: absolute (48), or relative (47) as the step
    // from the previous programmed point.
    bool relative = false;
    double lastx = 0, lasty = 0;
    std::int32_t task = -1;  // who queues the lines (-1: the host)
    void LineTo(double x, double y, double vel = 50) {
        const std::int32_t axes[2] = {0, 1};
        const double profile[3] = {500, vel, 0};
        const double pos[2] = {relative ? x - lastx : x, relative ? y - lasty : y};
        lastx = x;
        lasty = y;
        Mode m;
        m.flags = kModeLinear | kModeChained | (relative ? 0 : kModeAbsolute);
        m.task = task;
        MFmlk(2, axes, profile, pos, m, relative ? 47 : 48);
    }

    // A chained absolute circle of axes 0 and 1 to (x, y) about (cx, cy), end point given.
    void ArcTo(double x, double y, double cx, double cy, bool negative) {
        const std::int32_t axes[2] = {0, 1};
        const double circle[6] = {500, 50, 0, 0, cx, cy};
        const double pos[2] = {x, y};
        Mode m;
        m.flags = kModeLinear | kModeCircular | kModeAbsolute | kModeChained | kModeEndPoint |
                  (negative ? kModeNegative : 0);
        m.task = -1;
        MFmlk(2, axes, circle, pos, m, 52);
    }

    std::vector<Point> Run() {
        const std::int32_t axes[2] = {0, 1};
        StartAxes(2, axes);
        auto t = Trace({0, 1});
        for (Point& p : t)
            for (double& v : p) v /= kIncrPerMm;
        return t;
    }
};

// Distance of a point outside the square [0, a]² from the square.
double SquareDistance(const PathWorld::Point& p, double a) {
    const double dx = std::max({-p[0], 0.0, p[0] - a});
    const double dy = std::max({-p[1], 0.0, p[1] - a});
    return std::hypot(dx, dy);
}

// Index of the first sample within 1e-6 mm of (x, y) from `from` on; -1 when none.
int Reaches(const std::vector<PathWorld::Point>& t, double x, double y, int from = 0) {
    for (std::size_t k = static_cast<std::size_t>(from); k < t.size(); ++k)
        if (std::hypot(t[k][0] - x, t[k][1] - y) < 1e-6) return static_cast<int>(k);
    return -1;
}

// Left turns with the tool on the right (s = +1): every corner is outer; after the approach the
// tool keeps exactly r from the square, going round each corner on an arc of radius r.
TEST(Compensation, OuterCornersOfASquareKeepTheRadius) {
    struct Case {
        double a;       // side
        bool relative;  // the sides given as relative steps
    };
    for (const auto [a, relative] : {Case{1.0, false}, Case{3.0, false}, Case{3.0, true}}) {
        ContourWorld w;
        w.relative = relative;
        w.Compensation(1.0, +1.0);
        w.LineTo(a, 0);
        w.LineTo(a, a);
        w.LineTo(0, a);
        w.LineTo(0, 0);
        w.LineTo(a, 0);
        MfExecuteLastProf();
        ASSERT_EQ(w.tc->errors, 0);
        const auto t = w.Run();
        ASSERT_FALSE(t.empty());
        const double ends[][2] = {{a, -1}, {a + 1, 0}, {a + 1, a}, {a, a + 1}, {0, a + 1},
                                  {-1, a}, {-1, 0},    {0, -1},    {a, -1}};
        int k = 0;
        for (const auto& e : ends) {
            k = Reaches(t, e[0], e[1], k);
            ASSERT_GE(k, 0) << "side " << a << " end " << e[0] << ", " << e[1];
        }
        const int begin = Reaches(t, a, -1);
        bool diagonal = false;  // a sample in the corner sector, off both offset lines
        for (std::size_t i = static_cast<std::size_t>(begin); i < t.size(); ++i) {
            ASSERT_NEAR(SquareDistance(t[i], a), 1.0, 1e-6) << "side " << a << " sample " << i;
            diagonal = diagonal || (t[i][0] > a + 0.1 && t[i][1] < -0.1);
        }
        EXPECT_TRUE(diagonal) << "an arc about the corner (a, 0)";
        EXPECT_NEAR(t.back()[0], a, 1e-9);
        EXPECT_NEAR(t.back()[1], -1, 1e-9);
    }
}

// The same square with the tool on the left (s = -1): every corner is inner; each segment ends
// on the corner's bisector, r·√2 inside, and no arcs are added.
TEST(Compensation, InnerCornersEndOnTheBisector) {
    struct Case {
        double a;       // side
        bool relative;  // the sides given as relative steps
    };
    for (const auto [a, relative] : {Case{1.0, false}, Case{3.0, false}, Case{3.0, true}}) {
        ContourWorld w;
        w.relative = relative;
        w.Compensation(1.0, -1.0);
        w.LineTo(a, 0);
        w.LineTo(a, a);
        w.LineTo(0, a);
        w.LineTo(0, 0);
        w.LineTo(a, 0);
        MfExecuteLastProf();
        ASSERT_EQ(w.tc->errors, 0);
        const auto t = w.Run();
        ASSERT_FALSE(t.empty());
        const double ends[][2] = {{a - 1, 1}, {a - 1, a - 1}, {1, a - 1}, {1, 1}, {a, 1}};
        int k = 0;
        for (const auto& e : ends) {
            k = Reaches(t, e[0], e[1], k);
            ASSERT_GE(k, 0) << "side " << a << " end " << e[0] << ", " << e[1];
        }
        if (a > 2) {
            // Inside the square every sample after the approach lies on one of the offset lines.
            for (std::size_t i = static_cast<std::size_t>(Reaches(t, a - 1, 1)); i < t.size();
                 ++i) {
                const double x = t[i][0], y = t[i][1];
                const bool on = std::fabs(x - (a - 1)) < 1e-6 || std::fabs(y - (a - 1)) < 1e-6 ||
                                std::fabs(x - 1) < 1e-6 || std::fabs(y - 1) < 1e-6;
                ASSERT_TRUE(on) << "sample " << i << ": " << x << ", " << y;
            }
        }
    }
}

// Collinear segments: no turn counts as inner, the offset lines are parallel and the pending
// segment keeps its end; the tool runs straight at y = -r.
TEST(Compensation, CollinearSegmentsRunStraight) {
    ContourWorld w;
    w.Compensation(1.0, +1.0);
    w.LineTo(2, 0);
    w.LineTo(3, 0);
    w.LineTo(5, 0);
    MfExecuteLastProf();
    ASSERT_EQ(w.tc->errors, 0);
    const auto t = w.Run();
    ASSERT_FALSE(t.empty());
    const int begin = Reaches(t, 2, -1);
    ASSERT_GE(begin, 0);
    ASSERT_GE(Reaches(t, 3, -1, begin), 0);
    for (std::size_t i = static_cast<std::size_t>(begin); i < t.size(); ++i)
        ASSERT_NEAR(t[i][1], -1.0, 1e-9) << "sample " << i;
    EXPECT_NEAR(t.back()[0], 5, 1e-9);
}

// A circle of radius 0.5 with the tool 1 inside it cannot be offset: error 0x4, and further
// compensated segments are dropped until the object is reset.
TEST(Compensation, SmallCircleInsideTheRadiusIsAnError) {
    ContourWorld w;
    w.Compensation(1.0, -1.0);
    w.LineTo(1, 0);
    w.ArcTo(1, 1, 1, 0.5, false);
    EXPECT_EQ(w.tc->errors, wire::kTcErrGeometry);
    w.LineTo(0, 1);
    EXPECT_EQ(w.tc->errors, wire::kTcErrGeometry);
    MfExecuteLastProf();
    const auto t = w.Run();
    ASSERT_FALSE(t.empty());
    // Only the first (approach) segment ran: to the left offset of its end.
    EXPECT_NEAR(t.back()[0], 1, 1e-9);
    EXPECT_NEAR(t.back()[1], 1, 1e-9);
}

// A circle given by its angle: any angle, however large, is reduced to within one turn in one
// step (a loop of whole turns would never end for 1e300 degrees, whose turns are not numbers
// apart); the segment then runs like the same circle given by its end point.
TEST(Compensation, ACircleOfAHugeAngleIsReducedInOneStep) {
    const double cases[][2] = {{90.0, 1.0}, {720.0 + 90.0, 1.0}, {1e300, 0.0}, {-1e300, 0.0}};
    for (const auto& c : cases) {
        ContourWorld w;
        w.Compensation(1.0, +1.0);
        w.LineTo(2, 0);
        const std::int32_t axes[2] = {0, 1};
        const double circle[6] = {500, 50, 0, c[0], 2, 2};
        const double pos[2] = {0, 0};
        Mode m;
        m.flags = kModeLinear | kModeCircular | kModeAbsolute | kModeChained;
        m.task = -1;
        MFmlk(2, axes, circle, pos, m, 52);
        w.LineTo(4, 5);
        MfExecuteLastProf();
        if (c[1] == 0.0) continue;  // it ended: nothing more to say of an angle of no whole turns
        ASSERT_EQ(w.tc->errors, 0) << c[0];
        const auto t = w.Run();
        ASSERT_FALSE(t.empty());
        EXPECT_GE(Reaches(t, 5, 2), 0) << c[0] << ": the quarter circle's offset end";
    }
}

// A circle of the contour offset outward: the tool keeps r from the programmed arc.
TEST(Compensation, ArcOffsetKeepsTheRadius) {
    ContourWorld w;
    w.Compensation(1.0, +1.0);
    w.LineTo(2, 0);
    w.ArcTo(4, 2, 2, 2, false);  // quarter circle about (2, 2), radius 2, counter-clockwise
    w.LineTo(4, 5);
    MfExecuteLastProf();
    ASSERT_EQ(w.tc->errors, 0);
    const auto t = w.Run();
    ASSERT_FALSE(t.empty());
    const int a0 = Reaches(t, 2, -1);
    const int a1 = Reaches(t, 5, 2, a0);
    ASSERT_GE(a0, 0);
    ASSERT_GE(a1, 0);
    for (int i = a0; i <= a1; ++i)
        ASSERT_NEAR(std::hypot(t[i][0] - 2, t[i][1] - 2), 3.0, 1e-6) << "sample " << i;
    EXPECT_NEAR(t.back()[0], 5, 1e-9);
    EXPECT_NEAR(t.back()[1], 5, 1e-9);
}

// While a segment is pending, a move of other axes runs at once and the pending segment stays;
// MfExecuteLastProf then spools the pending one.
TEST(Compensation, OtherAxesRunAtOnceAndTheFlushSpoolsThePending) {
    ContourWorld w;
    w.Compensation(1.0, +1.0);
    w.LineTo(2, 0);
    EXPECT_TRUE(w.tc->state & wire::kTcPending);
    EXPECT_EQ(w.gdc[0].nspooled, 0);
    EXPECT_EQ(w.gdc[1].nspooled, 0);
    const std::int32_t z[1] = {3};
    const double profile[3] = {500, 50, 0};
    const double pos[1] = {4};
    Mode m;
    m.flags = kModeLinear | kModeAbsolute | kModeChained;
    m.task = -1;
    MFmlk(1, z, profile, pos, m, 48);
    EXPECT_GE(w.gdc[3].nspooled, 1) << "the other axis's move is spooled";
    EXPECT_TRUE(w.tc->state & wire::kTcPending);
    EXPECT_EQ(w.gdc[0].nspooled, 0);
    MfExecuteLastProf();
    EXPECT_FALSE(w.tc->state & wire::kTcPending);
    EXPECT_GE(w.gdc[0].nspooled, 1);
    const auto t = w.Run();
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back()[0], 2, 1e-9);
    EXPECT_NEAR(t.back()[1], -1, 1e-9);
}

// The end of a sequence (spooler function 2001) spools the pending segment first, so that the
// chain ends at rest on the compensated end of its last segment, as the flush makes it.
TEST(Compensation, TheEndOfASequenceSpoolsThePendingSegmentAndStopsOnIt) {
    ContourWorld w;
    w.Compensation(1.0, +1.0);
    w.LineTo(2, 0);
    w.LineTo(2, 2);  // a left turn: the first runs with the arc about the corner
    ASSERT_TRUE(w.tc->state & wire::kTcPending);
    const std::int32_t axes[2] = {0, 1};
    MFssf(2, axes, kSsfEndSequence, 0.0, 0);
    EXPECT_FALSE(w.tc->state & wire::kTcPending);
    MFssms(2, axes);
    const auto t = w.Trace({0, 1});
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back()[0] / PathWorld::kIncrPerMm, 3, 1e-9);
    EXPECT_NEAR(t.back()[1] / PathWorld::kIncrPerMm, 2, 1e-9);
    EXPECT_EQ(w.gdc[0].dv, 0.0);
    EXPECT_EQ(w.gdc[1].dv, 0.0);
}

// A held segment carries the run that queued it. After that run ended normally it stays for the
// host, whose flush spools it as that run's elements (which the next run's move on the axes gives
// up); a later run's segment gives it up instead of deciding its corner; a run that fails gives
// it up at once. The host's held segment is nobody's run and stays.
TEST(Compensation, AHeldSegmentCarriesItsRun) {
    enum class Then { HostFlush, NextRunsLine, Fails, Nothing };
    struct Case {
        const char* name;
        std::int32_t holder;  // the task whose segment is held (-1: the host)
        Then then;
        const char* logged;  // null: nothing is given up
    };
    const Case cases[] = {
        {"flushed by the host after the run's end", 1, Then::HostFlush,
         "A1: 1 queued elements of task 1 were never started; given up before task 2's run "
         "takes the axis\n"},
        {"a later run's line", 1, Then::NextRunsLine,
         "A2: 1 held contour segments of task 1 were never started; given up before task 2's "
         "run takes the axis\n"},
        {"the run fails", 1, Then::Fails,
         "A1: 1 held contour segments of task 1 were never started; given up with the task's "
         "run\n"},
        {"the host's segment", -1, Then::Nothing, nullptr},
    };
    const std::int32_t axes[2] = {0, 1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContourWorld w;
        board::LogCapture log;
        w.Compensation(1.0, +1.0);
        w.task = k.holder;
        w.LineTo(10, 0);
        ASSERT_TRUE(w.tc->state & wire::kTcPending);
        if (k.then == Then::Fails) TaskMotionFails(k.holder);
        if (k.holder >= 0) TaskMotionEnds(k.holder, 0);
        if (k.then == Then::HostFlush) {
            MfExecuteLastProf();
            ASSERT_GE(w.gdc[0].nspooled, 1);
        }
        if (k.then == Then::NextRunsLine) {
            w.task = 2;
            w.LineTo(10, 10);
            EXPECT_TRUE(w.tc->state & wire::kTcPending) << "task 2's own segment is held";
        } else {
            RunTakesAxes(2, 2, axes);
        }
        EXPECT_EQ(w.gdc[0].nspooled, 0) << log.text();
        EXPECT_EQ(w.gdc[1].nspooled, 0);
        if (k.logged == nullptr) {
            EXPECT_TRUE(w.tc->state & wire::kTcPending);
            EXPECT_FALSE(log.contains("given up")) << log.text();
        } else {
            EXPECT_TRUE(log.contains(k.logged)) << log.text();
        }
        if (k.then == Then::HostFlush || k.then == Then::Fails) {
            EXPECT_FALSE(w.tc->state & wire::kTcPending);
        }
    }
}

// Without compensation on, segments run at once; a rotation of the plane turns the targets.
TEST(Compensation, InactiveObjectRunsAtOnceAndRotationTurnsTheTargets) {
    ContourWorld w;
    w.LineTo(3, 0);
    EXPECT_GE(w.gdc[0].nspooled, 1);
    EXPECT_FALSE(w.tc->state & wire::kTcPending);
    auto t = w.Run();
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back()[0], 3, 1e-9);

    TransformationPlaneOf().rotangle = 90.0;
    w.LineTo(3, 2);  // (3, 2) turned by -90° about the origin: (2, -3)
    t = w.Run();
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back()[0], 2, 1e-9);
    EXPECT_NEAR(t.back()[1], -3, 1e-9);
}

}  // namespace
}  // namespace zmu::motion::test

namespace zmu::motion::test {
namespace {

// The start of a rotated segment whose X or Y word asks for the axis's own position: the held
// segment's programmed end while the object holds one, else the axis's target position in the
// given path unit.
TEST(Compensation, LatchedPositionsComeFromTheHeldSegmentOrTheAxes) {
    struct Case {
        const char* name;
        bool record, pending;
        std::int32_t unit;
        double x, y;  // expected DPL of axes 0 and 1
    };
    const Case cases[] = {
        {"held segment", true, true, wire::kUnitMm, 7.5, -4.25},
        {"held segment whatever the unit", true, true, wire::kUnitM, 7.5, -4.25},
        {"record without a held segment, mm", true, false, wire::kUnitMm, 3, -2},
        {"no record, mm", false, false, wire::kUnitMm, 3, -2},
        {"no record, metres", false, false, wire::kUnitM, 0.003, -0.002},
    };
    for (const Case& c : cases) {
        ContourWorld w;
        w.gdc[0].tp = 3 * PathWorld::kIncrPerMm;
        w.gdc[1].tp = -2 * PathWorld::kIncrPerMm;
        w.gdc[0].dp = w.gdc[1].dp = 99 * PathWorld::kIncrPerMm;  // not the target: never read
        w.tc->lastx = 7.5;
        w.tc->lasty = -4.25;
        w.tc->state = c.pending ? wire::kTcActive | wire::kTcPending : wire::kTcActive;
        DPL.fill(-1.0);
        GetLatchedPos(0, 1, c.unit, c.record ? w.tc.get() : nullptr);
        EXPECT_NEAR(DPL[0], c.x, 1e-12) << c.name;
        EXPECT_NEAR(DPL[1], c.y, 1e-12) << c.name;
        EXPECT_EQ(DPL[2], -1.0) << c.name << ": only the two axes are read";
    }
}

}  // namespace
}  // namespace zmu::motion::test
