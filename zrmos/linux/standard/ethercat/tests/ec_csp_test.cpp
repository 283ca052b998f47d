// The axis controllers' CSP set-point filter against the simulated drive's transport delay:
// MPEDELAY twice the drive's lag keeps the following error at constant velocity within one
// increment.
#include <cmath>

#include "ds402_fixture.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"

namespace ds402_test {
namespace {

constexpr int kAxis = 0;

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
        // The axis controllers see the fixture's axis records (Ds402::SetUp).
    }
    // Runs the profile at `v` increments per sample; the largest |following error| seen over
    // the last samples.
    double Run(double v, std::int32_t mpedelay) {
        wire::GdC& g = axes[kAxis];
        g.mpedelay = mpedelay;
        before_outputs = [&g, v] {
            g.dp += v;
            for (int k = 11; k >= 1; --k) g.dphist[k] = g.dphist[k - 1];
            g.dphist[0] = g.dp;
            zmu::motion::StdFilterCSP(g);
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
        wire::GdC& g = axes[kAxis];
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
