// Closed position loops on the plant of the simulated board, one for each family of the motor-type
// table: the loop reads the position through the real source (incremental, SSI, BiSS-C, step
// counter, analog input) and drives the plant through the real output (serial-bus D/A, PWM,
// stepper pulses). At standstill the loop holds the following error under one increment against
// a drive offset; a jog of 2000 increments (at most 2 increments per sample) reaches its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "drivers_fixture.h"
#include "config/axisenv.h"
#include "module.h"
#include "cycle/specialcmd.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

// Drives with one output unit commanding about one count per second (D/A: 10 V / 32768 per code;
// PWM: 10 V / 2500 per unit), so that one set of gains serves every velocity-mode drive.
Plant::Axis DacDrive() {
    Plant::Axis a;
    a.channel = 0;
    a.gain = 3276.8;
    a.tau = 0.005;
    a.counts_per_rev = 0;
    a.position = 0.4;
    return a;
}
Plant::Axis PwmDrive() {
    Plant::Axis a = DacDrive();
    a.drive = Plant::Drive::PwmVelocity;
    a.gain = 250.0;
    return a;
}
Plant::Axis StepperDrive(double counts_per_step) {
    Plant::Axis a = DacDrive();
    a.drive = Plant::Drive::Stepper;
    a.counts_per_step = counts_per_step;
    a.position = 0.0;
    return a;
}
Plant::Axis WithSsi(Plant::Axis a) {
    a.absolute.kind = Plant::Absolute::Ssi;
    a.absolute.position_bits = 24;
    a.absolute.frame_bits = 26;
    a.absolute.offset = 100000;
    return a;
}
Plant::Axis WithGraySsi(Plant::Axis a) {
    a = WithSsi(a);
    a.absolute.gray = true;
    return a;
}
Plant::Axis WithBiss(Plant::Axis a) {
    a.absolute.kind = Plant::Absolute::Biss;
    a.absolute.position_bits = 20;
    a.absolute.frame_bits = 30;
    a.absolute.offset = -3000;
    return a;
}
Plant::Axis WithAnalogInput(Plant::Axis a) {
    a.adc_channel = 0;
    return a;
}

struct Family {
    const char* what;
    Keys keys;
    Plant::Axis plant;
    double kp, ki, kfcv;
    std::int32_t offset;            // drive offset the integral has to hold against (output units)
    std::int16_t sysdata_type = 0;  // a type the system data give (no boot-key value selects it)
};

// Gains for one output unit per count per second; a pulse output makes 61.035 steps per second
// per unit (25 MHz / (409600 / unit)), so its gains are smaller by that factor and the count.
constexpr double kKp = 50, kKi = 500, kKfcv = 1000;
constexpr double kPulse = 25e6 / 409600;

const Keys kBiss = {{"SSIPCKSIZE0", "20"}, {"SSIP0", "30"}, {"CRCPolynom0", "0x43"}};

Keys With(Keys base, const Keys& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

std::vector<Family> Families() {
    const double s = 0.25 * kPulse;  // counts per second per unit of a quarter-count stepper
    return {
        {"incremental servo, D/A", {{"MT0", "0"}}, DacDrive(), kKp, kKi, kKfcv, 200},
        {"incremental servo, PWM", {{"MT0", "3"}}, PwmDrive(), kKp, kKi, kKfcv, 50},
        {"SSI servo, binary", {{"MT0", "2"}}, WithSsi(DacDrive()), kKp, kKi, kKfcv, 200},
        {"SSI servo, Gray",
         {{"MT0", "2"}, {"SSIBIN0", "0"}},
         WithGraySsi(DacDrive()),
         kKp,
         kKi,
         kKfcv,
         200},
        {"BiSS-C servo", With({{"MT0", "31"}}, kBiss), WithBiss(DacDrive()), kKp, kKi, kKfcv, 200},
        {"stepper, step counter with incremental auxiliary",
         {{"MTDEFAULT", "1"}},
         StepperDrive(1.0),
         0.5,
         0,
         0,
         0},
        {"stepper output, incremental feedback",
         {{"MT0", "12"}},
         StepperDrive(0.25),
         kKp / s,
         kKi / s,
         kKfcv / s,
         0},
        {"stepper output, SSI feedback",
         {{"MT0", "26"}},
         WithSsi(StepperDrive(0.25)),
         kKp / s,
         kKi / s,
         kKfcv / s,
         0},
        {"stepper output, BiSS-C feedback", kBiss, WithBiss(StepperDrive(0.25)), kKp / s, kKi / s,
         kKfcv / s, 0, 33},
        {"analog position input, PWM",
         {{"MT0", "5"}},
         WithAnalogInput(PwmDrive()),
         kKp,
         kKi,
         kKfcv,
         50},
        {"analog position input, D/A",
         {{"MT0", "7"}},
         WithAnalogInput(DacDrive()),
         kKp,
         kKi,
         kKfcv,
         200},
    };
}

void SetUpAndClose(const Family& f) {
    zmu::wire::AXISCOM& ac = axiscom[0];
    ac.gf = {5.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kUnitRev};
    ac.slsp = {1000.0, 0.0, zmu::wire::kSlspSlits, zmu::wire::kUnitRev};
    // 800 increments per mm: jogs at 2.5 mm/s (2 increments per sample), 62.5 mm/s².
    ac.jvl = {2.5, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
    ac.jac = {62.5, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
    ac.kp = f.kp;
    ac.ki = f.ki;
    ac.kfcv = f.kfcv;
    ac.mcpmax = 10.0;
    ac.mcpmin = -10.0;
    SysGlobal->hostparams.outoffs[0] = f.offset;
    mxi_mutex.lock();
    zmu::motion::CTRLRCmd_as(146, 0);  // set up from the system data
    zmu::motion::CTRLRCmd_as(2, 0);    // jog acceleration
    zmu::motion::CTRLRCmd_as(3, 0);    // jog velocity
    zmu::motion::CTRLRCmd_as(0, 0);    // filter coefficients
    zmu::motion::CTRLRCmd_as(31, 0);   // close the loop
    mxi_mutex.unlock();
}

TEST(ClosedLoop, EveryFamilyHoldsStandstillAndReachesItsTarget) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.what);
        DriverBoard t({With({{"NumberAxis", "1"}}, f.keys), {f.plant}, {}, {}});
        ASSERT_EQ(t.b.Load(), 0);
        if (f.sysdata_type != 0) {
            // As a system-data download gives it; the reset initialises the channels anew.
            ASSERT_TRUE(t.b.Run([&f] {
                axiscom[0].mtcopy = f.sysdata_type;
                tosinfos.sysdataloaded = 1;
                UpdateMotorType(&GdC[0], 0);
                EXPECT_EQ(NDXRrs(), 0);
            }));
            ASSERT_EQ(GdC[0].motortype, f.sysdata_type);
        }
        t.b.RunForMs(20);  // the analog converter settles
        ASSERT_TRUE(t.b.Run([&f] { SetUpAndClose(f); }));
        zmu::wire::GdC& g = GdC[0];
        ASSERT_TRUE(g.axst & zmu::wire::kAxstCl);

        // Standstill: the last half second of two holds under one increment.
        float worst = 0;
        for (int k = 0; k < 2000; ++k) {
            t.b.RunForMs(1);
            if (k >= 1500) worst = std::max(worst, std::fabs(g.perr));
        }
        EXPECT_LT(worst, 1.0f);
        EXPECT_TRUE(g.axst & zmu::wire::kAxstCl);

        // A relative jog of 2.5 mm (2000 increments) as the host command gives it, then a second
        // to settle after the profile's end.
        const double start = g.dp, target = start + 2000.0;
        const double plant_start = t.plant().axis(0).position;
        ASSERT_TRUE(t.b.Run([] {
            const std::int32_t axes[] = {0};
            const double mm[] = {2.5};
            mxi_mutex.lock();
            zmu::motion::MFjr(1, axes, mm);
            mxi_mutex.unlock();
        }));
        EXPECT_EQ(g.tp, target);
        for (int k = 0; k < 3000 && !((g.axst & zmu::wire::kAxstPe) && g.dp == g.tp); ++k)
            t.b.RunForMs(1);
        EXPECT_EQ(g.dp, target);
        t.b.RunForMs(1000);
        EXPECT_NEAR(g.rp, target, 1.0);
        EXPECT_LT(std::fabs(g.perr), 1.0f);
        // The machine moved with it (every source counts the plant's counts).
        EXPECT_NEAR(t.plant().axis(0).position - plant_start, 2000.0, 1.5);
    }
}

}  // namespace
}  // namespace runtime_test
