// The position-loop step: offset shift, loop state, NaN set-points, output conversion by motor
// type, and the special axis types.
#include <gtest/gtest.h>

#include "world.h"

namespace zmu::motion::test {
namespace {

class Pids : public ::testing::Test {
  protected:
    void SetUp() override {
        World::SysGlobalInit(1);
        World::GdCInit(1);
        for (int a = 0; a < kAxisRecords; ++a) {
            w.LeadScrewAxis(a);
            w.ac[a].kp = 2;
            w.ac[a].mcpmin = -10;
            w.ac[a].mcpmax = 10;
            w.gdc[a].outscale = 65536;
            UpdateStdFilter(w.gdc[a], w.ac[a]);
            SetUpAxisFromSystemData(w.gdc[a], w.ac[a]);
        }
    }
    // Closes the loop of an axis that stands at `p`.
    void Closed(int a, double p, int motortype = 0) {
        wire::GdC& g = w.gdc[a];
        g.motortype = motortype;
        UpdateStdFilter(g, w.ac[a]);
        UpDateDAPORT(g, w.ac[a]);
        g.rp = g.dp = p;
        ClearStdFilter(g, w.ac[a]);
        g.axst |= wire::kAxstCl;
    }
    World w;
};

TEST_F(Pids, OffsetShiftMovesEveryPositionAndKeepsTheFollowingError) {
    // Two axes in the same state; the second gets a new zero offset of +10.
    for (int a : {0, 1}) {
        Closed(a, 100);
        w.gdc[a].tp = 250;
        w.gdc[a].sllincr = -1000;
        w.gdc[a].slrincr = 1000;
        w.gdc[a].enccount = 100;
    }
    for (int k = 1; k <= 8; ++k) {
        for (int a : {0, 1}) {
            w.gdc[a].dp += 3;
            w.gdc[a].rp += 2;
        }
        if (k == 5) w.gdc[1].posoffs = 10;
        CTRLRPids();
        EXPECT_FLOAT_EQ(w.gdc[1].perr, w.gdc[0].perr) << k;
        EXPECT_EQ(w.gdc[1].mcp, w.gdc[0].mcp) << k;
    }
    const wire::GdC& a = w.gdc[0];
    const wire::GdC& b = w.gdc[1];
    EXPECT_DOUBLE_EQ(b.rp, a.rp - 10);
    EXPECT_DOUBLE_EQ(b.dp, a.dp - 10);
    EXPECT_DOUBLE_EQ(b.tp, a.tp - 10);
    EXPECT_DOUBLE_EQ(b.sllincr, a.sllincr - 10);
    EXPECT_DOUBLE_EQ(b.slrincr, a.slrincr - 10);
    EXPECT_DOUBLE_EQ(b.enccount, a.enccount - 10);
    for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(b.dphist[k], a.dphist[k] - 10) << k;
    EXPECT_DOUBLE_EQ(b.posoffsact, 10.0);
    EXPECT_DOUBLE_EQ(b.posoffsdelta, 10.0);
    EXPECT_NE(a.perr, 0.0f);  // the axes really follow with an error
}

TEST_F(Pids, OffsetsAreDroppedWhenTheModeSaysSo) {
    Closed(0, 0);
    w.gdc[0].posoffs = 5;
    w.cp.MODEREG = 0x8000000;
    CTRLRPids();
    EXPECT_DOUBLE_EQ(w.gdc[0].posoffs, 0.0);
    EXPECT_DOUBLE_EQ(w.gdc[0].posoffsact, 0.0);
    EXPECT_DOUBLE_EQ(w.gdc[0].rp, -5.0);  // shifted once, before the offset was dropped
}

TEST_F(Pids, OpenHeldAndUnknownAxesKeepTheirOutput) {
    struct Case {
        const char* name;
        bool closed, held;
        int motortype;
    };
    const Case cases[] = {{"open", false, false, 0},
                          {"held", true, true, 0},
                          {"type 15", true, false, 15},
                          {"type 8", true, false, 8}};
    for (const Case& c : cases) {
        Closed(3, 0);
        wire::GdC& g = w.gdc[3];
        g.motortype = c.motortype;
        if (!c.closed) g.axst &= ~wire::kAxstCl;
        if (c.held) g.ctrlrflags |= 0x200;
        g.mcp = 1234;
        g.dp = 50;  // an error that a filter would act on
        g.dphist[5] = 77;
        CTRLRPids();
        EXPECT_EQ(g.mcp, 1234) << c.name;
        EXPECT_DOUBLE_EQ(g.dphist[5], 77.0) << c.name;  // no history shift either
        g.ctrlrflags &= ~0x200u;
    }
}

TEST_F(Pids, NonFiniteSetPointOpensTheLoop) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Closed(2, 0);
        w.gdc[2].mcp = 99;
        w.gdc[2].axst &= ~wire::kAxstDhef;
        w.gdc[2].dp = bad;
        CTRLRPids();
        EXPECT_EQ(w.gdc[2].axst & wire::kAxstCl, 0u);
        EXPECT_EQ(w.gdc[2].axst & wire::kAxstDhef, wire::kAxstDhef);
        EXPECT_EQ(w.gdc[2].mcp, 99);
    }
}

TEST_F(Pids, ServoOutputIsLimitedAndTheIntegralFrozen) {
    Closed(0, 0);
    w.ac[0].kp = 1000;
    w.ac[0].ki = 100;
    UpdateStdFilter(w.gdc[0], w.ac[0]);
    w.gdc[0].isumprev = 10;
    w.gdc[0].rp = -1000;  // 1000 increments behind: far beyond the output range
    CTRLRPids();
    EXPECT_FLOAT_EQ(w.gdc[0].mcpf, 32767.0f);
    EXPECT_EQ(w.gdc[0].mcp, 32767);
    EXPECT_FLOAT_EQ(w.gdc[0].isumprev, 10.0f);  // isum = isumprev, then shifted
    w.gdc[0].rp = 1000;
    CTRLRPids();
    EXPECT_EQ(w.gdc[0].mcp, -32767);
}

TEST_F(Pids, DirectOutputModeKeepsTheOutputWord) {
    Closed(0, 0);
    w.gdc[0].rp = -100;
    w.gdc[0].mcpmode = 0x2;
    w.gdc[0].mcp = 555;
    CTRLRPids();
    EXPECT_EQ(w.gdc[0].mcp, 555);
    EXPECT_FLOAT_EQ(w.gdc[0].mcpf, 200.0f);
}

TEST_F(Pids, PulseOutputPeriods) {
    struct Case {
        const char* name;
        double kp;
        double error;  // set-point minus real position
        std::int32_t mcp;
    };
    // 1 ms, 50 MHz: a full-scale output (32767) is a period of 13 clock units.
    const Case cases[] = {
        {"no output", 0, 5, 0},
        {"very small output", 1e-4, 1, 1000000},
        {"full scale forward", 1e6, 1, 13},
        {"full scale backward", 1e6, -1, -13},
        {"half scale", 16383.5, 1, 25},  // 2 * 12.5 + 0.5 truncated
    };
    for (const Case& c : cases) {
        Closed(6, 0, 12);
        w.ac[6].kp = c.kp;
        UpdateStdFilter(w.gdc[6], w.ac[6]);
        w.gdc[6].rp = -c.error;
        CTRLRPids();
        EXPECT_EQ(w.gdc[6].mcp, c.mcp) << c.name;
    }
    EXPECT_EQ(w.gdc[6].minperpos, 13);
}

TEST_F(Pids, StepperPeriodsRespectTheShortestPeriod) {
    Closed(4, 0, 1);
    wire::GdC& g = w.gdc[4];
    g.minperpos = 40;
    g.minperneg = -40;
    g.rp = -2000000;  // far behind: the filter asks for a period of 1
    CTRLRPids();
    EXPECT_EQ(g.mcp, 40);
    g.rp = 2000000;
    CTRLRPids();
    EXPECT_EQ(g.mcp, -40);
    EXPECT_DOUBLE_EQ(g.rplast, 2000000.0);
}

TEST_F(Pids, SimulatedAxisFollowsItsSetPoint) {
    Closed(7, 0, 13);
    for (int k = 1; k <= 3; ++k) {
        w.gdc[7].dp = 7.0 * k;
        CTRLRPids();
        EXPECT_DOUBLE_EQ(w.gdc[7].rp, 7.0 * k);
    }
    EXPECT_DOUBLE_EQ(w.gdc[7].dphist[1], 21.0);
}

TEST_F(Pids, GeometricSumAxis) {
    // Axis 9 is the length of the motion of axes 2 and 3 (3-4-5 triangle per sample).
    Closed(2, 0, 13);
    Closed(3, 0, 13);
    Closed(9, 0, 14);
    wire::GdC& sum = w.gdc[9];
    sum.ngeo = 2;
    sum.geoaxes[0] = 2;
    sum.geoaxes[1] = 3;
    for (int k = 1; k <= 4; ++k) {
        w.gdc[2].dp = 3 * 800.0 * k;  // 3 mm per sample
        w.gdc[3].dp = 4 * 800.0 * k;  // 4 mm per sample
        CTRLRPids();
    }
    // The members moved 5 mm per sample; the first sample's real step was (0, 0) -> (3, 4) mm.
    EXPECT_DOUBLE_EQ(sum.dp, 4 * 5 * 800.0);
    EXPECT_DOUBLE_EQ(sum.dphist[0], sum.dp);
    EXPECT_DOUBLE_EQ(sum.rp, 4 * 5 * 800.0);

    Closed(10, 123, 14);  // no members: stays where it is
    CTRLRPids();
    EXPECT_DOUBLE_EQ(w.gdc[10].dp, 123.0);
    EXPECT_DOUBLE_EQ(w.gdc[10].rp, 123.0);
}

TEST_F(Pids, DisplayAxisShowsProgramLines) {
    Closed(11, 0, 29);
    wire::GdC& d = w.gdc[11];
    d.ngeo = 2;
    d.geoaxes[0] = 1;
    d.geoaxes[1] = 2;
    w.gdc[1].pcapndx = 17;
    w.gdc[2].pcapndx = 23;
    CTRLRPids();
    EXPECT_DOUBLE_EQ(d.dp, 17.0);
    EXPECT_DOUBLE_EQ(d.rp, 23.0);
    EXPECT_DOUBLE_EQ(d.dplast, 17.0);
    d.geoaxes[1] = 99;  // not an axis: ignored
    w.gdc[1].pcapndx = 18;
    CTRLRPids();
    EXPECT_DOUBLE_EQ(d.dp, 18.0);
    EXPECT_DOUBLE_EQ(d.rp, 23.0);
}

}  // namespace
}  // namespace zmu::motion::test
