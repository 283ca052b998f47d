// A closed position loop on the plant of the simulated board: a velocity-mode drive behind a
// ±10 V D/A converter and an incremental encoder on FPGA channel 0. The fixture does what the
// sample cycle does around the position loop: read the encoder (as the incremental-encoder
// position source does), run CTRLRPids, write the D/A value (as the servo output stage does),
// and hand the next set-point to the axis (as the profile generator does).
#include <gtest/gtest.h>

#include <algorithm>

#include "world.h"
#include "zmu/simboard/bitstream.h"
#include "zmu/simboard/fpga.h"
#include "zmu/simboard/plant.h"

namespace zmu::motion::test {
namespace {

using simboard::Plant;

constexpr std::uint64_t kSampleNs = 1000000;  // 1000 µs
constexpr double kT = 0.001;
// Drive gain: one D/A code (10 V / 32768) commands one count per second.
constexpr double kGain = 3276.8;

class PlantLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        // Configure the FPGA through its passive-serial port.
        fpga.set_nconfig(false);
        fpga.set_nconfig(true);
        now += 10 * kSampleNs;
        for (std::uint8_t byte : simboard::make_bitstream(1, 0, 256))
            for (int bit = 0; bit < 8; ++bit) fpga.clock_bit((byte >> bit) & 1);
        ASSERT_TRUE(fpga.configured());

        ASSERT_TRUE(ControllerReset());
        w.LeadScrewAxis(0);
        UpdateStdFilter(g, ac);
        SetUpAxisFromSystemData(g, ac);

        Plant::Axis a;
        a.channel = 0;
        a.gain = kGain;
        a.tau = 0.005;
        a.position = 0.4;
        plant.add_axis(a);
        t = now;
        encraw = static_cast<std::int16_t>(fpga.read16(simboard::kFpgaIncEnc + 2));
        enccount = 0;
    }

    // Filter gains (D/A codes per increment, per increment-second, ...), then close the loop.
    void Gains(double kp, double ki, double kfcv) {
        ac.kp = kp;
        ac.ki = ki;
        ac.kfcv = kfcv;
        UpdateStdFilter(g, ac);
        g.rp = enccount;
        CloseLoop(g, ac, 31);
        ASSERT_TRUE(g.axst & wire::kAxstCl);
    }

    void ReadEncoder() {
        const auto raw = static_cast<std::int16_t>(fpga.read16(simboard::kFpgaIncEnc + 2));
        int d = raw - encraw;
        if (d >= 32768) d -= 65536;
        if (d < -32767) d += 65536;
        encraw = raw;
        enccount += d;
        g.rp = enccount;
        g.rv = d;
    }

    void WriteDac() {
        float out = static_cast<float>(w.sg->hostparams.outoffs[0] + g.mcp);
        out = std::clamp(out, g.mcplo, g.mcphi);
        fpga.io_module(0).dac[0][0] = static_cast<std::uint16_t>(static_cast<std::int16_t>(out));
    }

    // One sample; `dp` and `dv` are the set-point the profile generator hands on for the next.
    void Sample(double dp, double dv) {
        t += kSampleNs;
        now = std::max(now, t);
        plant.advance(now);
        ReadEncoder();
        CTRLRPids();
        WriteDac();
        g.dp = dp;
        g.dv = dv;
    }

    World w;
    wire::GdC& g = w.gdc[0];
    wire::AXISCOM& ac = w.ac[0];
    std::uint64_t now = 0, t = 0;
    simboard::BusClock clock{[this] { return now; }, 100, [this](std::uint64_t ns) { now += ns; }};
    simboard::Fpga fpga{clock, [](int) {}};
    Plant plant{fpga};
    std::int16_t encraw = 0;
    double enccount = 0;
};

TEST_F(PlantLoop, StandstillHoldsTheFollowingErrorUnderOneIncrement) {
    // A drive offset of 200 codes pulls the axis away; the integral takes it back.
    w.sg->hostparams.outoffs[0] = 200;
    Gains(50, 500, 0);
    const double hold = g.dp;
    float worst = 0;
    for (int k = 0; k < 3000; ++k) {
        Sample(hold, 0);
        if (k >= 2000) worst = std::max(worst, std::fabs(g.perr));
    }
    EXPECT_LT(worst, 1.0f);
    EXPECT_NEAR(plant.axis(0).position, hold + 0.4, 1.0);
    EXPECT_NEAR(g.isum, -200.0f, 50.0f);  // the integral carries the offset
}

TEST_F(PlantLoop, ConstantVelocityGivesTheVelocityErrorOfTheProportionalLaw) {
    // 4 increments per sample = 4000 counts/s. A proportional law on a velocity-mode drive
    // settles where kp * perr commands exactly that velocity: perr = v / (T * kp * gain'),
    // gain' = drive counts/s per D/A code = 1 here, so perr = 4 / (0.001 * 50) = 80.
    const double kp = 50, v = 4;
    Gains(kp, 0, 0);
    const double start = g.dp;
    for (int k = 1; k <= 3000; ++k) Sample(start + v * k, v);
    const double predicted = v / (kT * kp * (kGain * 10 / 32768));
    EXPECT_DOUBLE_EQ(predicted, 80.0);
    for (int k = 3001; k <= 3100; ++k) {
        Sample(start + v * k, v);
        EXPECT_FLOAT_EQ(g.perr, static_cast<float>(predicted)) << k;
        EXPECT_EQ(g.mcp, 4000) << k;
    }
    // The real position lags the newest set-point by the error plus the filter's 3.5-sample
    // set-point delay.
    EXPECT_DOUBLE_EQ(g.dphist[0] - g.rp, predicted + 3.5 * v);
}

TEST_F(PlantLoop, VelocityFeedForwardRemovesTheFollowingError) {
    // kfcv turns the set-point velocity into output directly: 1000 codes per increment/sample.
    const double v = 4;
    Gains(50, 0, 1000);
    const double start = g.dp;
    for (int k = 1; k <= 3000; ++k) Sample(start + v * k, v);
    for (int k = 3001; k <= 3100; ++k) {
        Sample(start + v * k, v);
        EXPECT_LT(std::fabs(g.perr), 1.0f) << k;
    }
}

}  // namespace
}  // namespace zmu::motion::test
