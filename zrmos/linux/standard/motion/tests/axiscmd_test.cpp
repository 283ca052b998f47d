// Axis commands through CTRLRCmd_as: each code of the table does its action on the axis, the
// posted codes leave the command for the profile generator, an unknown code reports internal
// error 301; the periodic latch; and the profile generator's default, which takes posted
// commands over with a refusal and clears the sync word.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "world.h"
#include "zmu/motion/profile.h"

namespace zmu::motion::test {
namespace {

int proc_stop = 0;
std::int32_t proc_stop_axis = 0;

class AxisCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        CtrlrServices s = w.services();
        s.ProcStop_ = [](int code, std::int32_t axis) {
            proc_stop = code;
            proc_stop_axis = axis;
        };
        CtrlrAttach(CtrlrRecordsOf(), s);
        proc_stop = 0;
        ASSERT_TRUE(ControllerReset());
        w.LeadScrewAxis(0);
        SetUpAxisFromSystemData(g, ac);
    }

    World w;
    wire::GdC& g = w.gdc[0];
    wire::AXISCOM& ac = w.ac[0];
};

TEST_F(AxisCommands, ConversionsTakeTheRecordOfTheirCode) {
    struct Case {
        std::int32_t code;
        std::function<void(wire::AXISCOM&)> change;  // the system data the host changed
        std::function<double(const wire::GdC&, const wire::AXISCOM&)> result;
        double want;
    };
    // 800 increments per mm, 1000 samples per second.
    const Case cases[] = {
        {3, [](wire::AXISCOM& a) { a.jvl.val = 2.0; },
         [](const wire::GdC&, const wire::AXISCOM& a) { return a.jvl.incr; }, 2.0 * 800 / 1000},
        {2, [](wire::AXISCOM& a) { a.jac.val = 3.0; },
         [](const wire::GdC&, const wire::AXISCOM& a) { return a.jac.incr; }, 3.0 * 800 / 1e6},
        {87,
         [](wire::AXISCOM& a) {
             a.sll = {-5.0, 0.0, wire::kUnitMm, wire::kTimeSec};
         },
         [](const wire::GdC& g, const wire::AXISCOM&) { return g.sllincr; }, -4000.0},
        {89,
         [](wire::AXISCOM& a) {
             a.slr = {5.0, 0.0, wire::kUnitMm, wire::kTimeSec};
         },
         [](const wire::GdC& g, const wire::AXISCOM&) { return g.slrincr; }, 4000.0},
        {91,
         [](wire::AXISCOM& a) {
             a.ipw = {0.0, 0.0, wire::kUnitMm, wire::kTimeSec};
         },
         [](const wire::GdC& g, const wire::AXISCOM&) { return g.ipwincr; }, DBL_MAX},
        {93,
         [](wire::AXISCOM& a) {
             a.mpe = {0.5, 0.0, wire::kUnitMm, wire::kTimeSec};
         },
         [](const wire::GdC& g, const wire::AXISCOM&) { return g.mpeincr; }, 400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        c.change(ac);
        CTRLRCmd_as(c.code, 0);
        EXPECT_NEAR(c.result(g, ac), c.want, std::fabs(c.want) * 1e-12);
    }
    EXPECT_TRUE(g.ctrlrflags & 0x40) << "a positive position error arms its check";
    ac.mpe.val = 0.0;
    CTRLRCmd_as(93, 0);
    EXPECT_FALSE(g.ctrlrflags & 0x40) << "0 disarms it";
    EXPECT_EQ(proc_stop, 0);
}

TEST_F(AxisCommands, PostedCommandsWaitForTheProfileGenerator) {
    CTRLRCmd_as(35, 0);
    EXPECT_EQ(g.axcmd, 35);
    g.axcmd = 0;
    CTRLRCmd_as(53, 0);  // only while the loop is closed
    EXPECT_EQ(g.axcmd, 0);
    g.axst |= wire::kAxstCl;
    CTRLRCmd_as(53, 0);
    EXPECT_EQ(g.axcmd, 53);

    // The override: never below 1e-100 in magnitude; 0 counts as positive.
    struct Case {
        double trovr, want;
    };
    for (const Case c :
         {Case{0.0, 1e-100}, Case{-1e-200, -1e-100}, Case{0.5, 0.5}, Case{-0.0, 1e-100}}) {
        w.cp.TROVR = c.trovr;
        CTRLRCmd_as(83, 0);
        EXPECT_EQ(g.ovrnew, c.want) << c.trovr;
        EXPECT_EQ(w.cp.TROVR, c.want) << c.trovr;
        EXPECT_EQ(g.axcmd, 83);
    }
}

TEST_F(AxisCommands, CloseOpenAndTheRest) {
    CTRLRCmd_as(31, 0);
    EXPECT_TRUE(g.axst & wire::kAxstCl);
    g.mcp = 1234;
    g.ctrlrflags |= 0x80;  // open-loop step output
    CTRLRCmd_as(32, 0);
    EXPECT_FALSE(g.axst & wire::kAxstCl);
    EXPECT_FALSE(g.ctrlrflags & 0x80);
    EXPECT_EQ(g.mcp, 0);

    g.axst |= wire::kAxstLpsf;
    CTRLRCmd_as(251, 0);
    EXPECT_FALSE(g.axst & wire::kAxstLpsf);
    CTRLRCmd_as(253, 0);
    EXPECT_EQ(proc_stop, 0);

    // An unknown code reports 301 with the index of the axis it was given for.
    for (const std::int32_t axis : {0, 3, 25}) {
        proc_stop = 0;
        proc_stop_axis = -7;
        CTRLRCmd_as(7, axis);
        EXPECT_EQ(proc_stop, 301);
        EXPECT_EQ(proc_stop_axis, axis);
    }
    EXPECT_FALSE(IsAxisCommand(7));
    EXPECT_TRUE(IsAxisCommand(2053));
}

TEST_F(AxisCommands, PeriodicLatch) {
    CTRLRlps_as(0, 5);
    EXPECT_EQ(g.lpperiod, 5);
    EXPECT_TRUE(g.ctrlrflags & 0x1000);
    CTRLRlps_as(0, 0);
    EXPECT_EQ(g.lpperiod, 0);
    EXPECT_FALSE(g.ctrlrflags & 0x1000);
}

TEST_F(AxisCommands, TheProfileGeneratorTakesPostedCommandsOverAndClearsTheSyncWord) {
    board::LogCapture log;
    const std::int32_t axes[] = {0, 1};
    w.gdc[0].zoindex = 1;
    w.ac[0].zo1.incr = 12.5;
    w.gdc[1].zoindex = -1;
    w.gdc[1].posoffs = 3.0;
    CTRLRCmd_as(35, 0);
    CTRLRCmd_as(35, 1);
    CTRLRSetSyncSema(2, axes);
    ASSERT_EQ(w.sg->syncbits, 0x3u);
    CTRLRProfs();
    EXPECT_EQ(w.sg->syncbits, 0u);
    EXPECT_EQ(w.gdc[0].axcmd, 0);
    EXPECT_EQ(w.gdc[1].axcmd, 0);
    EXPECT_EQ(w.gdc[0].posoffs, 12.5);  // zero offset 1 of the system data
    EXPECT_EQ(w.gdc[1].posoffs, 0.0);   // no zero offset
    EXPECT_EQ(log.text(), "");
    // With nothing posted it does nothing.
    log.clear();
    CTRLRProfs();
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace zmu::motion::test

namespace zmu::motion::test {
namespace {

class AxisFactors : public ::testing::Test {
  protected:
    void SetUp() override {
        CtrlrServices s = w.services();
        s.ProcStop_ = [](int code, std::int32_t axis) {
            proc_stop = code;
            proc_stop_axis = axis;
        };
        CtrlrAttach(CtrlrRecordsOf(), s);
        proc_stop = 0;
        ASSERT_TRUE(ControllerReset());
        w.LeadScrewAxis(0);
        SetUpAxisFromSystemData(w.gdc[0], w.ac[0]);
    }
    World w;
};

// The lead screw: 800 increments per mm, 4000 per revolution.
TEST_F(AxisFactors, IncrementsPerMetreRevolutionAndCount) {
    struct Case {
        std::int32_t unit;
        double want;
        int stop;
    };
    for (const Case& c :
         {Case{2, 800000.0, 0}, Case{3, 4000.0, 0}, Case{5, 1.0, 302}, Case{0, 1.0, 302}}) {
        SCOPED_TRACE(c.unit);
        proc_stop = 0;
        proc_stop_axis = -7;
        EXPECT_NEAR(CTRLRGetFactorQC_as(0, c.unit), c.want, c.want * 1e-12);
        EXPECT_EQ(proc_stop, c.stop);
        if (c.stop != 0) {
            EXPECT_EQ(proc_stop_axis, kProcStopNoAxis);
        }
    }
    EXPECT_GT(CTRLRGetFactorQC_as(0, 6), 0.0);
}

}  // namespace
}  // namespace zmu::motion::test
