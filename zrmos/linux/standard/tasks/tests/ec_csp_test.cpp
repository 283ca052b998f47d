// The CSP set-point filter: the 32-bit target and its wrap, the delayed set-point of the
// following error, backlash, simulation and gear; and against the simulated drive's transport
// delay, where MPEDELAY twice the drive's lag keeps the following error at constant velocity
// within one increment.
#include <cmath>

#include "ds402_fixture.h"

namespace ds402_test {
namespace {

constexpr int kAxis = 0;

class CspFilter : public Ds402 {
protected:
    zw::GdC& g() { return axes[kAxis]; }
    std::uint32_t Target(double dp) {
        g().dp = dp;
        return static_cast<std::uint32_t>(ec_filter_csp(&g(), &axiscom[kAxis]));
    }
};

TEST_F(CspFilter, CspTargetRoundsAndWrapsModulo32Bits) {
    const struct {
        double dp;
        std::uint32_t out;
    } cases[] = {
        {-5.4, 0xFFFFFFFB}, {2147483648.0 + 3, 0x80000003}, {4294967296.0 + 3, 3},
        {2.5, 3},           {-2.5, 0xFFFFFFFE},             {-2147483648.0, 0x80000000},
        {0.49, 0},          {-4294967296.0 * 3 - 1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Target(c.dp), c.out) << c.dp;
        EXPECT_EQ(static_cast<std::uint32_t>(g().mcp), c.out);
    }
    // Offsets add up: drive position offset, coordinate shift, set-point offset, gear.
    g().ecposoffs = 1000, g().encoffs = 200, g().spoffs = 30, g().spadd = 4;
    EXPECT_EQ(Target(1.0), 1235u);
    // A set-point that is not a number keeps the last target.
    EXPECT_EQ(Target(std::nan("")), 1235u);
}

TEST_F(CspFilter, CspDelayedSetPointOfTheFollowingError) {
    for (int k = 0; k < 12; ++k) g().dphist[k] = 10.0 * k;
    const struct {
        std::int32_t delay;
        float perr;
    } cases[] = {{0, 0}, {21, 0}, {-1, 0}, {1, 5}, {2, 10}, {3, 15}, {4, 20}, {19, 95}, {20, 100}};
    for (const auto& c : cases) {
        g().mpedelay = c.delay;
        ec_filter_csp(&g(), nullptr);
        EXPECT_EQ(g().perr, c.perr) << c.delay;
    }
    g().mpedelay = 0;
    g().rp = 3.0, g().spoffs = 1.0;
    ec_filter_csp(&g(), nullptr);
    EXPECT_EQ(g().perr, -2.0f) << "set-point - real position + set-point offset";
}

TEST_F(CspFilter, CspBacklashKeepsItsSideUntilTheSetPointMoves) {
    g().backlash = 10.0;
    g().dphist[0] = 5, g().dphist[1] = 0;
    EXPECT_EQ(Target(0.0), 5u) << "moving up: +backlash/2";
    g().dphist[1] = 5;
    EXPECT_EQ(Target(0.0), 5u) << "standing: the side stays";
    g().dphist[0] = 4;
    EXPECT_EQ(Target(0.0), 0xFFFFFFFBu) << "moving down: -backlash/2";
    g().backlash = 0.0;
    EXPECT_EQ(Target(0.0), 0u);
}

TEST_F(CspFilter, CspSimulationAndGear) {
    cp.MODEREG = 0x1000000;
    g().dphist[0] = 77, g().spoffs = 3;
    ec_filter_csp(&g(), nullptr);
    EXPECT_EQ(g().rp, 80.0) << "simulated real position";
    cp.MODEREG = 0;

    EcRecords r = EcRecordsOf();
    r.GearTotal = [](zw::GdC&, double* pos, double* vel, double* acc, int mode) {
        *pos = 7.0, *vel = 0.0, *acc = 0.0;
        EXPECT_EQ(mode, 0);
    };
    EcAttach(r);
    g().spadd = 2.0;
    g().spoffs = 0;
    EXPECT_EQ(Target(0.0), 2u) << "no gear factor: the gear position keeps its value";
    g().gearratio[kAxes].ratio = 1.0;  // beyond the configured axes
    EXPECT_EQ(Target(0.0), 2u);
    g().gearratio[1].ratio = 0.5;
    EXPECT_EQ(Target(0.0), 7u);
    EXPECT_EQ(g().spadd, 7.0);
}

// A CSP drive with transport delay k: at constant velocity the real position trails the
// set-point by the drive's lag L: k, plus the two samples of the bus (the set-point leaves with
// the sample's frame, the drive's new position comes back with the next frame, which the sample
// after that reads).
// MPEDELAY = 2L compares the real position with the set-point of L samples ago; an odd value
// takes the mean of two, half a step off.
class CspOnDrive : public Ds402, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Ds402::SetUp();
        Bus("EK1100\nAKD delay=" + std::to_string(GetParam()) + "\n");
        Plan({{1, kAxis, 100, 3}});
    }
    // Runs the profile at `v` increments per sample; the largest |following error| seen over
    // the last samples.
    double Run(double v, std::int32_t mpedelay) {
        zw::GdC& g = axes[kAxis];
        g.mpedelay = mpedelay;
        before_outputs = [&g, v] {
            g.dp += v;
            for (int k = 11; k >= 1; --k) g.dphist[k] = g.dphist[k - 1];
            g.dphist[0] = g.dp;
            ec_filter_csp(&g, nullptr);
        };
        double worst = 0.0;
        for (int i = 0; i < 60; ++i) {
            Sample();
            if (i >= 30) worst = std::max(worst, std::fabs(static_cast<double>(g.perr)));
        }
        return worst;
    }
};

TEST_P(CspOnDrive, CspDelayCompensationAgainstTheDrivesTransportDelay) {
    const int lag = GetParam() + 2;
    Ds402::Run([&] {
        Start();
        zw::GdC& g = axes[kAxis];
        for (double& h : g.dphist) h = g.rp;
        g.dp = g.rp;
        ASSERT_GT(Close(kAxis), 0);
        constexpr double v = 250.0;
        EXPECT_EQ(Run(v, 0), v * lag) << "without compensation: the lag";
        EXPECT_LE(Run(v, 2 * lag), 1.0) << "MPEDELAY = 2 x lag";
        EXPECT_EQ(Run(v, 2 * lag + 1), v / 2) << "odd: the mean of two set-points";
        EXPECT_EQ(Run(v, 2 * lag - 1), v / 2);
        EXPECT_LE(Run(-v, 2 * lag), 1.0) << "backwards";
    });
}

INSTANTIATE_TEST_SUITE_P(TransportDelay, CspOnDrive, ::testing::Values(0, 1, 3));

}  // namespace
}  // namespace ds402_test
