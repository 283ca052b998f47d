// The profile of a jog and of a point-to-point path element against a closed-form S ramp and
// trapezoid written here from the profile model (ramp time Δv/acc, peak acceleration
// acc·(1 + r), symmetric rise and fall), and the PVT triples against the cubic Hermite basis.
#include <gtest/gtest.h>

#include <cmath>

#include "profile_world.h"

namespace zmu::motion::test {
namespace {

// The closed-form move from 0 to `len` at velocity limit `v` and acceleration `a`, ratio `r`.
struct ClosedForm {
    double len, v, a, r;
    double vp, tramp, total;  // reached velocity, ramp time, whole time

    ClosedForm(double len_, double v_, double a_, double r_) : len(len_), v(v_), a(a_), r(r_) {
        vp = len >= v * v / a ? v : std::sqrt(len * a);
        tramp = vp / a;
        total = vp == v ? len / v + v / a : 2 * std::sqrt(len / a);
    }
    // Position of the ramp from 0 to vp at time t (0 <= t <= tramp).
    double Ramp(double t) const {
        const double peak = a * (1 + r);
        const double rise = tramp * r / (1 + r);
        const double jerk = rise > 0 ? peak / rise : 0.0;
        auto rising = [&](double s) { return jerk * s * s * s / 6; };
        auto rising_v = [&](double s) { return jerk * s * s / 2; };
        if (t <= rise) return rising(t);
        if (t <= tramp - rise) {
            const double s = t - rise;
            return rising(rise) + rising_v(rise) * s + peak * s * s / 2;
        }
        const double s = tramp - t;  // mirrored: the ramp's average velocity is vp / 2
        return vp * tramp / 2 - vp * s + rising(s);
    }
    double At(double t) const {
        if (t <= 0) return 0.0;
        if (t >= total) return len;
        if (t <= tramp) return Ramp(t);
        if (t >= total - tramp) return len - Ramp(total - t);
        return Ramp(tramp) + vp * (t - tramp);
    }
};

enum class Kind { Jog, PathElement };

struct MoveCase {
    const char* name;
    Kind kind;
    double len, r;
};

std::vector<double> RunMove(ProfileWorld& w, const MoveCase& c, int* samples) {
    constexpr double kAcc = 0.01, kVmax = 10.0;
    w.Axis(0, kAcc, kVmax);
    w.cp.MODEREG = 0x2;  // jerk limitation
    w.g(0).jerkrel = c.r;
    w.g(0).jerk = 0.0;  // the ratio is given, not derived from a jerk limit
    if (c.kind == Kind::Jog) {
        const std::int32_t axis = 0;
        MFjr(1, &axis, &c.len);
    } else {
        wire::LineElement e{};
        e.h = {wire::kOpLine, {}, kAcc, kVmax, 0.0, 0.0, c.len, 1.0, 1.0, 0.0, {}, 0, -1, 0};
        EXPECT_EQ(w.Put(0, e), SpoolStatus::Ok);
    }
    std::vector<double> dp{0.0};
    *samples = w.RunToEnd(0, 100000, [&](int) { dp.push_back(w.g(0).dp); });
    return dp;
}

TEST(Profile, JogAndPathElementFollowTheClosedFormRamp) {
    const MoveCase cases[] = {
        {"jog long r=0", Kind::Jog, 100000, 0.0},
        {"jog long r=0.5", Kind::Jog, 100000, 0.5},
        {"jog long r=1", Kind::Jog, 100000, 1.0},
        {"jog short r=0", Kind::Jog, 4, 0.0},
        {"jog short r=0.5", Kind::Jog, 4, 0.5},
        {"jog short r=1", Kind::Jog, 4, 1.0},
        {"jog backwards r=0.5", Kind::Jog, -100000, 0.5},
        {"element long r=0", Kind::PathElement, 100000, 0.0},
        {"element long r=0.5", Kind::PathElement, 100000, 0.5},
        {"element long r=1", Kind::PathElement, 100000, 1.0},
        {"element short r=1", Kind::PathElement, 4, 1.0},
    };
    for (const MoveCase& c : cases) {
        ProfileWorld w;
        int samples = 0;
        const std::vector<double> dp = RunMove(w, c, &samples);
        const double len = std::fabs(c.len), sign = c.len < 0 ? -1.0 : 1.0;
        const ClosedForm f(len, 10.0, 0.01, c.r);
        EXPECT_EQ(samples, std::lround(f.total)) << c.name;
        EXPECT_EQ(w.g(0).dp, c.len) << c.name;  // exactly at the target
        double worst = 0, peak = 0;
        for (std::size_t k = 1; k + 1 < dp.size(); ++k) {
            worst = std::max(worst, std::fabs(dp[k] - sign * f.At(static_cast<double>(k))));
            peak = std::max(peak, std::fabs(dp[k + 1] - 2 * dp[k] + dp[k - 1]));
        }
        EXPECT_LT(worst, 1e-6 * len) << c.name;
        // The sampled second difference of a linear acceleration rise is at most jerk / 3 below
        // the peak; the long moves' ramps last 1000 samples.
        if (len > 1000) {
            EXPECT_NEAR(peak, 0.01 * (1 + c.r), 1e-3 * 0.01 * (1 + c.r)) << c.name;
        }
    }
}

// The same move at override 0.5 follows the same curve in twice the time.
TEST(Profile, HalfOverrideDoublesTheDuration) {
    for (const double r : {0.0, 0.5}) {
        const MoveCase c{"jog", Kind::Jog, 100000, r};
        int n_full = 0, n_half = 0;
        std::vector<double> a, b;
        {
            ProfileWorld full;
            a = RunMove(full, c, &n_full);
        }
        ProfileWorld half;
        half.g(0).jovr = half.g(0).povr = 0.5;
        b = RunMove(half, c, &n_half);
        EXPECT_EQ(n_half, 2 * n_full) << r;
        for (std::size_t k = 1; 2 * k < b.size() && k < a.size(); ++k)
            ASSERT_NEAR(b[2 * k], a[k], 1e-6 * 100000) << r << " sample " << k;
        EXPECT_EQ(half.g(0).dp, 100000.0);
    }
}

// A PVT block: every triple ends exactly at its position and velocity; the samples between lie
// on the cubic Hermite segment through both ends, evaluated here from its basis.
TEST(Profile, PvtTriplesFollowTheHermiteSegment) {
    struct Triple {
        double p, v, t;
    };
    const std::vector<Triple> triples = {
        {100, 2, 40}, {150, 0.5, 30.5}, {140, -1, 2.3}, {120, 0, 17}, {-30, 0, 1}};
    ProfileWorld w;
    w.Axis(0);
    std::vector<std::uint8_t> block(
        wire::PvtElementBytes(static_cast<std::int32_t>(triples.size())));
    const wire::PvtHeader h{wire::kOpPvtBlock, static_cast<std::int32_t>(triples.size())};
    std::memcpy(block.data(), &h, sizeof h);
    std::memcpy(block.data() + sizeof h, triples.data(), triples.size() * sizeof(Triple));
    ASSERT_EQ(w.PutBytes(0, block), SpoolStatus::Ok);

    double p0 = 0, v0 = 0;
    for (const Triple& tr : triples) {
        const int n = static_cast<int>(std::ceil(tr.t));
        for (int k = 1; k <= n; ++k) {
            w.Sample();
            const double s = static_cast<double>(k) / n, T = n;
            const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
            const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
            const double p = h00 * p0 + h10 * T * v0 + h01 * tr.p + h11 * T * tr.v;
            ASSERT_NEAR(w.g(0).dp, p, 1e-9 * 200) << "triple ending at " << tr.p << " sample " << k;
        }
        EXPECT_EQ(w.g(0).dp, tr.p);
        EXPECT_EQ(w.g(0).dv, tr.v);
        p0 = tr.p;
        v0 = tr.v;
    }
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);
    EXPECT_EQ(w.g(0).profstate, kProfIdle);
}

}  // namespace
}  // namespace zmu::motion::test
