// The standard filters: coefficients, servo control law, integral management, backlash, the
// stepper filter, the stepper set-point delay and the electronic gear.
#include <gtest/gtest.h>

#include "world.h"

namespace zmu::motion::test {
namespace {

// Some expected values below have this sample time worked into their numbers, such as 0.0035 =
// 0.004 - T/2 and 25000 clock ticks for half a sample, so a change here means computing them
// again.
constexpr double T = 0.001;  // sample time of the world: 1000 µs

// Fixture on axis 4. The references g and ac are bound to members of w, so w has to be declared
// before them: members are initialised in the order of declaration. x refers to the controller's
// own record of the same axis, which the filter functions reach through the axis and not through
// an argument.
class Filter : public ::testing::Test {
  protected:
    void SetUp() override {
        World::SysGlobalInit(1);
        World::GdCInit(1);
    }
    World w;
    wire::GdC& g = w.gdc[4];
    wire::AXISCOM& ac = w.ac[4];
    CtrlrAxis& x = CtrlrAxisOf(4);
};

// Each row gives the gains and the difference equations they must lead to: sp for the set-point
// filter, ff for the feed-forward, d for the derivative. The factor a weights the previous output,
// b0 and b1 the new and the previous input. The low-pass row has a time constant of 2T, so a = (4
// - 1) / (4 + 1) = 0.6 and b0 = b1 = 1 / 5 = 0.2, which keeps a gain of 1 for a constant input.
TEST_F(Filter, CoefficientsFromTheSystemData) {
    struct Case {
        const char* name;
        double kp, ki, kd, kpl, kfca, kfcv, tverz;
        bool spfon;
        double spa, spb0, spb1;
        bool ffon;
        double ffa, ffb0, ffb1;
        double da, db0, db1, ib;
    };
    // In the "kfca lag" row the lag is 0.004, hence ffa = (0.008 - 0.001) / (0.008 + 0.001) and
    // ffb0 = ffb1 = 100 * 0.001 / 0.009. For a constant velocity this settles at (0.2 / 0.009) /
    // (1 - 7 / 9) = 100, the plain kfcv. In the "kfca" row ffb0 and ffb1 cancel at constant
    // velocity, so only a change of velocity counts.
    const Case cases[] = {
        // A quarter-sample delay of the set-point.
        {"kpl -T/4", 2, 0, 0, -0.25 * T, 0, 0, 0, true, 0, 0.75, 0.25, false, 0, 0, 0, 0, 0, 0, 0},
        // A first-order low-pass of 2 samples, bilinear.
        {"kpl -2T", 2, 0, 0, -2 * T, 0, 0, 0, true, 0.6, 0.2, 0.2, false, 0, 0, 0, 0, 0, 0, 0},
        // PID without filter: derivative kd/T, trapezoidal integral T ki / 2.
        {"PID", 2, 10, 0.01, 0, 0, 0, 0, false, 0, 0, 0, false, 0, 0, 0, 0, 10, -10, 0.005},
        // Derivative filter from Tverz.
        {"Tverz",
         2,
         0,
         0.01,
         0,
         0,
         0,
         0.004,
         false,
         0,
         0,
         0,
         false,
         0,
         0,
         0,
         0.0035 / 0.0045,
         0.01 / 0.0045,
         -0.01 / 0.0045,
         0},
        // Derivative filter from a positive kpl above T/2.
        {"kpl filter",
         2,
         0,
         0.01,
         0.003,
         0,
         0,
         0,
         false,
         0,
         0,
         0,
         false,
         0,
         0,
         0,
         0.0025 / 0.0035,
         0.01 / 0.0035,
         -0.01 / 0.0035,
         0},
        // Velocity feed-forward through a half-sample lag: plain kfcv times the velocity.
        {"kfcv", 2, 0, 0, 0, 0, 100, 0, false, 0, 0, 0, true, 0, 50, 50, 0, 0, 0, 0},
        // Acceleration feed-forward; a negative kfca below -T/2 sets the lag.
        {"kfca lag",    2,           0,           0, 0, -0.004, 100, 0, false, 0, 0, 0, true,
         0.007 / 0.009, 0.1 / 0.009, 0.1 / 0.009, 0, 0, 0,      0},
        {"kfca", 2, 0, 0, 0, 0.5, 0, 0, false, 0, 0, 0, true, 0, 0.5, -0.5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The record is cleared before tverz is set, so no coefficient or filter state of the
        // previous row remains. The gains in ac need no clearing because each row writes all six.
        x = CtrlrAxis{};
        x.tverz = c.tverz;
        ac.kp = c.kp;
        ac.ki = c.ki;
        ac.kd = c.kd;
        ac.kpl = c.kpl;
        ac.kfca = c.kfca;
        ac.kfcv = c.kfcv;
        UpdateStdFilter(g, ac);
        EXPECT_EQ(x.spfon, c.spfon) << c.name;
        // The coefficients of a filter that is off are not compared; the zeros in such rows are
        // only fillers.
        if (c.spfon) {
            EXPECT_NEAR(x.spa, c.spa, 1e-12) << c.name;
            EXPECT_NEAR(x.spb0, c.spb0, 1e-12) << c.name;
            EXPECT_NEAR(x.spb1, c.spb1, 1e-12) << c.name;
        }
        EXPECT_EQ(x.ffon, c.ffon) << c.name;
        if (c.ffon) {
            EXPECT_NEAR(x.ffa, c.ffa, 1e-9) << c.name;
            EXPECT_NEAR(x.ffb0, c.ffb0, 1e-9) << c.name;
            EXPECT_NEAR(x.ffb1, c.ffb1, 1e-9) << c.name;
        }
        EXPECT_FLOAT_EQ(x.kpf, static_cast<float>(c.kp)) << c.name;
        EXPECT_FLOAT_EQ(x.da, static_cast<float>(c.da)) << c.name;
        EXPECT_FLOAT_EQ(x.db0, static_cast<float>(c.db0)) << c.name;
        EXPECT_FLOAT_EQ(x.db1, static_cast<float>(c.db1)) << c.name;
        EXPECT_FLOAT_EQ(x.ib0, static_cast<float>(c.ib)) << c.name;
        EXPECT_FLOAT_EQ(x.ib1, static_cast<float>(c.ib)) << c.name;
    }
    EXPECT_DOUBLE_EQ(g.tsample, T);
    EXPECT_FLOAT_EQ(g.sclkhalf, 25000.0f);  // 1 ms of a 50 MHz clock, halved
}

TEST_F(Filter, StepperAndFrictionCoefficients) {
    g.motortype = 1;
    // UpdateStdFilter writes into the axis data: this 7 is replaced by about 0.0238, so code that
    // reads ac.kp afterwards sees the stepper's gain and not the configured one.
    ac.kp = 7;
    UpdateStdFilter(g, ac);
    EXPECT_DOUBLE_EQ(ac.kp, 25000.0 / 1048575);  // the stepper's smallest gain

    g.motortype = 0;
    w.options[4] = 0x1;  // friction mode: kpl is the dither amplitude
    // Taken as a filter time, 5 would give a derivative factor da of 4.9995 / 5.0005, almost 1;
    // the zero expected below shows that friction mode gives kpl its other meaning.
    ac.kpl = 5;
    UpdateStdFilter(g, ac);
    EXPECT_FLOAT_EQ(x.dither, 5.0f);
    EXPECT_FLOAT_EQ(x.da, 0.0f);  // kpl does not filter the derivative then
}

// One servo sample with the set-point history given, newest first.
void History(wire::GdC& g, std::initializer_list<double> h) {
    // Index 0 is the newest set-point. Entries beyond the list keep their old values, and the list
    // must not be longer than dphist, since the length is not checked.
    int k = 0;
    for (double v : h) g.dphist[k++] = v;
}

TEST_F(Filter, ServoErrorIsInterpolatedHalfASampleAndFeedForwardIsOffWithoutGains) {
    ac.kp = 3;
    UpdateStdFilter(g, ac);
    History(g, {10, 9, 8, 7, 6, 5});
    g.dpdelay1 = 6;  // the delayed set-point of the previous sample
    g.rp = 5;
    // The velocity is not zero, so that the zero feed-forward term expected below is owed to the
    // gains and not to a standing axis.
    g.dv = 1;
    g.jovr = 1;
    StdFilterSERVO(g, ac);
    EXPECT_DOUBLE_EQ(g.dpdelay, 7.0);  // three samples back
    EXPECT_FLOAT_EQ(g.perr, 1.5f);     // (7 + 6) / 2 - 5
    EXPECT_FLOAT_EQ(g.mcpf, 4.5f);     // kp only
    EXPECT_DOUBLE_EQ(x.ffterm, 0.0);   // kfca = kfcv = 0
    // The filtered position is the delayed set-point itself, not the 6.5 interpolated for the
    // error.
    EXPECT_DOUBLE_EQ(g.filtpos, 7.0);
}

// With kp = 1 and a set-point of 0 the raw output is -rp. An output of 10 is lifted to the limit
// of 300, while 400 already lies outside the band and passes unchanged instead of becoming 700. An
// output of exactly 0 stays 0, so an axis without error is not driven.
TEST_F(Filter, OutputCompensationKeepsOutputsOutsideTheDeadBand) {
    ac.kp = 1;
    UpdateStdFilter(g, ac);
    g.mcpcpo = 300;
    g.mcpcno = -300;
    struct Case {
        double rp;
        float mcpf;
    };
    const Case cases[] = {{-10, 300}, {10, -300}, {0, 0}, {-400, 400}, {400, -400}};
    for (const Case& c : cases) {
        History(g, {0, 0, 0, 0, 0});
        g.dpdelay1 = 0;
        g.rp = c.rp;
        StdFilterSERVO(g, ac);
        EXPECT_FLOAT_EQ(g.mcpf, c.mcpf) << "rp " << c.rp;
    }
}

// The offset is half the backlash, 0.1, with the sign of the last step larger than the threshold
// of 0.05. The rows build on each other: the step from 0.12 to 0.09 goes back by only 0.03 and
// keeps +0.1, the next one of -0.09 changes to -0.1, and the final +0.04 is again too small to
// switch.
TEST_F(Filter, BacklashSwitchesSideOnSetPointSteps) {
    g.backlash = 0.2;
    x.backlashth = 0.05;
    ac.kp = 0;
    UpdateStdFilter(g, ac);
    // Set-point steps (three samples back, against the previous delayed set-point).
    struct Step {
        double from, to, offset;
    };
    const Step steps[] = {
        {0, 0.1, 0.1}, {0.1, 0.12, 0.1}, {0.12, 0.09, 0.1}, {0.09, 0.0, -0.1}, {0.0, 0.04, -0.1}};
    for (const Step& s : steps) {
        History(g, {0, 0, 0, s.to, 0});
        g.dpdelay1 = s.from;
        StdFilterSERVO(g, ac);
        EXPECT_DOUBLE_EQ(x.backlashoffs, s.offset) << s.from << " -> " << s.to;
    }
    // Without backlash the offset is cleared at once, whatever side was held before.
    g.backlash = 0;
    StdFilterSERVO(g, ac);
    EXPECT_DOUBLE_EQ(x.backlashoffs, 0.0);
}

// Standstill takes its options eight bits above those for motion, so 0x500 and 0x5 both select the
// band. In the weighted rows an error of 5 in a band of 10 halves the weight, while -5 against a
// positive integral instead cuts the previous sum from 1 to 0.5, and -20 clears it. Ahead or
// behind is judged by the sign of the integral: with a sum of -1 an error of -20 counts as ahead
// and changes nothing.
TEST_F(Filter, IntegralManagement) {
    ac.ki = 10;  // ib0 = ib1 = 0.005
    UpdateStdFilter(g, ac);
    x.iband = 10;
    struct Case {
        const char* name;
        std::uint32_t iopt;
        bool standstill;
        double iband;
        float perr, isumprev;
        int integrate;
        float weight;
        float isum, isumprev_after;  // isum checked only when not integrating
    };
    // When integration goes on, the functions leave isum to their caller, so this value must
    // survive. In the "upper half" row they write the sum themselves: 1 + 0.7 * 0.035 = 1.0245,
    // where 0.7 is the error of 7 over the band of 10.
    const float keep = 99.0f;  // isum before the call, for rows that integrate
    const Case cases[] = {
        {"freeze at standstill", 0x900, true, 10, 3, 1, 0, 1, 1, 1},
        {"freeze in motion", 0x9, false, 10, 3, 1, 0, 1, 1, 1},
        {"weighted band, far", 0x700, true, 10, 20, 1, 1, 1, keep, 1},
        {"weighted band, inside", 0x700, true, 10, 5, 1, 1, 0.5f, keep, 1},
        {"weighted band, behind", 0x700, true, 10, -5, 1, 1, 1, keep, 0.5f},
        {"weighted band, far behind", 0x700, true, 10, -20, 1, 1, 1, keep, 0},
        {"band, far", 0x500, true, 10, 20, 1, 1, 1, keep, 1},
        {"band, upper half", 0x500, true, 10, 7, 1, 0, 1, 1 + 0.7f * (0.005f * 7), 1},
        {"band, middle", 0x500, true, 10, 2, 1, 0, 1, 1, 1},
        {"band, far behind", 0x500, true, 10, -20, 1, 1, 1, keep, 1},
        {"band needs a band at standstill", 0x500, true, 0, 20, 1, 0, 1, 1, 1},
        {"weight alone clears", 0x300, true, 10, 20, 1, 0, 1, 0, 0},
        {"neither freezes", 0x100, true, 10, 20, 1, 0, 1, 1, 1},
        {"band in motion, ahead", 0x5, false, 10, 6, 1, 1, 1, keep, 1},
        {"band in motion, middle", 0x5, false, 10, 2, 1, 0, 1, 1, 1},
        {"band in motion, behind", 0x5, false, 10, -6, 1, 1, 1, keep, 1},
        {"zero error without band", 0x5, false, 0, 0, 1, 0, 1, 1, 1},
        {"direction from the integral", 0x700, true, 10, -20, -1, 1, 1, keep, -1},
    };
    for (const Case& c : cases) {
        x.iopt = c.iopt;
        x.iband = c.iband;
        // With no previous error the integral step is ib0 times the present error alone.
        x.perrprev = 0;
        g.perr = c.perr;
        g.isumprev = c.isumprev;
        g.isum = keep;
        // limit starts at 0, so the 1 expected in every row has to come from the call.
        int limit = 0, integrate = 1;
        float weight = 1.0f;
        if (c.standstill)
            StopControl(g, ac, &limit, &integrate, &weight);
        else
            MoveControl(g, ac, &limit, &integrate, &weight);
        EXPECT_EQ(limit, 1) << c.name;
        EXPECT_EQ(integrate, c.integrate) << c.name;
        EXPECT_FLOAT_EQ(weight, c.weight) << c.name;
        EXPECT_FLOAT_EQ(g.isum, c.isum) << c.name;
        EXPECT_FLOAT_EQ(g.isumprev, c.isumprev_after) << c.name;
    }
}

TEST_F(Filter, IntegralIsLimitedWhileManaged) {
    ac.ki = 1000;
    UpdateStdFilter(g, ac);
    // 1638.4 codes for 0.5 V are 3276.8 codes per volt, that is 65536 / 20. Frozen without the
    // limit, the sum would stay at 5000.
    g.outscale = 65536;
    x.iopt = 0x100;  // managed at standstill, no variant: frozen...
    x.ilimit = 0.5;  // ...and limited to 0.5 V = 1638.4 codes
    g.isumprev = 5000;
    History(g, {0, 0, 0, 0, 0});
    StdFilterSERVO(g, ac);
    EXPECT_FLOAT_EQ(g.isum, 1638.4f);
}

// The output is a pulse period: h / (kp * perr) - 0.5, truncated. As kp is h / 1048575, this
// becomes 1048575 / perr - 0.5. An error of 0.9 would need a period above 1048575, so no pulses
// are given. The rounding works on the magnitude and the sign is put back after it, which is why
// the backward row gives -2 and not -3.
TEST_F(Filter, StepperPulsePeriods) {
    g.motortype = 1;
    UpdateStdFilter(g, ac);
    const double h = g.sclkhalf;
    const double kp = ac.kp;
    // At standstill (v = 0) the gain is kp, so w = kp * perr.
    struct Case {
        const char* name;
        float perr;
        std::int32_t mcp;
    };
    const Case cases[] = {
        {"below the smallest rate", 0.9f, 0},
        {"no error", 0.0f, 0},
        {"h/3 forward", 1048575.0f / 3, 2},  // trunc(3 - 0.5)
        {"h/3 backward", -1048575.0f / 3, -2},
        {"slow", 4.5f, 233016},  // trunc(1048575 / 4.5 - 0.5)
    };
    for (const Case& c : cases) {
        // Equal entries mean zero velocity, and rp is set from the 5 so that the position error is
        // exactly perr.
        History(g, {5, 5, 5});
        g.rp = 5 - c.perr;
        StdFilterSTEPPER(g, ac);
        EXPECT_EQ(g.mcp, c.mcp) << c.name << " (h " << h << ", kp " << kp << ")";
    }
    w.cp.MODEREG = 0x1000000;  // simulation without output
    History(g, {5, 5, 5});
    g.rp = 0;
    StdFilterSTEPPER(g, ac);
    EXPECT_EQ(g.mcp, 0);
    EXPECT_DOUBLE_EQ(g.rp, 5.0);
}

TEST_F(Filter, StepperHistory) {
    g.motortype = 1;
    UpdateStdFilter(g, ac);
    History(g, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    g.rp = 12;
    StdFilterSTEPPER(g, ac);
    // The newest entry is copied to index 1 and also stays at index 0, where the next set-point
    // will replace it; the oldest value, 1, drops out.
    const double expect[12] = {12, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(g.dphist[k], expect[k]) << k;
    EXPECT_DOUBLE_EQ(g.dpdelay, 12.0);
    EXPECT_DOUBLE_EQ(g.dpdelay1, 12.0);
    EXPECT_DOUBLE_EQ(g.dpdelay2, 11.0);
    EXPECT_DOUBLE_EQ(x.vffnow, 1.0);
}

TEST_F(Filter, StepperSetPointDelay) {
    History(g, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110});
    g.gfaux = 1.0;
    g.motortype = 1;
    EXPECT_DOUBLE_EQ(GetStpSollPosVerz(g), 0.0);  // no auxiliary encoder: no delay

    w.sg->axcfg[4] = wire::kAxflagStepperUsesEncoder;
    struct Case {
        std::int32_t delay;
        double value;
    };
    // The delay counts half samples: 4 takes the entry two samples back, 20, and 5 the mean of 20
    // and 30. Only 1 to 20 are valid; for 0, 21 and -3 the result is 0, the value of the newest
    // entry.
    const Case cases[] = {{5, 25}, {4, 20}, {1, 5}, {20, 100}, {19, 95}, {0, 0}, {21, 0}, {-3, 0}};
    for (const Case& c : cases) {
        x.stpdelay = c.delay;
        EXPECT_DOUBLE_EQ(GetStpSollPosVerz(g), c.value) << c.delay;
    }
    g.motortype = 100;
    x.stpdelay = 0;
    EXPECT_DOUBLE_EQ(GetStpSollPosVerz(g), 10.0);  // csp drive outside the range: one sample
}

TEST_F(Filter, VgWerteShiftsTheState) {
    // Every field gets its own value, so a shift in the wrong order shows up. The older copy has
    // to be written first: perrprev2 must receive the 2 before perrprev is overwritten with 3, and
    // likewise for dpdelay2 and rpprev.
    History(g, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    g.perr = 3;
    x.perrprev = 2;
    g.isum = 7;
    x.dterm = 4;
    x.ffterm = 6;
    g.dpdelay = 9;
    g.dpdelay1 = 8;
    x.vffnow = 1.5;
    g.rp = 42;
    g.rplast = 41;
    EXPECT_DOUBLE_EQ(VgWerteStdFilter(g), 42.0);
    const double expect[12] = {12, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(g.dphist[k], expect[k]) << k;
    EXPECT_FLOAT_EQ(x.perrprev, 3.0f);
    EXPECT_FLOAT_EQ(x.perrprev2, 2.0f);
    EXPECT_FLOAT_EQ(g.isumprev, 7.0f);
    EXPECT_FLOAT_EQ(x.dtermprev, 4.0f);
    EXPECT_DOUBLE_EQ(x.fftermprev, 6.0);
    EXPECT_DOUBLE_EQ(g.dpdelay1, 9.0);
    EXPECT_DOUBLE_EQ(g.dpdelay2, 8.0);
    EXPECT_DOUBLE_EQ(g.vff, 1.5);
    EXPECT_DOUBLE_EQ(g.rplast, 42.0);
    EXPECT_DOUBLE_EQ(g.rpprev, 41.0);
}

// The set-points rise by 2 per sample, and the past real positions are set to match: 101 - 99 and
// 99 - 97 are both 2. A velocity formed from these positions therefore starts at the speed of the
// set-point.
TEST_F(Filter, CloseLoopReBasesWithoutAVelocityStep) {
    History(g, {0, 100, 98, 96, 94, 92, 90, 88, 86, 84, 82, 80});
    g.rp = 101;
    CloseLoopStdFilter(g, ac);
    EXPECT_DOUBLE_EQ(g.dp, 0.0);
    EXPECT_DOUBLE_EQ(g.dpdelay1, 100.0);
    EXPECT_DOUBLE_EQ(g.rplast, 99.0);
    EXPECT_DOUBLE_EQ(g.rpprev, 97.0);
}

// Gear: a slave coupled to a master of lower and of higher index sees the same set-point
// instant, though the lower master has already shifted its history in the sample.
std::vector<double> GearedSlave(int master) {
    World w;
    World::SysGlobalInit(1);
    World::GdCInit(1);
    const int slave = 5;
    for (int a : {master, slave}) {
        w.LeadScrewAxis(a);
        SetUpAxisFromSystemData(w.gdc[a], w.ac[a]);
        UpdateStdFilter(w.gdc[a], w.ac[a]);
        w.gdc[a].axst = wire::kAxstCl;
    }
    w.gdc[master].motortype = 13;  // simulated: follows its set-point
    w.gdc[master].gearon = 1;
    w.gdc[slave].gearratio[master].ratio = 0.5;
    std::vector<double> spadd;
    for (int k = 1; k <= 12; ++k) {
        // On a quadratic path a wrong instant cannot be hidden by extrapolating with constant
        // velocity, as it could on a straight one.
        w.gdc[master].dp = 10.0 * k * k;  // an accelerating master
        CTRLRPids();
        spadd.push_back(w.gdc[slave].spadd);
    }
    return spadd;
}

TEST(Gear, LowerAndHigherMastersDescribeTheSameInstant) {
    const std::vector<double> lower = GearedSlave(2);
    const std::vector<double> higher = GearedSlave(8);
    ASSERT_EQ(lower.size(), higher.size());
    for (std::size_t k = 0; k < lower.size(); ++k) EXPECT_DOUBLE_EQ(lower[k], higher[k]) << k;
    // Sample 12: the master set-point 3.5 samples back, (10*8^2 + 10*9^2)/2 = 725, halved.
    EXPECT_DOUBLE_EQ(higher.back(), 362.5);
}

// Only a ratio other than 0 couples: a table of +0 and -0 leaves the gear position of the loop
// alone, a ratio in the table's last entry sets it (a master with its offset only).
TEST(Gear, OnlyRatiosOtherThanZeroCouple) {
    struct Case {
        double ratio;
        bool coupled;
    };
    const Case cases[] = {{0.0, false}, {-0.0, false}, {0.5, true}, {-2.0, true}};
    for (const Case& c : cases) {
        World w;
        World::SysGlobalInit(1);
        World::GdCInit(1);
        const int slave = 3, master = wire::kGearMasters - 1;
        for (int a : {slave, master}) {
            w.LeadScrewAxis(a);
            SetUpAxisFromSystemData(w.gdc[a], w.ac[a]);
            UpdateStdFilter(w.gdc[a], w.ac[a]);
        }
        w.gdc[slave].axst = wire::kAxstCl;
        w.gdc[master].gearon = 0;
        w.gdc[master].gearoffs = 8.0;
        // -0.0 equals 0 as a number but not in its bits, so a test of the bits would wrongly take
        // the whole table for couplings.
        for (wire::GearRatioEntry& e : w.gdc[slave].gearratio) e.ratio = -0.0;
        w.gdc[slave].gearratio[master].ratio = c.ratio;
        // A marker value that differs from both products, 4 and -16, so an untouched gear position
        // can be told from a computed one.
        w.gdc[slave].spadd = 123.0;
        CTRLRPids();
        EXPECT_EQ(w.gdc[slave].spadd, c.coupled ? c.ratio * 8.0 : 123.0) << c.ratio;
    }
}

// The offset is subtracted from a measured position but is itself the position of a master that
// offers nothing else: (100 + 5 - 15) * 2 - 7 = 173. Only the measured master adds velocity, 3 * 2
// = 6, and neither adds acceleration.
TEST(Gear, MasterKinds) {
    World w;
    World::SysGlobalInit(1);
    World::GdCInit(1);
    for (int a : {1, 3, 6}) {
        w.LeadScrewAxis(a);
        SetUpAxisFromSystemData(w.gdc[a], w.ac[a]);
    }
    wire::GdC& slave = w.gdc[3];
    slave.gearratio[1].ratio = 2.0;
    slave.gearratio[6].ratio = -1.0;
    wire::GdC& m1 = w.gdc[1];  // measured position
    m1.gearon = 2;
    m1.rp = 100;
    m1.encoffs = 5;
    m1.gearoffs = 15;
    m1.rv = 3;
    wire::GdC& m6 = w.gdc[6];  // offset only
    m6.gearon = 0;
    m6.gearoffs = 7;
    double pos, vel, acc;
    GearTotal(slave, &pos, &vel, &acc, 0);
    EXPECT_DOUBLE_EQ(pos, (100 + 5 - 15) * 2.0 + (-1.0) * 7);
    EXPECT_DOUBLE_EQ(vel, 6.0);
    EXPECT_DOUBLE_EQ(acc, 0.0);
}

}  // namespace
}  // namespace zmu::motion::test
