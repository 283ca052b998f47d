// The look-ahead and the path helpers: junction velocities against a textbook planner, corner
// limits, the commit of a move (all axes or none), the worked examples of the path moves.
#include <gtest/gtest.h>

#include <numbers>

#include "path_world.h"

namespace zmu::motion::test {
namespace {

constexpr double kPi = std::numbers::pi;

wire::PathHeader HeaderAt(std::uint32_t at) {
    wire::PathHeader h;
    std::memcpy(&h, board::board_window()->ptr(at), sizeof h);
    return h;
}
wire::ArcElement ArcAt(std::uint32_t at) {
    wire::ArcElement e;
    std::memcpy(&e, board::board_window()->ptr(at), sizeof e);
    return e;
}

// A chain of collinear segments (no corners) queued and then run: the junction velocities the
// profile generator runs equal those of a two-pass planner,
// v_j = min(vmax_j, vmax_j+1, sqrt(v_j+1^2 + 2 acc len_j+1), sqrt(v_j-1^2 + 2 acc len_j)).
TEST(LookAhead, CollinearChainEqualsTwoPassPlanner) {
    struct Seg {
        double len, vel;  // mm, mm/s
    };
    const std::vector<Seg> segs = {{5, 50},   {1, 80},  {0.2, 30}, {8, 100},   {3, 60},
                                   {0.5, 20}, {12, 90}, {2, 40},   {0.05, 70}, {6, 120}};
    for (bool boosted : {false, true}) {
        PathWorld w;
        w.cp.MODEREG = 0x1 | (boosted ? 0x40000000 : 0);
        const std::int32_t axes[2] = {0, 1};
        Mode m;
        m.flags = 0x41;
        m.task = -1;
        for (const Seg& s : segs) {
            const double profile[3] = {500, s.vel, s.vel};
            const double d[2] = {0.6 * s.len, 0.8 * s.len};
            MFml(2, axes, profile, d, m, wire::kOpLineSeq);
        }
        ASSERT_EQ(w.cp.ERRORREG, 0u);
        EXPECT_EQ(w.sg->lahoverrun, 0u);
        StartAxes(2, axes);
        std::vector<double> vend;
        std::int32_t spooled = w.g(0).nspooled;
        for (int k = 0; k < 100000 && !(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle);
             ++k) {
            w.Sample();
            if (w.g(0).nspooled < spooled) vend.push_back(w.g(0).vend);
            spooled = w.g(0).nspooled;
        }
        ASSERT_EQ(vend.size(), segs.size());
        // The textbook planner, path units (m) per sample.
        const double acc = 500e-9, vf = 1e-6;
        const std::size_t n = segs.size();
        std::vector<double> back(n, 0.0), v(n, 0.0);
        for (std::size_t j = n - 1; j-- > 0;)
            back[j] =
                std::min({segs[j].vel * vf, segs[j + 1].vel * vf,
                          std::sqrt(back[j + 1] * back[j + 1] + 2 * acc * segs[j + 1].len * 1e-3)});
        for (std::size_t j = 0; j < n; ++j) {
            const double before = j == 0 ? 0.0 : v[j - 1];
            v[j] = std::min(back[j], std::sqrt(before * before + 2 * acc * segs[j].len * 1e-3));
        }
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_NEAR(vend[j], v[j], 1e-9 * segs[j].vel * vf)
                << "junction " << j << " boosted " << boosted;
    }
}

// Two segments of one axis: one iteration; the junction is the least of the second segment's
// braking reach, the first one's programmed end velocity and the second one's vmax. A short
// chain that simply reaches its start raises no overrun.
TEST(LookAhead, TwoSegmentsOneIteration) {
    struct Case {
        const char* name;
        double vend1, vel2, len2;  // mm/s, mm/s, mm
        double expect;             // m per sample
    };
    const Case cases[] = {
        {"braking reach", 100, 100, 0.5, std::sqrt(2 * 500e-9 * 0.5e-3)},
        {"programmed end velocity", 10, 100, 50, 10e-6},
        {"vmax of the second", 100, 20, 50, 20e-6},
    };
    for (const Case& c : cases) {
        PathWorld w;
        w.cp.MODEREG = 0x1;
        const std::int32_t axes[1] = {0};
        Mode m;
        m.flags = 0x41;
        m.task = -1;
        const double p1[3] = {500, 100, c.vend1}, p2[3] = {500, c.vel2, 0};
        const double d1[1] = {50}, d2[1] = {c.len2};
        const std::uint32_t first = w.g(0).spwr.offset();
        MFml(1, axes, p1, d1, m, wire::kOpLineSeq);
        EXPECT_EQ(HeaderAt(first).vend, 0.0) << c.name;  // a new segment ends at rest
        MFml(1, axes, p2, d2, m, wire::kOpLineSeq);
        const auto h1 = HeaderAt(first);
        const auto h2 = HeaderAt(first + wire::kLineElementBytes);
        EXPECT_NEAR(h1.vend, c.expect, 1e-15) << c.name;
        EXPECT_EQ(h2.vstart, h1.vend) << c.name;
        EXPECT_EQ(h2.vend, 0.0) << c.name;
        EXPECT_EQ(h1.next.offset(), first + wire::kLineElementBytes) << c.name;
        EXPECT_EQ(w.cp.lahdepth, 1) << c.name;
        EXPECT_EQ(w.sg->lahoverrun, 0u) << c.name;
    }
}

// A 90 degree corner between two axes: with vjump 0 no corner limit; with vjump > 0 and no
// budget the junction is vjump in path units.
TEST(LookAhead, CornerLimitFromVjump) {
    for (double vjump : {0.0, 4.0}) {
        PathWorld w;
        w.cp.MODEREG = 0x1;
        for (int a = 0; a < 2; ++a) w.g(a).vjump.val = vjump;
        const std::int32_t axes[2] = {0, 1};
        Mode m;
        m.flags = 0x41;
        m.task = -1;
        const double p[3] = {500, 50, 50};
        const double d1[2] = {20, 0}, d2[2] = {0, 20};
        const std::uint32_t first = w.g(0).spwr.offset();
        MFml(2, axes, p, d1, m, wire::kOpLineSeq);
        MFml(2, axes, p, d2, m, wire::kOpLineSeq);
        const double expect = vjump > 0 ? vjump * 1e-6 : 50e-6;
        EXPECT_NEAR(HeaderAt(first).vjmax, expect, 1e-18) << vjump;
        EXPECT_NEAR(HeaderAt(first).vend, expect, 1e-18) << vjump;
    }
}

// Zero limits never divide: with no pathamax or pathvmax, a vjump, a corner distance, scaled
// corner distances and a profile of no velocity spooled anyway, every queued value stays finite.
TEST(LookAhead, ZeroLimitsNeverDivide) {
    PathWorld w;
    w.cp.MODEREG = 0x1 | 0x4 | 0x80 | 0x20000000;
    for (int a = 0; a < 2; ++a) {
        w.g(a).vjump.val = 5;
        w.g(a).cornerdist = 0.5;
    }
    const std::int32_t axes[2] = {0, 1};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    const double legs[4][2] = {{10, 0}, {0, 10}, {-10, 3}, {2, -10}};
    const double vel[4] = {50, 0, 50, 30};
    std::vector<std::uint32_t> at;
    for (int i = 0; i < 4; ++i) {
        const double p[3] = {500, vel[i], 20};
        at.push_back(w.g(0).spwr.offset());
        MFml(2, axes, p, legs[i], m, wire::kOpLineSeq);
        for (int a = 0; a < 2; ++a) EXPECT_TRUE(std::isfinite(w.g(a).vjbudget)) << i;
    }
    EXPECT_EQ(w.g(0).nspooled, 4);
    for (std::uint32_t e : at) {
        const auto h = HeaderAt(e);
        for (double v : {h.acc, h.vmax, h.vend, h.vstart, h.len, h.dir, h.vjmax})
            EXPECT_TRUE(std::isfinite(v)) << e;
    }
}

// The commit: an axis whose spooler was written between building and commit fails the whole
// move, for every axis.
TEST(LookAhead, CommitIsAllAxesOrNone) {
    PathWorld w;
    const std::int32_t axes[2] = {0, 1};
    Mode m;
    m.flags = 0x41;
    ElementTable elems{};
    Segment s{5e-7, 5e-5, 0, 0, 0.01, 0.01, 0.01, 2};
    const auto spwr0 = w.g(0).spwr;
    mlspoolSeq(wire::kOpLineSeq, 0, s, m, elems);
    mlspoolSeq(wire::kOpLineSeq, 1, s, m, elems);
    const wire::StopCurrentElement stop{wire::kOpStopCurrent, 0};
    SpoolerPut(w.g(1), &stop, sizeof stop);  // another writer in between
    ActivateSpooler(2, axes, elems, 1);
    EXPECT_TRUE(w.cp.ERRORREG & 0x800);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.g(0).spwr, spwr0);
    EXPECT_EQ(w.g(0).tp, 0.0);
    EXPECT_EQ(w.g(1).nspooled, 1);  // only the other writer's element
    EXPECT_EQ(elems[0], 0u);
    EXPECT_EQ(elems[1], 0u);
}

TEST(PathHelpers, AnglesAboutACentre) {
    double a = 1;
    EXPECT_EQ(getStartwinkel(1, 1, 1, 1, &a), 0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(getStartwinkel(0, -1, 0, 0, &a), 1);
    EXPECT_DOUBLE_EQ(a, -kPi / 2);
    getStartwinkel(-1, -2, 0, 0, &a);
    EXPECT_DOUBLE_EQ(a, 3 * kPi / 2 - std::atan(0.5));
    // exact near 0 and 180 degrees, in [0, 360)
    const double e = 1e-9;
    EXPECT_NEAR(WinkelImKreis(std::cos(e), 0, std::sin(e), 0), e * 180 / kPi, 1e-20);
    EXPECT_NEAR(WinkelImKreis(-std::cos(e), 0, std::sin(e), 0), 180 - e * 180 / kPi, 1e-12);
    EXPECT_NEAR(WinkelImKreis(std::cos(e), 0, -std::sin(e), 0), 360 - e * 180 / kPi, 1e-12);
    EXPECT_EQ(WinkelImKreis(5, 5, 5, 5 + 1e-11), 0.0);
    EXPECT_DOUBLE_EQ(WinkelImKreis(0, 1, 1, 1), 180.0);
    EXPECT_EQ(StartWinkelRelBerechnen(0, 0, &a), 0);
    StartWinkelRelBerechnen(1, 0, &a);
    EXPECT_DOUBLE_EQ(a, -kPi);  // the start lies left of a centre to its right
}

TEST(PathHelpers, StartTablesOfRotaryAndTranslatoricAxes) {
    PathWorld w;
    w.RotaryAxis(1, 36000);
    w.RotaryAxis(2, 36000);
    w.ac[2].norangelimit = 1;
    for (int a = 0; a < 3; ++a) w.g(a).dp = a == 0 ? -250.0 : -9000.0;
    const std::int32_t axes[3] = {0, 1, 2};
    GetDplVdnl(149, 3, axes);
    EXPECT_DOUBLE_EQ(DPL[0], -0.00025);  // metres
    EXPECT_DOUBLE_EQ(DPL[1], 0.75);      // revolutions, in [0, 1)
    EXPECT_DOUBLE_EQ(DPL[2], -0.25);
}

// The worked examples of the path moves, read from the elements they queue.
TEST(PathMoves, WorkedExamples) {
    // A rotary axis at 350 degrees, absolute target 10 degrees, shortest way: +20 degrees.
    {
        PathWorld w;
        w.RotaryAxis(0, 36000);
        w.cp.MODEREG = 0x200 | 0x400;
        w.g(0).dp = w.g(0).tp = 35000;
        const std::int32_t axes[1] = {0};
        const double p[3] = {500, 50, 0}, pos[1] = {10};
        Mode m;
        m.flags = 0x51;
        const std::uint32_t at = w.g(0).spwr.offset();
        MFml(1, axes, p, pos, m, wire::kOpLineAbsSeq);
        const auto h = HeaderAt(at);
        EXPECT_NEAR(h.len * h.dir * h.sscale, 2000, 1e-6);
        EXPECT_NEAR(w.g(0).tp, 37000, 1e-6);
    }
    // A 45 degree line, one axis limited to half the path velocity: sqrt(2) times that limit.
    {
        PathWorld w;
        w.cp.MODEREG = 0x80;
        w.g(0).pathvmax.val = 50;
        const std::int32_t axes[2] = {0, 1};
        const double p[3] = {500, 100, 0}, pos[2] = {10, 10};
        Mode m;
        m.flags = 0x1;
        const std::uint32_t at = w.g(0).spwr.offset();
        MFml(2, axes, p, pos, m, wire::kOpLine);
        EXPECT_NEAR(HeaderAt(at).vmax, std::sqrt(2.0) * 50e-6, 1e-18);
    }
    // Circles by their end point: a full circle from end = start, 360.005 or 0.005 degrees.
    struct Arc {
        const char* name;
        std::int32_t flags;
        double endangle;  // degrees about the centre, from the start's 180
        double expect;    // arc angle
    };
    const Arc arcs[] = {
        {"full circle", 0x82, 180, 360},
        {"full circle negative", 0xA2, 180, -360},
        {"0.005 past the start", 0x82, 180.005, 360.005},
        {"0.005 past the start, no tolerance", 0x8000082, 180.005, 0.005},
    };
    for (const Arc& c : arcs) {
        PathWorld w;
        const std::int32_t axes[2] = {0, 1};
        const double circle[6] = {500, 50, 0, 0, 10, 0};
        const double end[2] = {10 + 10 * std::cos(c.endangle * kPi / 180),
                               10 * std::sin(c.endangle * kPi / 180)};
        Mode m;
        m.flags = c.flags;
        const std::uint32_t at = w.g(0).spwr.offset();
        MFmh(2, axes, circle, end, m, 43);
        const auto e = ArcAt(at);
        EXPECT_NEAR(e.angfactor * e.h.len * 180 / kPi, c.expect, 1e-9) << c.name;
    }
    // A helix of 31.4 mm of arc and 10 mm of height: sqrt(31.4^2 + 10^2).
    {
        PathWorld w;
        const std::int32_t axes[3] = {0, 1, 2};
        const double circle[6] = {500, 50, 0, 180, 31.4 / kPi, 0};
        const double pos[3] = {0, 0, 10};
        Mode m;
        m.flags = 0x43;
        const std::uint32_t at = w.g(0).spwr.offset();
        MFmh(3, axes, circle, pos, m, 51);
        EXPECT_NEAR(ArcAt(at).h.len, std::sqrt(31.4 * 31.4 + 100) * 1e-3, 1e-15);
    }
}

}  // namespace
}  // namespace zmu::motion::test
