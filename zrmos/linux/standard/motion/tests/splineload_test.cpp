// Spline points loaded with MFldsspline and spooled with MFexesspline: the points run by the
// profile generator stay on the test's own clamped spline, block mode spools its blocks when the
// window is full, refused points leave the pool as it was, rotary targets take the short way,
// and the spooler functions recorded with a point follow its segment.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "path_world.h"
#include "spline_reference.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"

namespace zmu::motion::test {
namespace {

constexpr std::int32_t kAbsChained = kModeLinear | kModeSpline | kModeAbsolute | kModeChained;

using Pts = std::vector<std::vector<double>>;  // points[j][list position], mm

// Loads every point with the header, as task `task` (-1: the host); the pool is empty first.
void Load(const Pts& pts, const double header[3], std::int32_t flags = kAbsChained,
          std::int32_t task = -1) {
    const std::int32_t axes[2] = {0, 1};
    for (const auto& p : pts) {
        Mode m;
        m.flags = flags;
        m.task = task;
        MFldsspline(static_cast<int>(p.size()), axes, header, p.data(), m);
    }
}

// The elements queued in the spooler of axis a, from its read pointer on.
std::vector<wire::SplineElement> SplineElements(PathWorld& w, int a) {
    std::vector<wire::SplineElement> r;
    std::uint32_t at = w.g(a).sprd.offset();
    for (int k = 0; k < w.g(a).nspooled; ++k) {
        wire::SplineElement e;
        std::memcpy(&e, w.window->ptr(at), sizeof e);
        if (e.opcode != wire::kOpSpline) break;
        r.push_back(e);
        at += static_cast<std::uint32_t>(wire::SplineElementBytes(e.records));
    }
    return r;
}

wire::SplineCoeffRecord RecordAt(PathWorld& w, std::uint32_t at) {
    wire::SplineCoeffRecord r;
    std::memcpy(&r, w.window->ptr(at), sizeof r);
    return r;
}

// Ten points of an arc of radius 50 mm from the start (0, 0).
Pts Arc() {
    Pts p;
    for (int j = 1; j <= 10; ++j)
        p.push_back({50 * std::cos(0.3 * j) - 50, 50 * std::sin(0.3 * j)});
    return p;
}

// A spline through ten points, started by the spooler start: every sample's set-point lies on
// the clamped spline of the dense solve (start at rest, end slope along the last chord) at the
// segment's path parameter, the trace passes every point, and both axes end on the last one.
TEST(SplineLoad, TenPointsRunOnTheirSpline) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    const Pts pts = Arc();
    Load(pts, header);
    ASSERT_EQ(Spl().count, 11);
    const std::int32_t axes[2] = {0, 1};
    MFssms(2, axes);
    EXPECT_EQ(Spl().count, 0) << "the start spools every loaded point";
    ASSERT_EQ(w.g(0).nspooled, 1);
    ASSERT_EQ(SplineElements(w, 0)[0].records, 10);

    // The test's own spline, in metres over the chord lengths.
    std::vector<double> t{0};
    std::array<std::vector<double>, 2> y{std::vector<double>{0}, std::vector<double>{0}};
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const double dx = (pts[j][0] - y[0].back() * 1000) / 1000;
        const double dy = (pts[j][1] - y[1].back() * 1000) / 1000;
        t.push_back(t.back() + std::hypot(dx, dy));
        y[0].push_back(pts[j][0] / 1000);
        y[1].push_back(pts[j][1] / 1000);
    }
    const std::size_t n = t.size();
    std::array<std::vector<double>, 2> m;
    for (std::size_t a = 0; a < 2; ++a)
        m[a] = ClampedM(t, y[a], 0.0, (y[a][n - 1] - y[a][n - 2]) / (t[n - 1] - t[n - 2]));
    const double q = 1e6;  // increments per metre
    int checked = 0;
    double last = -1;
    std::vector<PathWorld::Point> trace{{w.g(0).dp, w.g(1).dp}};
    const int samples = w.RunToEnd(0, 200000, [&](int) {
        trace.push_back({w.g(0).dp, w.g(1).dp});
        if (w.g(0).spop != wire::kOpSpline) return;
        const double u = w.g(0).ppos * w.g(0).dir + w.g(0).sploffs;
        EXPECT_GE(u, last);
        last = u;
        for (std::size_t a = 0; a < 2; ++a)
            EXPECT_NEAR(w.g(static_cast<int>(a)).dp, q * Evaluate(t, y[a], m[a], u), 1e-6)
                << "u " << u << " axis " << a;
        ++checked;
    });
    ASSERT_GT(samples, 0);
    // The trace passes every point: within one sample's travel of it.
    double maxstep = 0;
    std::vector<double> nearest(n, 1e300);
    for (std::size_t k = 0; k < trace.size(); ++k) {
        if (k > 0) maxstep = std::max(maxstep, Dist(trace[k], trace[k - 1]));
        for (std::size_t j = 0; j < n; ++j)
            nearest[j] = std::min(nearest[j], Dist(trace[k], {q * y[0][j], q * y[1][j]}));
    }
    EXPECT_GT(checked, 1000);
    for (std::size_t j = 0; j < n; ++j) EXPECT_LE(nearest[j], maxstep) << "point " << j;
    EXPECT_NEAR(trace.back()[0], q * y[0].back(), 1.0);
    EXPECT_NEAR(trace.back()[1], q * y[1].back(), 1.0);
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

// Block size 10: the 31st point spools the first 20 segments, the 41st ten more, and the
// execution of the rest spools the last ten; every record starts on its point and the pieces
// meet at the block ends; the run ends on the last point. The points keep the path velocity at
// their end; the execution of the rest ends at rest.
// The end of a sequence (spooler function 2001) spools the loaded points too: the start that
// follows runs them to the last point.
TEST(SplineLoad, TheEndOfASequenceSpoolsTheLoadedPoints) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    const Pts pts = Arc();
    Load(pts, header);
    ASSERT_EQ(Spl().count, 11);
    const std::int32_t axes[2] = {0, 1};
    MFssf(2, axes, kSsfEndSequence, 0.0, 0);
    EXPECT_EQ(Spl().count, 0);
    ASSERT_EQ(w.g(0).nspooled, 1);
    MFssms(2, axes);
    const auto t = w.Trace({0, 1});
    ASSERT_FALSE(t.empty());
    // On the last point, to the increment the set-point ends on.
    EXPECT_NEAR(t.back()[0] / PathWorld::kIncrPerMm, pts.back()[0], 1.0 / PathWorld::kIncrPerMm);
    EXPECT_NEAR(t.back()[1] / PathWorld::kIncrPerMm, pts.back()[1], 1.0 / PathWorld::kIncrPerMm);
}

TEST(SplineLoad, BlockModeSpoolsBlocks) {
    PathWorld w;
    w.cp.splineblocksize = 10;
    const double header[3] = {500, 50, 50};
    Pts pts;
    for (int j = 1; j <= 40; ++j) pts.push_back({5.0 * j, 3 * std::sin(0.4 * j)});
    const std::int32_t axes[2] = {0, 1};
    for (std::size_t j = 0; j < pts.size(); ++j) {
        Load({pts[j]}, header);
        const std::size_t loaded = j + 2;  // with the start point
        const int want = loaded < 31 ? 0 : loaded < 41 ? 1 : 2;
        ASSERT_EQ(static_cast<int>(SplineElements(w, 0).size()), want) << "point " << loaded;
    }
    MFexesspline(2, axes, nullptr, 0, 0);
    const auto e = SplineElements(w, 0);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].records, 20);
    EXPECT_EQ(e[1].records, 10);
    EXPECT_EQ(e[2].records, 10);
    EXPECT_EQ(Spl().count, 0);
    // Records in order: piece k starts on point k and ends on point k + 1.
    std::uint32_t at = w.g(1).sprd.offset();
    int k = 0;
    for (const auto& el : SplineElements(w, 1)) {
        std::uint32_t r = at + wire::kSplineElementBytes;
        for (int i = 0; i < el.records; ++i, ++k, r += wire::kSplineRecordBytes) {
            const auto rec = RecordAt(w, r);
            const double want = k == 0 ? 0.0 : pts[static_cast<std::size_t>(k - 1)][1] / 1000;
            EXPECT_NEAR(rec.d, want, 1e-15) << "piece " << k;
            const double h =
                (i + 1 < el.records ? RecordAt(w, r + 64).start : el.param0 + el.pathlen) -
                rec.start;
            const double end = ((rec.a * h + rec.b) * h + rec.c) * h + rec.d;
            EXPECT_NEAR(end, pts[static_cast<std::size_t>(k)][1] / 1000, 1e-12) << "piece " << k;
        }
        at += static_cast<std::uint32_t>(wire::SplineElementBytes(el.records));
    }
    EXPECT_EQ(k, 40);
    MFssms(2, axes);
    const auto trace = w.Trace({0, 1});
    ASSERT_FALSE(trace.empty());
    // The trace passes every point, within one sample's travel, and its velocity never jumps
    // (the path acceleration is 0.5 increments per sample squared; the spline bends it a little).
    double maxstep = 0, maxacc = 0;
    std::vector<double> nearest(pts.size(), 1e300);
    for (std::size_t k = 1; k < trace.size(); ++k) {
        maxstep = std::max(maxstep, Dist(trace[k], trace[k - 1]));
        for (std::size_t a = 0; k >= 2 && a < 2; ++a)
            maxacc =
                std::max(maxacc, std::abs(trace[k][a] - 2 * trace[k - 1][a] + trace[k - 2][a]));
        for (std::size_t j = 0; j < pts.size(); ++j)
            nearest[j] = std::min(nearest[j], Dist(trace[k], {1000 * pts[j][0], 1000 * pts[j][1]}));
    }
    EXPECT_LT(maxacc, 2.0) << "no velocity jump where the blocks meet";
    for (std::size_t j = 0; j < pts.size(); ++j) EXPECT_LE(nearest[j], maxstep) << "point " << j;
    EXPECT_NEAR(trace.back()[0], 1000 * pts.back()[0], 1.0);
    EXPECT_NEAR(trace.back()[1], 1000 * pts.back()[1], 1.0);
    EXPECT_EQ(w.cp.ERRORREG & 0x200u, 0u);
}

// The block size is taken when the first point is loaded: negative gives 0, 3b ≥ 1001 gives 333.
TEST(SplineLoad, BlockSizeTakenAtTheFirstPoint) {
    const struct {
        std::int32_t set, used;
    } cases[] = {{-5, 0}, {0, 0}, {10, 10}, {333, 333}, {334, 333}, {5000, 333}};
    for (const auto& c : cases) {
        PathWorld w;
        w.cp.splineblocksize = c.set;
        const double header[3] = {500, 50, 0};
        Load({{1, 1}}, header);
        EXPECT_EQ(Spl().blocksize, c.used) << c.set;
        EXPECT_EQ(w.cp.splineblocksize, c.used) << c.set;
        Spl().count = 0;
    }
}

// Refused points change nothing in the pool and say why.
TEST(SplineLoad, RefusedPoints) {
    struct Case {
        const char* name;
        std::int32_t moderegister;
        std::vector<std::int32_t> axes;  // of the second point
        std::vector<double> pos;
        std::uint32_t errors;
        const char* text;  // null: no message
    };
    const Case cases[] = {
        {"same point twice",
         0,
         {0, 1},
         {10, 10},
         0x8000 | 0x200,
         "Error in Profile Data (7 / 8000): Moving distance is zero!\nProfile has been refused\n"
         "Profile Info: PcapIndex = 0\n"},
        {"same point twice, tolerant", 0x20000000, {0, 1}, {10, 10}, 0, nullptr},
        {"axis list changes",
         0,
         {0, 2},
         {20, 20},
         0x1,
         "Error in Spooler Axis definition: axis expected: 3  found: 5\n"},
        {"axis named twice",
         0,
         {1, 1},
         {20, 20},
         0x1 | 0x200,
         "Error in Spooler Axis definition: axis referenced twice!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathWorld w;
        const double header[3] = {500, 50, 0};
        Load({{10, 10}}, header);
        w.cp.MODEREG = c.moderegister;
        const SplinePool before = Spl();
        board::LogCapture log;
        Mode m;
        m.flags = kAbsChained;
        m.task = -1;
        MFldsspline(2, c.axes.data(), header, c.pos.data(), m);
        EXPECT_EQ(w.cp.ERRORREG, c.errors);
        if (c.text != nullptr) {
            EXPECT_TRUE(log.contains(c.text)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
        EXPECT_EQ(Spl().count, before.count);
        EXPECT_EQ(Spl().totallength, before.totallength);
        EXPECT_EQ(std::memcmp(&Spl().sets[0], &before.sets[0], 3 * sizeof(wire::SplineSet)), 0);
        Spl().count = 0;
    }
    // A full pool takes no more points.
    PathWorld w;
    const double header[3] = {500, 50, 0};
    Load({{10, 10}}, header);
    Spl().count = 1000;
    Load({{20, 10}}, header);
    EXPECT_EQ(Spl().count, 1000);
    EXPECT_EQ(w.cp.ERRORREG, 0x40u);
    Spl().count = 0;
}

// A rotary axis with range limitation and the shortest way: 359° after 1° travels −2°.
TEST(SplineLoad, RotaryTargetTakesTheShortWay) {
    PathWorld w;
    w.RotaryAxis(0, 36000);
    w.cp.MODEREG = 0x200 | 0x400;
    const double header[3] = {500, 50, 0};
    const std::int32_t axes[1] = {0};
    for (double deg : {1.0, 359.0}) {
        Mode m;
        m.flags = kAbsChained;
        m.task = -1;
        MFldsspline(1, axes, header, &deg, m);
    }
    ASSERT_EQ(Spl().count, 3);
    const double one = Spl().sets[0].ax[0].delta;
    EXPECT_NE(one, 0.0);
    EXPECT_NEAR(Spl().sets[1].ax[0].delta, -2 * one, 1e-12 * std::abs(one));
    Spl().count = 0;
}

// A path of one segment: one cubic per axis, clamped to the start velocity (at rest: 0) and to
// the segment's direction at its end.
TEST(SplineLoad, OneSegmentIsOneCubic) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    Load({{30, 40}}, header);
    const std::int32_t axes[2] = {0, 1};
    MFexesspline(2, axes, nullptr, 0, 0);
    for (int a = 0; a < 2; ++a) {
        const auto e = SplineElements(w, a);
        ASSERT_EQ(e.size(), 1u);
        ASSERT_EQ(e[0].records, 1);
        const auto r = RecordAt(w, e[0].first.offset());
        const double h = e[0].pathlen;
        EXPECT_NEAR(h, 0.05, 1e-15);
        EXPECT_NEAR(r.c, 0.0, 1e-12) << "start slope at rest";
        EXPECT_NEAR((3 * r.a * h + 2 * r.b) * h + r.c, a == 0 ? 0.6 : 0.8, 1e-12) << "end slope";
        EXPECT_NEAR(((r.a * h + r.b) * h + r.c) * h + r.d, a == 0 ? 0.03 : 0.04, 1e-15);
    }
}

// The execution reads the start tables again: the start slopes (the start velocities of the
// first load) are divided by the path speed of the velocities the axes have at the end of their
// spoolers when the spline is executed.
TEST(SplineLoad, TheExecutionTakesTheStartSpeedOfTheSpoolersAsTheyAreThen) {
    struct Case {
        const char* what;
        double vx, vy;  // end velocities of the spoolers at the execution (increments per sample)
        double cx, cy;  // start slopes of the cubics
    } cases[] = {
        {"unchanged since the load", 3, 4, 0.6, 0.8},
        {"twice as fast since the load", 6, 8, 0.3, 0.4},
        {"other direction, same speed", 4, 3, 0.6, 0.8},
    };
    const double header[3] = {500, 50, 0};
    const std::int32_t axes[2] = {0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathWorld w;
        w.g(0).tv = 3;
        w.g(1).tv = 4;
        Load({{30, 40}}, header);
        w.g(0).tv = c.vx;
        w.g(1).tv = c.vy;
        MFexesspline(2, axes, nullptr, 0, 0);
        const double want[2] = {c.cx, c.cy};
        for (int a = 0; a < 2; ++a) {
            const auto e = SplineElements(w, a);
            ASSERT_EQ(e.size(), 1u);
            EXPECT_NEAR(RecordAt(w, e[0].first.offset()).c, want[a], 1e-12) << "axis " << a;
        }
    }
}

// A spline start is recorded with the newest point only by the run that loaded it: not by another
// task, nor by a later run of the same task.
TEST(SplineLoad, TheNewestPointIsItsLoadingRunsOnly) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    EXPECT_FALSE(NewestSplinePointOfRun(2)) << "no point loaded";
    Load({{10, 0}, {20, 5}}, header, kAbsChained, 2);
    EXPECT_TRUE(NewestSplinePointOfRun(2));
    EXPECT_FALSE(NewestSplinePointOfRun(1));
    TaskMotionEnds(2, 0);
    EXPECT_FALSE(NewestSplinePointOfRun(2));
}

// Spooler functions recorded with a point are queued behind its segment; the small set executes
// the loaded points for the low 16 bits of the axis words with the last load's header.
TEST(SplineLoad, RecordedFunctionsAndTheSmallSet) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    EXPECT_FALSE(SplineRecordSsf(1, 1041, 7.0)) << "no point loaded";
    Load({{10, 0}, {20, 5}}, header);
    EXPECT_TRUE(SplineRecordSsf(1, 1041, 7.0));
    for (int k = 1; k < wire::kSplineSetSsf; ++k) EXPECT_TRUE(SplineRecordSsf(1, 1041, 7.0));
    EXPECT_FALSE(SplineRecordSsf(1, 1041, 7.0)) << "the list of a set is full";
    const std::int32_t words[2] = {0x00010000, 0x00FF0001};
    MFexesSplineSml(2, words);
    EXPECT_EQ(Spl().count, 0);
    EXPECT_EQ(w.g(0).nspooled, 1);
    ASSERT_EQ(w.g(1).nspooled, 1 + wire::kSplineSetSsf);
    const auto e = SplineElements(w, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].records, 2);
    wire::SpecialFunctionElement f;
    std::memcpy(&f, w.window->ptr(w.g(1).sprd.offset() + wire::SplineElementBytes(2)), sizeof f);
    EXPECT_EQ(f.opcode, wire::kOpSpecialFunction);
    EXPECT_EQ(f.subcode, 1041);
    EXPECT_EQ(f.value, 7.0);
}

// With the axis limits on (MODEREG 0x80), a spooled point's velocity is lowered to what the
// limited axis allows; the point keeps its mode and notes the reduction and the axis.
TEST(SplineLoad, AxisLimitsLowerTheSegmentVelocity) {
    PathWorld w;
    w.cp.MODEREG = 0x80;
    w.g(0).pathvmax.val = 25;  // mm/s
    const double header[3] = {500, 50, 0};
    Load({{10, 0}}, header);
    const wire::SplineSet& s = Spl().sets[0];
    EXPECT_NEAR(s.vseg, 25e-6, 1e-18) << "25 mm/s in metres per sample";
    EXPECT_EQ(s.mode & kModeAbsolute, kModeAbsolute);
    EXPECT_EQ(s.mode & kModeVelReduced, kModeVelReduced);
    EXPECT_EQ(s.vred, w.g(0).syncbit);
}

// Refused executions write nothing and keep the loaded points, so that a corrected execution
// spools them; the execution takes the axes in the order the points were loaded.
TEST(SplineLoad, RefusedExecutionsKeepThePoints) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> axes;
        std::array<double, 3> header;
        std::uint32_t errors;
        const char* text;
    };
    const Case cases[] = {
        {"no axes", {}, {500, 50, 0}, 0x40 | 0x200, "No Axis for Spline\n"},
        {"no velocity",
         {0, 1},
         {500, 0, 0},
         0x1000 | 0x200,
         "Error in Profile Data (8 1000): vl or ac is zero!\nProfile has been refused\n"
         "Profile Info: PcapIndex = 0\n"},
        {"no acceleration",
         {0, 1},
         {0, 50, 0},
         0x2000 | 0x200,
         "Error in Profile Data (8 2000): vl or ac is zero!\nProfile has been refused\n"},
        {"other axes",
         {0, 2},
         {500, 50, 0},
         0x1,
         "Error in Spooler Axis definition: axis expected: 3  found: 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathWorld w;
        const double header[3] = {500, 50, 0};
        Load({{10, 0}, {20, 5}}, header);
        board::LogCapture log;
        MFexesspline(static_cast<int>(c.axes.size()), c.axes.data(), c.header.data(), 0, 0);
        EXPECT_EQ(w.cp.ERRORREG, c.errors);
        EXPECT_TRUE(log.contains(c.text)) << log.text();
        EXPECT_EQ(w.g(0).nspooled, 0);
        EXPECT_EQ(Spl().count, 3);
        w.cp.ERRORREG = 0;
        const std::int32_t reversed[2] = {1, 0};
        MFexesspline(2, reversed, header, 0, 0);
        EXPECT_EQ(w.cp.ERRORREG, 0u);
        ASSERT_EQ(w.g(0).nspooled, 1);
        EXPECT_EQ(SplineElements(w, 0)[0].endpos, 0.02) << "axis 0 ends on its own last value";
        EXPECT_EQ(SplineElements(w, 1)[0].endpos, 0.005);
        EXPECT_EQ(Spl().count, 0);
    }
}

// A chunk that does not fit into every listed spooler is refused before anything is written.
TEST(SplineLoad, ChunkRefusedWhenOneSpoolerIsFull) {
    PathWorld w;
    const double header[3] = {500, 50, 0};
    Load({{10, 0}, {20, 5}, {30, 0}}, header);
    w.g(1).lsm = 88 + 2 * 64;  // one record short
    board::LogCapture log;
    const std::int32_t axes[2] = {0, 1};
    MFexesspline(2, axes, nullptr, 0, 0);
    EXPECT_TRUE(log.contains("Spooler Overrun at SplineHeader-Command (A2)\n"));
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.g(1).nspooled, 0);
    EXPECT_EQ(w.cp.ERRORREG, 0x10u | 0x200u);
}

// Loaded points carry the run that loaded them, as a queued element does. After that run ended:
// spooled by the host they are still that run's elements (the next run's move on their axes
// gives them up); left in the pool they are given up before another run takes one of their axes,
// and a run on other axes leaves them for the host; a run that fails gives its points up at once.
// The host's points are nobody's run and stay.
TEST(SplineLoad, PointsCarryTheRunThatLoadedThem) {
    const double header[3] = {500, 50, 0};
    const std::int32_t axes[2] = {0, 1}, a3[1] = {2};
    struct Case {
        const char* name;
        std::int32_t loader;  // the task that loads (-1: the host)
        bool fails;           // its run ends on an error
        bool spool;           // the host spools the pool after the run's end
        bool pool_axes;       // task 2's run takes A1 and A2 (else A3)
        const char* logged;   // what the log says (null: nothing is given up)
    };
    const Case cases[] = {
        {"spooled by the host after the run's end", 1, false, true, true,
         "A1: 1 queued elements of task 1 were never started; given up before task 2's run "
         "takes the axis\n"},
        {"left in the pool at the run's end, then a run on its axes", 1, false, false, true,
         "A1: 10 loaded spline points of task 1 were never started; given up before task 2's "
         "run takes the axis\n"},
        {"left in the pool at the run's end, then a run on other axes", 1, false, false, false,
         nullptr},
        {"left in the pool by a run that failed", 1, true, false, false,
         "A2: 10 loaded spline points of task 1 were never started; given up with the task's "
         "run\n"},
        {"the host's points", -1, false, false, true, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PathWorld w;
        board::LogCapture log;
        Load(Arc(), header, kAbsChained, k.loader);
        ASSERT_EQ(Spl().count, 11);
        if (k.loader >= 0) {
            if (k.fails) TaskMotionFails(k.loader);
            TaskMotionEnds(k.loader, 0);
        }
        if (k.spool) {
            MFexesspline(2, axes, nullptr, 0, 0);
            ASSERT_EQ(w.g(0).nspooled, 1);
        }
        RunTakesAxes(2, k.pool_axes ? 2 : 1, k.pool_axes ? axes : a3);
        const bool kept = k.logged == nullptr;
        EXPECT_EQ(Spl().count, kept && !k.spool ? 11 : 0);
        EXPECT_EQ(w.g(0).nspooled, 0);
        EXPECT_EQ(w.g(1).nspooled, 0);
        const bool told = kept ? !log.contains("given up") : log.contains(k.logged);
        EXPECT_TRUE(told) << log.text();
        Spl().count = 0;
    }
}

// The pool has one owner at a time: a task's point is refused while another live run's points
// are loaded (dhef, ERRORREG 0x1, the log), the host's point is taken, and a point of the owner's
// own run goes on the pool; a run's error gives up its own points only.
TEST(SplineLoad, ThePoolHasOneOwnerAtATime) {
    const double header[3] = {500, 50, 0};
    struct Case {
        const char* name;
        std::int32_t loader;  // who loads the third point (-1: the host)
        bool taken;
    };
    for (const Case& k : {Case{"another task's run", 3, false}, Case{"the host", -1, true},
                          Case{"the owner's run", 1, true}}) {
        SCOPED_TRACE(k.name);
        PathWorld w;
        board::LogCapture log;
        Load({{10, 0}, {20, 5}}, header, kAbsChained, 1);
        Load({{30, 0}}, header, kAbsChained, k.loader);
        EXPECT_EQ(Spl().count, k.taken ? 4 : 3);
        EXPECT_EQ(log.contains("Task 3, Line 0: spline point refused: the pool holds task 1's "
                               "points\n"),
                  !k.taken)
            << log.text();
        EXPECT_EQ((w.g(0).axst & wire::kAxstDhef) != 0, !k.taken);
        EXPECT_EQ(w.cp.ERRORREG, k.taken ? 0u : 0x1u);
        // The refused run's error leaves the owner's points.
        TaskMotionFails(3);
        EXPECT_EQ(Spl().count, k.taken ? 4 : 3);
        EXPECT_FALSE(log.contains("given up")) << log.text();
        Spl().count = 0;
    }
}

// Spooled points still belong to the pool's owner until their spline has run: while the
// element is queued or in work, another live run's point is refused; once it has run, or its
// run has ended, the point is taken (and the owner's own next point always).
TEST(SplineLoad, SpooledPointsAreHeldUntilTheirSplineHasRun) {
    const double header[3] = {500, 50, 0};
    enum class Then { Queued, InWork, RunOut, OwnerEnded };
    struct Case {
        const char* name;
        Then then;
        std::int32_t loader;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"queued, another task's run", Then::Queued, 3, false},
        {"in work, another task's run", Then::InWork, 3, false},
        {"in work, the owner's run", Then::InWork, 1, true},
        {"in work, the host", Then::InWork, -1, true},
        {"run out, another task's run", Then::RunOut, 3, true},
        {"in work after the owner's end, another task's run", Then::OwnerEnded, 3, true},
    };
    const std::int32_t axes[2] = {0, 1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PathWorld w;
        board::LogCapture log;
        Load({{10, 0}, {20, 5}}, header, kAbsChained, 1);
        MFexesspline(2, axes, nullptr, 0, 0);
        ASSERT_EQ(Spl().count, 0);
        ASSERT_EQ(w.g(0).nspooled, 1);
        if (k.then != Then::Queued) {
            MFssms(2, axes);
            for (int i = 0; i < 20; ++i) w.Sample();
            ASSERT_NE(w.g(0).profstate, kProfIdle);
        }
        if (k.then == Then::RunOut) {
            ASSERT_FALSE(w.Trace({0, 1}).empty());
        }
        if (k.then == Then::OwnerEnded) TaskMotionEnds(1, 0);
        Load({{30, 0}}, header, kAbsChained, k.loader);
        EXPECT_EQ(Spl().count, k.taken ? 2 : 0);
        EXPECT_EQ(log.contains("Task 3, Line 0: spline point refused: the pool holds task 1's "
                               "points\n"),
                  !k.taken)
            << log.text();
        EXPECT_EQ(w.cp.ERRORREG & 0x1u, k.taken ? 0u : 0x1u);
        Spl().count = 0;
    }
}

// Along the way of a start, an end of a sequence or a path move, the pool runs only on a list
// that holds all its axes, on its own list: a list that shares none leaves it silently, one that
// shares some leaves it with the axis-list message; the host's execution keeps the message for
// any other list.
TEST(SplineLoad, ThePoolRunsAlongTheWayOnlyForAListWithAllItsAxes) {
    const double header[3] = {500, 50, 0};
    struct Case {
        const char* name;
        std::vector<std::int32_t> list;
        bool along;  // along the way (else the host's execution)
        bool runs, message;
    };
    const std::vector<Case> cases = {
        {"along: A3", {2}, true, false, false},
        {"along: A1", {0}, true, false, true},
        {"along: A3, A2, A1", {2, 1, 0}, true, true, false},
        {"the host's execution: A3", {2}, false, false, true},
        {"the host's execution: A1, A2", {0, 1}, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PathWorld w;
        board::LogCapture log;
        Load({{10, 0}, {20, 5}}, header, kAbsChained, 1);
        const int n = static_cast<int>(k.list.size());
        if (k.along)
            RunSplinePoolAlong(-1, n, k.list.data(), nullptr);
        else
            MFexesspline(n, k.list.data(), nullptr, 0, 0);
        EXPECT_EQ(Spl().count, k.runs ? 0 : 3);
        EXPECT_EQ(w.g(0).nspooled, k.runs ? 1 : 0);
        EXPECT_EQ(w.g(1).nspooled, k.runs ? 1 : 0);
        EXPECT_EQ(w.g(2).nspooled, 0);
        EXPECT_EQ(log.contains("Error in Spooler Axis definition: axis expected: 3"), k.message)
            << log.text();
        EXPECT_EQ((w.cp.ERRORREG & 0x1u) != 0, k.message);
        Spl().count = 0;
    }
}

}  // namespace
}  // namespace zmu::motion::test
