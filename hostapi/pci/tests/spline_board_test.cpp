// A spline through ten points end to end: this process is the host, loading the points through
// libzmut5.so (LdSSplineA), recording both axes (lprs) and starting the spoolers (ssms) of the
// board program's card, whose plant moves the axes. The recorded set-points (the desired-side
// source 3 of the boot keys GraphDispDesiredDefault<axis>: the set-point of each sample) must lie
// on the test's own clamped spline through the points (solved densely here, start at rest, end
// along the last chord), pass every point within one recording step, and the axes must end on
// the last point: the set-point to rounding, the real position within one increment.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <thread>
#include <vector>

#include "board_session.h"

namespace {

using namespace zmut5_test;

// One increment per user unit (1000 slits), as the example pci_motion sets the axes up.
constexpr double kSlits = 1000.0;
constexpr double kAcc = 2e4;  // path acceleration and velocity, user units per second (squared)
constexpr double kVel = 2e3;
constexpr double kRadius = 400.0;
constexpr int kPoints = 10;
constexpr double kRecordSamples = 2000.0;  // two samples per recorded entry
constexpr std::int32_t kTimeSamples = 2;   // time unit of the recording: samples

struct P {
    double x, y;
};

// The clamped cubic spline over the chord lengths: second derivatives by a dense Gaussian solve.
std::vector<double> ClampedM(const std::vector<double>& t, const std::vector<double>& y, double s0,
                             double s1) {
    const std::size_t n = t.size();
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    auto h = [&](std::size_t j) { return t[j + 1] - t[j]; };
    auto slope = [&](std::size_t j) { return (y[j + 1] - y[j]) / h(j); };
    a[0][0] = 2 * h(0), a[0][1] = h(0), a[0][n] = 6 * (slope(0) - s0);
    for (std::size_t j = 1; j + 1 < n; ++j) {
        a[j][j - 1] = h(j - 1), a[j][j] = 2 * (h(j - 1) + h(j)), a[j][j + 1] = h(j);
        a[j][n] = 6 * (slope(j) - slope(j - 1));
    }
    a[n - 1][n - 2] = h(n - 2), a[n - 1][n - 1] = 2 * h(n - 2);
    a[n - 1][n] = 6 * (s1 - slope(n - 2));
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
        std::swap(a[c], a[piv]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::vector<double> m(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = a[r][n];
        for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * m[k];
        m[r] = s / a[r][r];
    }
    return m;
}

double Evaluate(const std::vector<double>& t, const std::vector<double>& y,
                const std::vector<double>& m, double u) {
    std::size_t j = 0;
    while (j + 2 < t.size() && u > t[j + 1]) ++j;
    const double h = t[j + 1] - t[j];
    const double a = t[j + 1] - u, b = u - t[j];
    return (m[j] * a * a * a + m[j + 1] * b * b * b) / (6 * h) + (y[j] / h - m[j] * h / 6) * a +
           (y[j + 1] / h - m[j + 1] * h / 6) * b;
}

// Distance of p from a polyline.
double DistanceTo(const std::vector<P>& line, P p) {
    double best = 1e300;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        const double dx = line[k + 1].x - line[k].x, dy = line[k + 1].y - line[k].y;
        const double l2 = dx * dx + dy * dy;
        double s = l2 > 0 ? ((p.x - line[k].x) * dx + (p.y - line[k].y) * dy) / l2 : 0.0;
        s = std::fmin(1.0, std::fmax(0.0, s));
        best = std::fmin(best, std::hypot(p.x - line[k].x - s * dx, p.y - line[k].y - s * dy));
    }
    return best;
}

bool SetUpAxes(ZmuAxisRecord* r) {
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        r[a].jac = kAcc;
        r[a].jvl = kVel;
        r[a].kp = 20.0;
        r[a].ki = r[a].kd = r[a].kpl = r[a].kfca = 0.0;
        r[a].kfcv = 327.68;
        if (wrslsp(a, kSlits) != 1 || wrjac(&r[a]) != 1 || wrjvl(&r[a]) != 1 || uf(&r[a]) != 1)
            return false;
    }
    std::int32_t axes[3] = {2, 0, 1};
    if (cl(axes) != 1) return false;
    for (int a = 0; a < 2; ++a) {
        bool closed = false;
        for (int k = 0; k < 30000 && !closed; ++k) {
            if (rdaxstf(&r[a]) != 1) return false;
            closed = (r[a].axst & 0x2000) != 0;
            if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!closed) return false;
    }
    return true;
}

TEST(SplineOnTheBoard, TenPointsRunOnTheirSplineThroughTheLibrary) {
    BoardSession board("NumberAxis=2\nGraphDispDesiredDefault0=3\nGraphDispDesiredDefault1=3\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    static ZmuAxisRecord r[26];
    ASSERT_TRUE(SetUpAxes(r)) << board.log();
    for (int a = 0; a < 2; ++a) ASSERT_EQ(rddp(&r[a]), 1);
    const P start{r[0].dp, r[1].dp};

    // The points of an arc, loaded as absolute spline points.
    std::vector<P> pts{start};
    std::int32_t axes[3] = {2, 0, 1};
    for (int j = 1; j <= kPoints; ++j) {
        const double phi = 0.15 * j;
        // On a grid of a thousandth of an increment.
        pts.push_back({start.x + std::round(1000 * kRadius * (std::cos(phi) - 1)) / 1000,
                       start.y + std::round(1000 * kRadius * std::sin(phi)) / 1000});
        double values[3 + 26] = {kAcc, kVel, 0.0};
        values[3 + 0] = pts.back().x;
        values[3 + 1] = pts.back().y;
        ASSERT_EQ(LdSSplineA(axes, values), 1);
    }
    LatchParams rec{0, 0.0, kRecordSamples, 0, kTimeSamples};
    ASSERT_EQ(lprs(axes, &rec), 1);
    ASSERT_EQ(ssms(axes), 1);

    // Both axes end on the last point.
    const P end = pts.back();
    bool ended = false;
    for (int k = 0; k < 30000 && !ended; ++k) {
        for (int a = 0; a < 2; ++a) {
            ASSERT_EQ(rddp(&r[a]), 1);
            ASSERT_EQ(rdrp(&r[a]), 1);
            ASSERT_EQ(rdaxstf(&r[a]), 1);
        }
        ended = (r[0].axst & 0x1000) && (r[1].axst & 0x1000) &&
                std::fabs(r[0].dp - end.x) <= 0.01 && std::fabs(r[1].dp - end.y) <= 0.01 &&
                std::fabs(r[0].rp - end.x) <= 1.0 && std::fabs(r[1].rp - end.y) <= 1.0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended) << std::setprecision(17) << "dp " << r[0].dp << " " << r[1].dp << " rp "
                       << r[0].rp << " " << r[1].rp << " axst " << std::hex << r[0].axst << " "
                       << r[1].axst << "\n"
                       << board.log();

    // The recording, once it is complete.
    static double table[2][ZMUT5_RECORDING_POINTS];
    for (int a = 0; a < 2; ++a) {
        LatchParams got{a, 0, 0, 0, 0};
        ASSERT_EQ(rdldpr(&got, table[a]), 1);
    }
    // The test's spline: chord lengths, clamped at rest and along the last chord.
    std::vector<double> t{0.0}, x{start.x}, y{start.y};
    for (std::size_t j = 1; j < pts.size(); ++j) {
        t.push_back(t.back() + std::hypot(pts[j].x - pts[j - 1].x, pts[j].y - pts[j - 1].y));
        x.push_back(pts[j].x);
        y.push_back(pts[j].y);
    }
    const std::size_t n = t.size();
    const double h = t[n - 1] - t[n - 2];
    const auto mx = ClampedM(t, x, 0.0, (x[n - 1] - x[n - 2]) / h);
    const auto my = ClampedM(t, y, 0.0, (y[n - 1] - y[n - 2]) / h);
    std::vector<P> curve;
    for (int k = 0; k <= 40000; ++k) {
        const double u = t.back() * k / 40000.0;
        curve.push_back({Evaluate(t, x, mx, u), Evaluate(t, y, my, u)});
    }
    double maxstep = 0;
    std::vector<double> nearest(pts.size(), 1e300);
    int moving = 0;
    for (int k = 0; k < ZMUT5_RECORDING_POINTS; ++k) {
        const P p{table[0][k], table[1][k]};
        EXPECT_LE(DistanceTo(curve, p), 1e-3) << "entry " << k << ": " << p.x << " " << p.y;
        if (k > 0) {
            const double step = std::hypot(p.x - table[0][k - 1], p.y - table[1][k - 1]);
            maxstep = std::fmax(maxstep, step);
            if (step > 0) ++moving;
        }
        for (std::size_t j = 0; j < pts.size(); ++j)
            nearest[j] = std::fmin(nearest[j], std::hypot(p.x - pts[j].x, p.y - pts[j].y));
    }
    EXPECT_GT(moving, 20) << "the recording saw the move";
    EXPECT_NEAR(table[0][ZMUT5_RECORDING_POINTS - 1], end.x, 1e-6)
        << "the recording reached the end";
    EXPECT_NEAR(table[1][ZMUT5_RECORDING_POINTS - 1], end.y, 1e-6);
    for (std::size_t j = 0; j < pts.size(); ++j) EXPECT_LE(nearest[j], maxstep) << "point " << j;
}

}  // namespace
