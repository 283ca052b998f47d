// The profile generator's steps around the profiles: set-point offset, latch, the open-loop step
// output, rotary wraps and position blocks, and after all axes the following-error supervision,
// status bits, software limits, in-position, and event flags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "profile_world.h"
#include "zmu/board/log.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/drive.h"

namespace zmu::motion::test {
namespace {

TEST(Profs, SetPointOffsetMovesByItsRate) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).spoffstgt = 10;
    w.g(0).spoffsrate = -3;  // the magnitude counts
    std::vector<double> seen;
    for (int k = 0; k < 5; ++k) {
        w.Sample();
        seen.push_back(w.g(0).spoffs);
    }
    EXPECT_EQ(seen, (std::vector<double>{3, 6, 9, 10, 10}));
    w.g(0).spoffsrate = 0;  // jumps
    w.g(0).spoffstgt = -4;
    w.Sample();
    EXPECT_EQ(w.g(0).spoffs, -4);
}

TEST(Profs, Latch) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t motortype;
        bool encoder_stepper;  // axis configuration bit 4
        std::vector<std::uint32_t> digi;
        std::vector<int> latched;  // samples (from 1) that latch
        double expect_lp;          // rp = 100 * sample, aux = -sample
    };
    const std::vector<Case> cases = {
        {"rising edges", 0, 0, false, {0, 4, 4, 0, 4, 4}, {2, 5}, 500},
        {"active from the start: no edge", 0, 0, false, {4, 4, 0, 4}, {4}, 400},
        {"every third sample", 0x1000, 0, false, {0, 0, 0, 0, 0, 0}, {3, 6}, 600},
        {"switched off", 0x4000, 0, false, {0, 4, 0, 4, 0, 4}, {}, 0},
        {"stepper with encoder feedback latches aux", 0, 1, true, {0, 4}, {2}, -2},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        wire::GdC& g = w.g(0);
        g.motortype = c.motortype;
        w.sg->axcfg[0] = c.encoder_stepper ? 0x10 : 0;
        g.ctrlrflags |= c.flags;
        g.lpperiod = 3;
        g.lpmask = 0x4;
        w.sg->samplecount = 0;
        std::vector<int> latched;
        for (std::size_t k = 0; k < c.digi.size(); ++k) {
            g.digi = c.digi[k];
            g.rp = 100.0 * static_cast<double>(k + 1);
            g.aux = -static_cast<double>(k + 1);
            g.axst &= ~wire::kAxstLpsf;
            w.Sample();
            if (g.axst & wire::kAxstLpsf) latched.push_back(static_cast<int>(k + 1));
        }
        EXPECT_EQ(latched, c.latched) << c.name;
        EXPECT_EQ(g.lp, c.expect_lp) << c.name;
    }
}

// The open-loop step output: a delay of 100 ms, the value for n samples, 0 and another delay,
// then the drive hears that the loop is open.
TEST(Profs, OpenLoopStepOutput) {
    static int opened = 0;
    opened = 0;
    ProfileWorld w;
    static struct OpeningDrive final : Drive {
        void ReadPosition(wire::GdC&) override {}
        void WriteSetPoint(wire::GdC&) override {}
        void OpenLoop(wire::GdC&, int reason) override { opened = reason == 1 ? 1 : -1; }
        void CloseLoop(wire::GdC&) override {}
    } drive;
    for (int a = 0; a < kAxisRecords; ++a) RegisterDrive(a, drive);
    w.Axis(0);
    wire::GdC& g = w.g(0);
    g.axst &= ~wire::kAxstCl;
    g.ctrlrflags |= 0x80;
    const wire::OpenLoopStepElement step{wire::kOpOpenLoopStep, 3, 1234, 0};
    ASSERT_EQ(SpoolerPut(g, &step, sizeof step), SpoolStatus::Ok);
    std::vector<std::int32_t> out;
    for (int k = 0; k < 205; ++k) {
        w.Sample();
        out.push_back(g.mcp);
    }
    std::vector<std::int32_t> expected(205, 0);
    for (int k = 100; k < 103; ++k) expected[static_cast<std::size_t>(k)] = 1234;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(g.ctrlrflags & 0x80);
    EXPECT_EQ(g.lsm, DefaultMSM[0]);
    for (int a = 0; a < kAxisRecords; ++a) UnregisterDrive(a, drive);
}

// Rotary axes: the real position of an open axis wraps with the encoder offset; a block of
// positions with the shortest way crosses zero forwards.
TEST(Profs, RotaryWraps) {
    {
        ProfileWorld w;
        w.RotaryAxis(0, 3600);
        w.g(0).axst &= ~wire::kAxstCl;
        w.g(0).rp = 7300;
        w.Sample();
        EXPECT_EQ(w.g(0).rp, 100.0);
        EXPECT_EQ(w.g(0).encoffs, 7200.0);
    }
    {
        ProfileWorld w;
        w.RotaryAxis(0, 3600);
        w.g(0).dp = w.g(0).tp = 3580;
        w.cp.MODEREG = 0x200;  // the block's option word: shortest way
        const double values[4] = {3590, 0, 10, 3595};
        ASSERT_EQ(MFspda(0, 4, 1, values), SpoolStatus::Ok);
        w.g(0).ctrlrflags |= 0x20;
        std::vector<double> dv;
        for (int k = 0; k < 4; ++k) {
            w.Sample();
            dv.push_back(w.g(0).dv);
        }
        EXPECT_EQ(dv, (std::vector<double>{10, 10, 10, -15}));
        EXPECT_EQ(w.g(0).dp, 3595.0);
    }
}

// A rotary axis that would wrap into a revolution of no length is refused at set-up.
TEST(Profs, RotaryAxisWithoutARevolutionIsRefusedAtSetUp) {
    ProfileWorld w;
    w.ac[0].gf = {360.0, 0.0, wire::kUnitDeg, wire::kUnitRev};
    w.ac[0].slsp = {0.0, 0.0, wire::kSlspSlits, wire::kUnitRev};
    board::LogCapture log;
    SetUpAxisFromSystemData(w.g(0), w.ac[0]);
    EXPECT_TRUE(log.contains("A1: rotary axis without a revolution length"));
    EXPECT_TRUE(w.cp.ERRORREG & 0x4);
    // It runs without wraps.
    w.g(0).axst |= wire::kAxstCl;
    w.g(0).posunit.incr = 1.0;
    w.ac[0].jac.incr = w.g(0).jdec.incr = 0.01;
    w.ac[0].jvl.incr = 10;
    const std::int32_t axis = 0;
    const double d = -50;
    MFjr(1, &axis, &d);
    w.RunToEnd(0);
    EXPECT_EQ(w.g(0).dp, -50.0);
}

TEST(Profs, FollowingErrorSupervision) {
    ProfileWorld w;
    for (int a = 0; a < 3; ++a) {
        w.Axis(a);
        w.g(a).ctrlrflags |= 0x40;
        w.g(a).mpeincr = 5;
        w.ac[a].dompebits = 0x100;
    }
    wire::GdC& g = w.g(0);
    g.perr = 6;
    w.Sample();
    EXPECT_TRUE(g.axst & wire::kAxstMpe);
    EXPECT_EQ(g.digo & 0x100u, 0x100u);
    EXPECT_EQ(w.cp.eventerr[5], 1);
    g.perr = -4;
    w.Sample();
    EXPECT_FALSE(g.axst & wire::kAxstMpe);
    EXPECT_EQ(g.digo & 0x100u, 0u);
    EXPECT_EQ(w.cp.eventerr[5], 0);

    // With a stop count, the third sample over the limit opens every axis that has a count.
    g.mpestopcnt = 3;
    w.g(2).mpestopcnt = 1;
    g.perr = 7;
    for (int k = 0; k < 2; ++k) w.Sample();
    EXPECT_TRUE(g.axst & wire::kAxstCl);
    w.Sample();
    EXPECT_FALSE(g.axst & wire::kAxstCl);
    EXPECT_FALSE(w.g(2).axst & wire::kAxstCl);
    EXPECT_TRUE(w.g(1).axst & wire::kAxstCl);
    EXPECT_EQ(g.mpetrip, 1);
    g.perr = 0;
    w.Sample();
    EXPECT_TRUE(g.axst & wire::kAxstMpe);  // kept until reset
}

TEST(Profs, StatusBitsLimitsInPositionAndEvents) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    g.uimask = 0x1;
    g.eomask = 0x2;
    g.homemask = 0x8;
    g.digi = 0x1 | 0x8;
    g.emergev = 0x40;  // right hardware limit
    g.ctrlrflags |= 0x2;
    g.swlmask = 0x1;
    g.sllincr = 0;
    g.dphist[1] = -1;
    g.ipwincr = 2;
    g.perr = 1;
    w.ac[0].doipbits = 0x20;
    w.Sample();
    const std::uint32_t want = wire::kAxstUi | wire::kAxstLsrh | wire::kAxstHome | wire::kAxstRefh |
                               wire::kAxstPe | wire::kAxstIp;
    EXPECT_EQ(g.axst & (want | wire::kAxstEo | wire::kAxstLslh), want);
    EXPECT_EQ(g.axstpub, g.axst);
    EXPECT_EQ(g.lsswin, 0x1u);
    EXPECT_EQ(g.digo & 0x20u, 0x20u);
    EXPECT_EQ(w.cp.eventerr[3], 1);  // limit switch
    EXPECT_EQ(w.cp.eventerr[6], 1);  // user interrupt
    g.perr = 3;                      // outside the window
    g.digi = 0;
    w.Sample();
    EXPECT_FALSE(g.axst & (wire::kAxstIp | wire::kAxstUi | wire::kAxstRefh));
    EXPECT_EQ(g.digo & 0x20u, 0u);
    EXPECT_EQ(w.cp.eventerr[6], 0);
}

// A stand-in for the cams, the coupling of A2 while `cam` is set: it drives A2 at `velocity`
// increments per sample, as a cam writes its slave's set position and velocity after the
// profiles.
struct FakeCam final : AxisCoupling {
    std::int32_t cam = -1;
    double velocity = 0.0;
    double position = 0.0;
    void Step(wire::GdC& g) override {
        if (cam < 0 || g.an != 1) return;
        position += velocity;
        g.dp = position;
        g.dv = velocity;
    }
    std::int32_t Drives(int axis, std::int32_t*) const override { return axis == 1 ? cam : -1; }
    void AxisReset(wire::GdC&) override {}
    // Takes A2 (a cam number) or lets go of it (-1), registering itself as a cam does.
    void Set(std::int32_t number) {
        cam = number;
        if (number >= 0)
            CouplingBind(1, this);
        else
            CouplingUnbind(1, this);
    }
    ~FakeCam() { CouplingUnbind(1, this); }
};

// A cam that stops driving its slave leaves it braked from its velocity at its stop deceleration,
// with ERRORREG 0x2 and a log line naming the cam; never a kept velocity. An axis whose loop an
// axis reset opened (and whose velocity it zeroed), a cam that takes the slave over and a cam
// whose slave stands (below 0.001 increment a sample, what the velocity memory of a cam whose
// master stood halves down to) are no stop to report.
TEST(Profs, ACamThatLetsGoBringsItsSlaveToRest) {
    struct Case {
        const char* name;
        double velocity;    // increments per sample when the cam lets go
        bool open;          // the loop opened and dv zeroed (an axis reset)
        std::int32_t next;  // the cam that drives A2 afterwards, -1 none
        bool braked;
    };
    const Case cases[] = {
        {"flags written 0 at 0.5 per sample", 0.5, false, -1, true},
        {"let go backwards", -0.3, false, -1, true},
        {"axis reset", 0.5, true, -1, false},
        {"another cam takes the slave", 0.5, false, 6, false},
        {"master at rest", 1e-12, false, -1, false},
        {"a standing slave's remainder of 0.0009 a sample", 0.0009, false, -1, false},
        {"a remainder of -0.0009 a sample", -0.0009, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileWorld w(ProfileDefaultServices());
        w.Axis(1, 0.01);
        board::LogCapture log;
        FakeCam fake;
        fake.Set(5);
        fake.velocity = c.velocity;
        for (int k = 0; k < 20; ++k) w.Sample();
        ASSERT_EQ(w.g(1).dv, c.velocity);
        fake.Set(c.next);
        if (c.open) {
            w.g(1).axst &= ~wire::kAxstCl;
            w.g(1).dv = 0.0;
        }
        const double let_go = w.g(1).dp;
        for (int k = 0; k < 400; ++k) w.Sample();
        const std::string text = log.text();
        const bool told = text.find("A2: cam 5 let go of the axis moving at ") != std::string::npos;
        EXPECT_EQ(told, c.braked) << text;
        EXPECT_EQ((w.cp.ERRORREG & 0x2u) != 0, c.braked);
        if (c.next >= 0) {
            EXPECT_EQ(w.g(1).dv, c.velocity) << "the new cam drives";
            continue;
        }
        EXPECT_EQ(w.g(1).dv, 0.0) << "no velocity kept";
        const double braking = c.velocity * c.velocity / (2 * 0.01);
        EXPECT_LE(std::fabs(w.g(1).dp - let_go), braking + 2 * std::fabs(c.velocity))
            << "stands " << w.g(1).dp - let_go << " from where the cam let go";
        if (c.braked) {
            EXPECT_GT(std::fabs(w.g(1).dp - let_go), braking / 2) << "braked, not stopped";
        }
        const double still = w.g(1).dp;
        w.Sample();
        EXPECT_EQ(w.g(1).dp, still);
    }
}

}  // namespace
}  // namespace zmu::motion::test
