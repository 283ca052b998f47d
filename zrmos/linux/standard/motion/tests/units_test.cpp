// Unit factors, output limits and the set-up of an axis from its system data.
#include <gtest/gtest.h>

#include <cfloat>

#include "world.h"

namespace zmu::motion::test {
namespace {

using wire::unitval;

// Picks which of the four factor functions Units::Convert calls for a table row.
enum class Kind { Pos, Vel, Acc, Jerk };

// One row of a conversion table. In r the fields run value, increments, unit, time unit; the
// position rows leave the time unit at 0. The member incr is the result expected in r.incr.
struct UnitCase {
    const char* name;
    Kind kind;
    unitval r;
    double incr;
};

constexpr double kPi = std::numbers::pi;

// Fixture around axis record 2 as the lead-screw axis. It runs the record initialisation by hand
// without ControllerReset, so each test starts from records no axis set-up has touched yet.
class Units : public ::testing::Test {
  protected:
    // Both initialisers are static and reach the records through World::current, which the
    // constructor of w has set by now. SysGlobalInit fills the unit tables that the conversions
    // look up; GdCInit gives the record its axis number.
    void SetUp() override {
        World::SysGlobalInit(1);
        World::GdCInit(1);
        w.LeadScrewAxis(2);
    }
    // The result is written into r itself, so the tests pass a copy of the table row and still
    // have the original to compare with.
    void Convert(Kind kind, unitval& r) {
        switch (kind) {
            case Kind::Pos:
                CalcPosFactor(g, ac, r);
                break;
            case Kind::Vel:
                CalcVelFactor(g, ac, r);
                break;
            case Kind::Acc:
                CalcAccFactor(g, ac, r);
                break;
            case Kind::Jerk:
                CalcJerkFactor(g, ac, r);
                break;
        }
    }
    World w;
    // g and ac refer into w, so w has to stay declared above them: members are initialised in the
    // order of declaration.
    wire::GdC& g = w.gdc[2];
    wire::AXISCOM& ac = w.ac[2];
};

// Time units count per sample of 1 ms: 1 mm/s is 0.001 mm per sample, or 0.8 increments.
// Acceleration takes the time factor twice and jerk three times, hence 1e-6 and 1e-9 in the rows
// per second.
TEST_F(Units, LeadScrewAxisConvertsEveryUnit) {
    // 5 mm per revolution, 1000 slits per revolution (fourfold): 800 increments per mm.
    const UnitCase cases[] = {
        {"mm", Kind::Pos, {1, 0, wire::kUnitMm, 0}, 800.0},
        {"inch", Kind::Pos, {1, 0, wire::kUnitInch, 0}, 800.0 * 25.4},
        {"m", Kind::Pos, {1, 0, wire::kUnitM, 0}, 800000.0},
        {"rev is motor side", Kind::Pos, {1, 0, wire::kUnitRev, 0}, 4000.0},
        {"deg is motor side", Kind::Pos, {90, 0, wire::kUnitDeg, 0}, 1000.0},
        {"rad is motor side", Kind::Pos, {kPi, 0, wire::kUnitRad, 0}, 2000.0},
        {"counts copied", Kind::Pos, {123.5, 0, wire::kUnitCounts, 0}, 123.5},
        {"steps copied", Kind::Pos, {7, 0, wire::kUnitSteps, 0}, 7.0},
        {"mm/s", Kind::Vel, {1, 0, wire::kUnitMm, wire::kTimeSec}, 800.0 * 0.001},
        {"mm/min", Kind::Vel, {1, 0, wire::kUnitMm, wire::kTimeMin}, 800.0 * (0.001 / 60)},
        {"mm/sample", Kind::Vel, {1, 0, wire::kUnitMm, wire::kTimeSample}, 800.0},
        {"mm/s2", Kind::Acc, {1, 0, wire::kUnitMm, wire::kTimeSec}, 800.0 * 1e-6},
        {"mm/min2",
         Kind::Acc,
         {1, 0, wire::kUnitMm, wire::kTimeMin},
         800.0 * (1e-3 / 60) * (1e-3 / 60)},
        {"mm/s3", Kind::Jerk, {1, 0, wire::kUnitMm, wire::kTimeSec}, 800.0 * 1e-9},
    };
    for (const UnitCase& c : cases) {
        unitval r = c.r;
        Convert(c.kind, r);
        // The tolerance is relative because the expected values run from about 2e-7 (mm/min2) to
        // 800000 (m); one absolute bound could not suit both ends.
        EXPECT_NEAR(r.incr, c.incr, 1e-9 * std::fabs(c.incr)) << c.name;
    }
    EXPECT_EQ(g.ctrlrflags & 0x1, 0x1u);  // translatoric axis
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

// With a gear factor of revolutions per revolution the axis turns with the motor, so angles scale
// by 4000 increments per revolution. A length has no meaning there and passes through: 10 mm gives
// 10. The velocity row is 60 rev/min = 1 rev/s = 0.001 revolutions per sample, or 4 increments.
TEST_F(Units, RotaryAxisGearsAnglesAndCopiesLengths) {
    ac.gf = {1.0, 0.0, wire::kUnitRev, wire::kUnitRev};  // direct drive
    // The translatoric bit is set beforehand so that the check at the end proves the conversions
    // clear it, not merely that it was never set.
    g.ctrlrflags = 0x1;
    const UnitCase cases[] = {
        {"rev", Kind::Pos, {1, 0, wire::kUnitRev, 0}, 4000.0},
        {"deg", Kind::Pos, {90, 0, wire::kUnitDeg, 0}, 1000.0},
        {"mm copied", Kind::Pos, {10, 0, wire::kUnitMm, 0}, 10.0},
        {"counts copied", Kind::Pos, {5, 0, wire::kUnitCounts, 0}, 5.0},
        {"rev/min", Kind::Vel, {60, 0, wire::kUnitRev, wire::kTimeMin}, 4000.0 * 0.001},
    };
    for (const UnitCase& c : cases) {
        unitval r = c.r;
        Convert(c.kind, r);
        EXPECT_NEAR(r.incr, c.incr, 1e-9 * std::fabs(c.incr)) << c.name;
    }
    EXPECT_EQ(g.ctrlrflags & 0x1, 0u);
}

// The increments start at 42, a value no conversion here would give, so finding 42 afterwards
// shows that the failed conversion left the field alone.
TEST_F(Units, InvalidUnitsRaiseTheUnitErrorAndKeepTheValue) {
    // gf and slsp replace the axis's own gear factor and slit record for the case, since a wrong
    // unit there must be caught just like one in r.
    struct Bad {
        const char* name;
        Kind kind;
        unitval r;
        unitval gf;
        unitval slsp;
    };
    // Copies of the valid records, taken before the loop starts to overwrite ac; the rows that
    // test something else use them.
    const unitval gf = ac.gf, slsp = ac.slsp;
    const Bad cases[] = {
        {"negative unit", Kind::Pos, {1, 42, -1, 0}, gf, slsp},
        {"gear unit beyond rad",
         Kind::Pos,
         {1, 42, wire::kUnitMm, 0},
         {5, 0, 9, wire::kUnitRev},
         slsp},
        {"time unit beyond sample", Kind::Vel, {1, 42, wire::kUnitMm, 3}, gf, slsp},
        {"time unit negative", Kind::Acc, {1, 42, wire::kUnitMm, -1}, gf, slsp},
        {"slit unit outside the table", Kind::Pos, {1, 42, wire::kUnitMm, 0}, gf, {1000, 0, 12, 3}},
        {"encoder unit outside the table",
         Kind::Vel,
         {1, 42, wire::kUnitMm, 0},
         gf,
         {1000, 0, 0, 99}},
        {"gear time unit outside the table",
         Kind::Pos,
         {1, 42, wire::kUnitMm, 0},
         {5, 0, 0, -4},
         slsp},
    };
    for (const Bad& c : cases) {
        // Cleared for each case, so that the error found below comes from this conversion.
        // Comparing the whole register also shows that no other error bit was raised.
        w.cp.ERRORREG = 0;
        ac.gf = c.gf;
        ac.slsp = c.slsp;
        unitval r = c.r;
        Convert(c.kind, r);
        EXPECT_EQ(r.incr, 42.0) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, wire::kErrorregUnit) << c.name;
    }
}

// A zero factor is replaced by 1e-10 in the system data itself, so the conversions that follow no
// longer see zero. The message counts axes from one: record 2 is A3.
TEST_F(Units, ZeroGearFactorIsReportedAndReplaced) {
    board::LogCapture log;
    ac.gf.val = 0.0;
    CalcFactors(g, ac);
    EXPECT_EQ(ac.gf.val, 1e-10);
    EXPECT_EQ(w.cp.ERRORREG & wire::kErrorregCommand, wire::kErrorregCommand);
    // Reported once: the first conversion of the fixed order replaces the factor.
    int reports = 0;
    for (const auto& e : log.entries())
        if (e.text == "GearFactor of Axis A3 may not be Zero!\n") ++reports;
    EXPECT_EQ(reports, 1);
}

TEST_F(Units, FactorsReachTheHostVisibleDivisors) {
    // Has to be set before the set-up, which derives the display factors from it: in counts
    // rpfactor2 becomes 1, while rpfactor stays at 800 per mm.
    ac.prdu = wire::kUnitCounts;
    SetUpAxisFromSystemData(g, ac);
    EXPECT_DOUBLE_EQ(g.rpfactor, 800.0);  // axis unit mm
    EXPECT_DOUBLE_EQ(g.dpfactor, 800.0);
    EXPECT_DOUBLE_EQ(g.tpfactor, 800.0);
    EXPECT_DOUBLE_EQ(g.lpfactor, 800.0);
    EXPECT_DOUBLE_EQ(g.modrange, 4000.0);  // one revolution
    EXPECT_DOUBLE_EQ(g.dvfactor, 0.8);     // jvl unit: mm/s
    EXPECT_DOUBLE_EQ(LoadUnitRecord(g, gdcrec::kMetre).incr, 800000.0);
    EXPECT_DOUBLE_EQ(LoadUnitRecord(g, gdcrec::kCounts).incr, 1.0);
    EXPECT_DOUBLE_EQ(g.posunit.incr, 800.0);
    EXPECT_DOUBLE_EQ(g.rpfactor2, 1.0);  // the display records follow prdu
}

// One inch is 25.4 mm * 800 = 20320 increments. The second offset is read in inches too, 2 * 20320
// = 40640, whatever its own unit field holds.
TEST_F(Units, ZeroOffsetsTakeTheUnitOfTheFirst) {
    ac.zo0 = {1.0, 0.0, wire::kUnitInch, 0};
    ac.zo1 = {2.0, 0.0, 0, 0};  // the system data hold no unit of its own
    CalcFactors(g, ac);
    EXPECT_DOUBLE_EQ(ac.zo0.incr, 20320.0);
    EXPECT_DOUBLE_EQ(ac.zo1.incr, 40640.0);
}

// Adds an analogue output of ±10 V to the lead-screw axis. The scale of 65536 codes over the 20 V
// span gives 3276.8 codes per volt.
class Outputs : public Units {
  protected:
    void SetUp() override {
        Units::SetUp();
        g.outscale = 65536.0;
        ac.mcpmin = -10.0;
        ac.mcpmax = 10.0;
        ac.mcpcp = 0.1;
        ac.mcpcn = -0.1;
        UpdateStdFilter(g, ac);  // sample time and clock
    }
};

// 0.1 V * 3276.8 gives the 327.68 codes of the small limits. 10 V would give 32768, but the
// expected limit is 32767 on both sides.
TEST_F(Outputs, ServoLimitsAreDacCodes) {
    UpDateDAPORT(g, ac);
    EXPECT_FLOAT_EQ(g.mcplo, -32767.0f);
    EXPECT_FLOAT_EQ(g.mcphi, 32767.0f);
    EXPECT_FLOAT_EQ(g.mcpcpo, 327.68f);
    EXPECT_FLOAT_EQ(g.mcpcno, -327.68f);
    // 1 ms at 50 MHz: sclkhalf 25000 clock units, 12.5 per µs-pair; 32767 codes ≈ 1.00003 each.
    EXPECT_FLOAT_EQ(g.sclkhalf, 25000.0f);
    EXPECT_EQ(g.minperpos, 13);
    EXPECT_EQ(g.minperneg, -13);
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

// For PWM the upper limit is one less than the period, minus the offset: 2499 - 100 = 2399, 2499 -
// 2000 = 499, 2499 + 100 = 2599. The lower limit mirrors it except for the large offset, where it
// is -2000 and not -499. The unscaled types keep the ±10 of the system data.
TEST_F(Outputs, LimitsByMotorType) {
    struct Case {
        const char* name;
        std::int32_t motortype;
        std::int32_t outoffs;
        float lo, hi;
    };
    // PWM period 50 MHz / 20000 = 2500 units.
    const Case cases[] = {
        {"PWM without offset", 3, 0, -2499.0f, 2499.0f},
        {"PWM with offset", 5, 100, -2399.0f, 2399.0f},
        {"PWM with a large offset", 3, 2000, -2000.0f, 499.0f},
        {"PWM with a negative offset", 3, -100, -2599.0f, 2599.0f},
        {"EtherCAT csv unscaled", 101, 0, -10.0f, 10.0f},
        {"EtherCAT terminal unscaled", 122, 0, -10.0f, 10.0f},
        {"stepper scaled", 1, 0, -32767.0f, 32767.0f},
    };
    for (const Case& c : cases) {
        g.motortype = c.motortype;
        // The offsets are indexed by axis; 2 is the fixture's axis. Motor type and offset are both
        // written before the call because the limits are computed from them there.
        w.sg->hostparams.outoffs[2] = c.outoffs;
        UpDateDAPORT(g, ac);
        EXPECT_FLOAT_EQ(g.mcplo, c.lo) << c.name;
        EXPECT_FLOAT_EQ(g.mcphi, c.hi) << c.name;
    }
}

TEST_F(Outputs, LimitsBeyond32BitsAreClampedAndReported) {
    ac.mcpmax = 1e6;  // 3.3e9 codes
    UpDateDAPORT(g, ac);
    // 2^31 is the float nearest to the largest 32-bit integer, 2147483647, which a float cannot
    // hold exactly.
    EXPECT_FLOAT_EQ(g.mcphi, 2147483648.0f);
    EXPECT_EQ(w.cp.ERRORREG, wire::kErrorregOutputLimit);
}

// Entry i of sfi names the function of digital input i, and each mask collects the bits of the
// inputs with its function: inputs 0 and 3 are left limit switches, so lslmask is 0b1001, and with
// the right one on input 1 lshwmask is 0b1011.
TEST_F(Outputs, SetUpBuildsMasksAndLimits) {
    ac.sfi[0] = wire::kSfiLslTom;
    ac.sfi[1] = wire::kSfiLsrSmd;
    ac.sfi[2] = wire::kSfiRef;
    ac.sfi[3] = wire::kSfiLslSma;
    ac.sfi[4] = wire::kSfiEo;
    ac.sfi[31] = wire::kSfiLp;
    ac.sll_swt = wire::kSwtSma;
    // Without a function the right software limit stays out of swrmask and lsswmask, yet its
    // position is still converted: 10 mm * 800 = 8000 increments.
    ac.slr_swt = wire::kSwtNofunc;
    ac.sll = {-10.0, 0.0, wire::kUnitMm, 0};
    ac.slr = {10.0, 0.0, wire::kUnitMm, 0};
    ac.mpe = {0.0, 0.0, wire::kUnitMm, 0};
    ac.ipw = {0.0, 0.0, wire::kUnitMm, 0};
    // Set beforehand so that the check below proves the set-up clears it when the maximum position
    // error is zero.
    g.ctrlrflags |= 0x40;
    SetUpAxisFromSystemData(g, ac);

    EXPECT_EQ(g.lslmask, 0b1001u);
    EXPECT_EQ(g.lsrmask, 0b10u);
    EXPECT_EQ(g.lshwmask, 0b1011u);
    EXPECT_EQ(g.homemask, 0b100u);
    EXPECT_EQ(g.eomask, 0b10000u);
    EXPECT_EQ(g.lpmask, 0x80000000u);
    EXPECT_EQ(g.lstommask[0], 0b1u);     // left TOM
    EXPECT_EQ(g.lstommask[2], 0b1000u);  // left SMA
    EXPECT_EQ(g.lstommask[5], 0b10u);    // right SMD
    EXPECT_EQ(g.swlmask, 0x1u);
    EXPECT_EQ(g.swrmask, 0u);
    EXPECT_EQ(g.swtom[2], 0x1u);  // left SMA
    EXPECT_EQ(g.lsswmask, 0x1u);
    EXPECT_DOUBLE_EQ(g.sllincr, -8000.0);
    EXPECT_DOUBLE_EQ(g.slrincr, 8000.0);
    EXPECT_EQ(g.ipwincr, DBL_MAX);       // always in position
    EXPECT_EQ(g.ctrlrflags & 0x40, 0u);  // no maximum position error: not supervised
    EXPECT_EQ(g.ctrlrflags & 0x2000, 0x2000u);
    EXPECT_FLOAT_EQ(g.mcphi, 32767.0f);
}

// The latch configuration words of the serial I/O bus: an LP input gives its axis's word bit 1,
// the hardware-latch bit of the axis configuration word the axis's own bit (its sync bit times 4
// on bus 1, axes 0..2; half of it on bus 2, axes 3 and up). Set-up adds to what is there.
TEST_F(Units, SetUpAddsTheLatchConfiguration) {
    struct Case {
        const char* name;
        int axis;
        bool lp_input;
        bool latch_bit;
        std::uint32_t word0, word1;
    };
    const Case cases[] = {
        {"nothing to latch", 0, false, false, 0x0, 0x0},
        {"an LP input on bus 1", 1, true, false, 0x2, 0x0},
        {"an LP input on bus 2", 4, true, false, 0x0, 0x2},
        {"the latch bit of axis 0", 0, false, true, 0x4, 0x0},
        {"the latch bit of axis 2", 2, false, true, 0x10, 0x0},
        {"the latch bit of axis 3", 3, false, true, 0x0, 0x4},
        {"the latch bit of axis 7", 7, false, true, 0x0, 0x40},
        {"both on axis 1", 1, true, true, 0xA, 0x0},
        {"both on axis 5", 5, true, true, 0x0, 0x12},
    };
    // Worked for axis 5 with both: the sync bit is 0x20, half of it 0x10, plus 0x2 for the LP
    // input makes 0x12. On axis 1 it is 0x2 * 4 = 0x8, plus 0x2, or 0xA.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::GdC& x = w.gdc[c.axis];
        wire::AXISCOM& sys = w.ac[c.axis];
        // The fixture has prepared axis 2 alone, so each case sets up its own axis and gives it
        // the sync bit, which the test world's record initialisation does not fill.
        w.LeadScrewAxis(c.axis);
        x.syncbit = 1u << c.axis;
        sys.sfi[5] = c.lp_input ? wire::kSfiLp : wire::kSfiNofunc;
        // The index flag is present in both branches, so the rows without the latch bit also show
        // that another axis flag leaves the words alone.
        sys.axflags = c.latch_bit ? wire::kAxflagLatchInverted | wire::kAxflagIndexNegative
                                  : wire::kAxflagIndexNegative;
        // Set-up only adds bits, so without this the bits of the previous case would remain.
        w.sg->fdigicgf0 = w.sg->fdigicgf1 = 0;
        SetUpAxisFromSystemData(x, sys);
        EXPECT_EQ(w.sg->fdigicgf0, c.word0);
        EXPECT_EQ(w.sg->fdigicgf1, c.word1);
    }
    // The words keep the bits of the axes set up before.
    w.sg->fdigicgf0 = 0x100;
    w.sg->fdigicgf1 = 0x200;
    // Axis 0 lies on bus 1 and has no LP input left from the loop, so it adds just 1 * 4 to the
    // first word, 0x100 becoming 0x104, and leaves the second as it was.
    w.ac[0].axflags = wire::kAxflagLatchInverted;
    w.gdc[0].syncbit = 1;
    SetUpAxisFromSystemData(w.gdc[0], w.ac[0]);
    EXPECT_EQ(w.sg->fdigicgf0, 0x104u);
    EXPECT_EQ(w.sg->fdigicgf1, 0x200u);
}

}  // namespace
}  // namespace zmu::motion::test
