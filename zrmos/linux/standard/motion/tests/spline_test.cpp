// Spline paths: the clamped cubic spline of every axis against a dense Gaussian solve of the
// clamped system (pass-through, C1 and C2 at the inner points, the clamped end slopes), the
// velocity limits between the points, the rotary reduction of absolute targets, the spooler
// writers (element, linked records, refusal when the spooler lacks room) and the piece search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "profile_world.h"
#include "spline_reference.h"
#include "zmu/board/log.h"
#include "zmu/motion/spline.h"

namespace zmu::motion::test {
namespace {

using Points = std::vector<std::vector<double>>;  // points[j][axis]

// Loads the points into the pool as the loader leaves them: h the chord length, s the path
// length, y and Δ per axis; start and end slopes as given.
void LoadPool(const Points& pts, const std::vector<double>& start, const std::vector<double>& end) {
    SplinePool& p = Spl();
    p.sets.fill(wire::SplineSet{});
    p.startslope.fill(0.0);
    p.endslope.fill(0.0);
    p.blocksize = 0;
    p.startflag = 0;
    const std::size_t n = pts.size();
    for (std::size_t j = 0; j < n; ++j) {
        wire::SplineSet& s = p.sets[j];
        double h2 = 0;
        for (std::size_t k = 0; k < pts[j].size(); ++k) {
            s.ax[k].y = pts[j][k];
            s.ax[k].delta = j + 1 < n ? pts[j + 1][k] - pts[j][k] : 0.0;
            h2 += s.ax[k].delta * s.ax[k].delta;
        }
        s.h = std::sqrt(h2);
        s.s = j == 0 ? 0.0 : p.sets[j - 1].s + p.sets[j - 1].h;
    }
    for (std::size_t k = 0; k < start.size(); ++k) {
        p.startslope[k] = start[k];
        p.endslope[k] = end[k];
    }
    p.count = static_cast<std::int32_t>(n);
}

double Near(double want) {
    return 1e-9 * std::max(1.0, std::abs(want));
}

struct Curve {
    const char* name;
    Points pts;
    std::vector<double> start, end;  // clamped slopes per axis (dy/ds)
};

std::vector<Curve> Curves() {
    std::vector<Curve> c;
    c.push_back({"one segment", {{0, 0}, {30, 40}}, {1, 0}, {0.6, 0.8}});
    Points circle;
    for (int j = 0; j < 10; ++j)
        circle.push_back({1000 * std::cos(0.3 * j), 1000 * std::sin(0.3 * j)});
    c.push_back({"ten points on an arc", circle, {0, 1}, {-std::sin(2.7), std::cos(2.7)}});
    Points uneven;
    for (int j = 0; j < 60; ++j) {
        const double t = j + 0.7 * std::sin(1.3 * j) * (j % 3);
        uneven.push_back({t * 50, 200 * std::sin(0.2 * t), t * t, -3.0 * t});
    }
    c.push_back({"sixty uneven points, four axes", uneven, {0.5, 0, 0, -0.1}, {0.2, 0.1, 0.9, 0}});
    return c;
}

TEST(Spline, ClampedSplineAgainstADenseSolve) {
    ProfileWorld w;
    for (const Curve& c : Curves()) {
        SCOPED_TRACE(c.name);
        LoadPool(c.pts, c.start, c.end);
        const int axes = static_cast<int>(c.start.size());
        const std::vector<std::int32_t> words = {0, 1, 2, 3};
        CalcNSpline(axes, words.data());
        const std::size_t n = c.pts.size();
        std::vector<double> t(n);
        for (std::size_t j = 0; j < n; ++j) t[j] = Spl().sets[j].s;
        for (int k = 0; k < axes; ++k) {
            std::vector<double> y(n);
            for (std::size_t j = 0; j < n; ++j) y[j] = c.pts[j][static_cast<std::size_t>(k)];
            const auto m = ClampedM(t, y, c.start[static_cast<std::size_t>(k)],
                                    c.end[static_cast<std::size_t>(k)]);
            double mmax = 0;
            for (double v : m) mmax = std::max(mmax, std::abs(v));
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_NEAR(Spl().sets[j].ax[k].m, m[j], 1e-9 * mmax) << "M axis " << k;
            std::vector<wire::SplineCoeffRecord> r;
            for (std::size_t j = 0; j + 1 < n; ++j)
                r.push_back(SplineCoefficients(k, static_cast<std::int32_t>(j), t[j], 0));
            for (std::size_t j = 0; j + 1 < n; ++j) {
                const double h = t[j + 1] - t[j];
                const double end = ((r[j].a * h + r[j].b) * h + r[j].c) * h + r[j].d;
                const double slope = (3 * r[j].a * h + 2 * r[j].b) * h + r[j].c;
                const double curv = 6 * r[j].a * h + 2 * r[j].b;
                EXPECT_EQ(r[j].d, y[j]) << "point " << j;
                EXPECT_NEAR(end, y[j + 1], Near(y[j + 1])) << "end of piece " << j;
                if (j + 2 < n) {
                    EXPECT_NEAR(slope, r[j + 1].c, Near(r[j + 1].c)) << "C1 at " << j + 1;
                    EXPECT_NEAR(curv, 2 * r[j + 1].b, Near(2 * r[j + 1].b)) << "C2 at " << j + 1;
                } else {
                    EXPECT_NEAR(slope, c.end[static_cast<std::size_t>(k)], 1e-9) << "end slope";
                }
            }
            EXPECT_NEAR(r[0].c, c.start[static_cast<std::size_t>(k)], 1e-9) << "start slope";
        }
    }
}

// Four points along one axis, solved and written as one spline segment of three pieces.
SplineChunk FourPoints() {
    LoadPool({{0}, {10}, {30}, {60}}, {1}, {1});
    const std::int32_t word = 0;
    CalcNSpline(1, &word);
    SplineChunk c;
    c.first = 0;
    c.last = 3;
    c.acc = 0.01;
    c.vmax = 1;
    c.length = 60;
    c.unitkind = 2;
    return c;
}

SpoolStatus SpoolChunk(const SplineChunk& c) {
    const SpoolStatus h = SplineHeaderSpool(0, c, 0);
    if (h != SpoolStatus::Ok) return h;
    for (std::int32_t j = c.first; j < c.last; ++j) {
        const SpoolStatus r = SplineKoeffSpool(0, SplineCoefficients(0, j, Spl().sets[j].s, 0));
        if (r != SpoolStatus::Ok) return r;
    }
    SplineSpoolDone(0);
    return SpoolStatus::Ok;
}

// The element and its records lie one behind the other, linked both ways; the decoder sees one
// element and takes its first record.
TEST(Spline, SegmentElementAndLinkedRecords) {
    ProfileWorld w;
    w.Axis(0);
    const SplineChunk c = FourPoints();
    const std::int32_t free = w.g(0).lsm;
    const std::uint32_t at = w.g(0).spwr.offset();
    ASSERT_EQ(SpoolChunk(c), SpoolStatus::Ok);
    EXPECT_EQ(w.g(0).lsm, free - (88 + 3 * 64));
    EXPECT_EQ(w.g(0).nspooled, 1);
    EXPECT_EQ(w.g(0).npathseg, 3);
    wire::SplineElement e;
    std::memcpy(&e, w.window->ptr(at), sizeof e);
    EXPECT_EQ(e.opcode, wire::kOpSpline);
    EXPECT_EQ(e.records, 3);
    EXPECT_EQ(e.endpos, 60.0);
    EXPECT_EQ(e.first.offset(), at + 88);
    for (std::uint32_t j = 0; j < 3; ++j) {
        wire::SplineCoeffRecord r;
        std::memcpy(&r, w.window->ptr(at + 88 + 64 * j), sizeof r);
        EXPECT_EQ(r.start, Spl().sets[j].s);
        EXPECT_EQ(r.prev.offset(), j == 0 ? 0u : at + 88 + 64 * (j - 1));
        EXPECT_EQ(r.next.offset(), j == 2 ? 0u : at + 88 + 64 * (j + 1));
    }
}

// The piece search: forward while the next piece starts at or before x, back while x is at or
// before the current start; a parameter exactly at the start of piece k (k ≥ 1) ends on k − 1.
TEST(Spline, GetSplineIndexBoundaries) {
    ProfileWorld w;
    w.Axis(0);
    const SplineChunk c = FourPoints();  // pieces start at 0, 10, 30
    const std::uint32_t at = w.g(0).spwr.offset();
    ASSERT_EQ(SpoolChunk(c), SpoolStatus::Ok);
    struct Case {
        int from;
        double x;
        int piece;
    };
    const Case cases[] = {
        {0, -5, 0}, {0, 0, 0},    {0, 5, 0},  {0, 10, 0}, {0, 10.5, 1},
        {0, 30, 1}, {0, 31, 2},   {0, 99, 2}, {2, 30, 1}, {2, 10, 0},
        {2, 0, 0},  {2, 29.9, 1}, {1, 10, 0}, {1, 30, 1}, {1, 45, 2},
    };
    for (const Case& k : cases) {
        w.g(0).splptr =
            wire::Ref32<std::uint8_t>(at + 88 + 64 * static_cast<std::uint32_t>(k.from));
        ProfileAxisOf(0).splindex = k.from;
        GetSplineIndex(w.g(0), k.x);
        EXPECT_EQ(w.g(0).splptr.offset(), at + 88 + 64 * static_cast<std::uint32_t>(k.piece))
            << "from " << k.from << " x " << k.x;
        EXPECT_EQ(ProfileAxisOf(0).splindex, k.piece) << "from " << k.from << " x " << k.x;
    }
}

// A spooler without room for the element and all its records refuses the segment before a byte
// is written; a record without a reserved element is refused too.
TEST(Spline, RefusedWhenTheSpoolerLacksRoom) {
    board::BootEnv env;
    env.set("MSM", "272");  // 88 + 3 · 64 = 280 bytes needed
    board::set_boot_env(env);
    ProfileWorld w;
    ReadDefaultMSM(0);
    ASSERT_TRUE(ControllerReset());
    w.Axis(0);
    const SplineChunk c = FourPoints();
    const auto spwr = w.g(0).spwr;
    std::vector<std::uint8_t> before(
        static_cast<std::uint8_t*>(w.window->ptr(spwr.offset())),
        static_cast<std::uint8_t*>(w.window->ptr(spwr.offset())) + 272);
    board::LogCapture log;
    EXPECT_EQ(SplineHeaderSpool(0, c, 0), SpoolStatus::Full);
    EXPECT_TRUE(log.contains("Spooler Overrun at SplineHeader-Command (A1)\n"));
    EXPECT_EQ(SplineKoeffSpool(0, SplineCoefficients(0, 0, 0.0, 0)), SpoolStatus::Full);
    EXPECT_TRUE(log.contains("Spooler Overrun at Spline-Command (A1)\n"));
    EXPECT_EQ(w.g(0).spwr, spwr);
    EXPECT_EQ(w.g(0).lsm, 272);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.cp.ERRORREG & 0x210u, 0x210u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(),
                           static_cast<std::uint8_t*>(w.window->ptr(spwr.offset()))));
}

// An absolute rotary target moves by whole turns to within half a turn of the previous point.
TEST(Spline, RotaryTargetWithinHalfATurn) {
    struct Case {
        double target, previous, want;  // degrees
    };
    const Case cases[] = {
        {359, 1, -1}, {1, 359, 361}, {180.5, 0, -179.5}, {730, 0, 10}, {-350, 5, 10}, {90, 90, 90},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SplineRotaryTarget(c.target / 360, c.previous / 360) * 360, c.want, 1e-9)
            << c.target << " after " << c.previous;
    EXPECT_NEAR((SplineRotaryTarget(359.0 / 360, 1.0 / 360) - 1.0 / 360) * 360, -2.0, 1e-9);
}

// Forward limit: a point faster than the segment before it can reach is lowered to √(v² + 2ah);
// backward limit: a slow end lowers the points before it until a segment's own velocity rules.
TEST(Spline, ForwardAndBackwardVelocityLimits) {
    LoadPool({{0}, {50}, {100}, {150}, {200}}, {0}, {1});
    SplinePool& p = Spl();
    for (int j = 0; j < 4; ++j) {
        p.sets[j].a = 0.01;
        p.sets[j].vseg = 3;
    }
    p.sets[0].v = 0;
    p.sets[1].v = 3;
    SplineForwardLimit(1);
    EXPECT_DOUBLE_EQ(p.sets[1].v, 1.0);  // √(0 + 2 · 0.01 · 50)
    EXPECT_DOUBLE_EQ(p.sets[0].vseg, 1.0);

    for (int j = 0; j < 4; ++j) {
        p.sets[j].v = 3;
        p.sets[j].vseg = 3;
        p.sets[j].vlim = 0;
    }
    p.sets[0].vseg = 1.5;
    // From point 3 (end velocity 0) backwards: vlim(2) = 1, vlim(1) = √2, vlim(0) = √3 > 1.5.
    const std::int32_t stop = SplineBackwardLimit(4, 0);
    EXPECT_DOUBLE_EQ(p.sets[2].vlim, 1.0);
    EXPECT_DOUBLE_EQ(p.sets[1].vlim, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(p.sets[0].vlim, 1.5);
    EXPECT_DOUBLE_EQ(p.sets[1].v, 1.5);
    EXPECT_EQ(stop, 1);
}

// Blocks: sets b..3b move to 0..2b, GetSetNdx maps through the block size, and row 0 of a
// later block solution starts from the stored right-hand side.
TEST(Spline, BlockShiftAndSetIndex) {
    Points pts;
    for (int j = 0; j < 31; ++j) pts.push_back({static_cast<double>(j)});
    LoadPool(pts, {0}, {0});
    SplinePool& p = Spl();
    p.blocksize = 10;
    for (int j = 0; j < 31; ++j) EXPECT_EQ(&GetSetNdx(j, 0), &p.sets[static_cast<std::size_t>(j)]);
    EXPECT_EQ(&GetSetNdx(7, 5), &p.sets[12]);
    SplineBlockShift(10);
    for (int j = 0; j <= 20; ++j) EXPECT_EQ(p.sets[static_cast<std::size_t>(j)].ax[0].y, j + 10);

    // After the first block, row 0 keeps the right-hand side of the previous solution; the start
    // slope counts only while the start flag is set.
    const std::int32_t word = 0;
    p.count = 21;
    p.startslope[0] = 5.0;
    p.sets[0].ax[0].rhs = 0.25;
    CalcNSpline(1, &word);
    EXPECT_EQ(p.sets[0].ax[0].rhs, 0.25);
    p.startflag = 1;
    CalcNSpline(1, &word);
    EXPECT_EQ(p.sets[0].ax[0].rhs, 6 * (5.0 - 1.0));
}

// A spline through six points of an arc on two axes, written by the spline writers and run by
// the profile generator: every sample's set-point lies on the clamped spline of the dense solve
// at the segment's path parameter, the parameter never runs back, and the axes end on the last
// point.
TEST(Spline, SetPointsFollowTheSpline) {
    ProfileWorld w;
    w.Axis(0);
    w.Axis(1);
    Points pts;
    for (int j = 0; j < 6; ++j)
        pts.push_back(
            {std::round(1000 * std::cos(0.25 * j)), std::round(1000 * std::sin(0.25 * j))});
    LoadPool(pts, {0, 1}, {-std::sin(1.25), std::cos(1.25)});
    const std::int32_t words[2] = {0, 1};
    CalcNSpline(2, words);
    const SplinePool& p = Spl();
    SplineChunk c;
    c.first = 0;
    c.last = 5;
    c.length = p.sets[5].s;
    c.acc = 0.05 / c.length;
    c.vmax = 4 / c.length;
    c.unitkind = wire::kUnitCounts;
    for (int a = 0; a < 2; ++a) {
        ASSERT_EQ(SplineHeaderSpool(a, c, a), SpoolStatus::Ok);
        for (std::int32_t j = 0; j < 5; ++j)
            ASSERT_EQ(SplineKoeffSpool(a, SplineCoefficients(a, j, p.sets[j].s, a)),
                      SpoolStatus::Ok);
        SplineSpoolDone(a);
        w.g(a).ctrlrflags |= 0x20;
        w.g(a).axst &= ~wire::kAxstPe;
    }
    const double q = CTRLRGetFactorQC_as(0, wire::kUnitCounts);
    ASSERT_GT(q, 0.0);
    std::vector<double> t(6);
    std::array<std::vector<double>, 2> y, m;
    for (std::size_t j = 0; j < 6; ++j) t[j] = p.sets[j].s;
    for (std::size_t a = 0; a < 2; ++a) {
        for (std::size_t j = 0; j < 6; ++j) y[a].push_back(pts[j][a]);
        m[a] = ClampedM(t, y[a], a == 0 ? 0.0 : 1.0, a == 0 ? -std::sin(1.25) : std::cos(1.25));
    }
    double last = -1;
    int checked = 0;
    const int n = w.RunToEnd(0, 100000, [&](int) {
        const wire::GdC& g = w.g(0);
        if (g.spop != wire::kOpSpline) return;
        const double u = g.ppos * g.dir + g.sploffs;
        EXPECT_GE(u, last);
        last = u;
        for (int a = 0; a < 2; ++a)
            EXPECT_NEAR(
                w.g(a).dp,
                q * Evaluate(t, y[static_cast<std::size_t>(a)], m[static_cast<std::size_t>(a)], u),
                1e-6 * std::max(1.0, std::abs(q) * 1000))
                << "u " << u << " axis " << a;
        ++checked;
    });
    ASSERT_GT(n, 0);
    EXPECT_GT(checked, 10);
    EXPECT_NEAR(last, c.length, 4.0);
    EXPECT_DOUBLE_EQ(w.g(0).dp, q * pts[5][0]);
    EXPECT_DOUBLE_EQ(w.g(1).dp, q * pts[5][1]);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);
    EXPECT_EQ(w.cp.ERRORREG & 0x200u, 0u);
}

// A spline element whose record pointer is empty is reported, and its records go back to the
// spooler so that the axis is not blocked.
TEST(Spline, EmptyHeaderIsReportedAndFreed) {
    ProfileWorld w;
    w.Axis(0);
    wire::SplineElement e{wire::kOpSpline, 2, 0.01, 1, 0, 0, 10, 1, 0, 10, 0, {}, 0};
    std::vector<std::uint8_t> bytes(88 + 2 * 64, 0);
    std::memcpy(bytes.data(), &e, sizeof e);
    ASSERT_EQ(w.PutBytes(0, bytes), SpoolStatus::Ok);
    board::LogCapture log;
    for (int k = 0; k < 50 && w.g(0).lsm != DefaultMSM[0]; ++k) w.Sample();
    EXPECT_TRUE(log.contains("Spline Data in Spooler A1 not valid - empty Spline Header!\n"));
    EXPECT_TRUE(w.g(0).axst & wire::kAxstDhef);
    EXPECT_TRUE(w.cp.ERRORREG & 0x200u);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);
    EXPECT_EQ(w.g(0).dp, 0.0);
}

}  // namespace
}  // namespace zmu::motion::test
