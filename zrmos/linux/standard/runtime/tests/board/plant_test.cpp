// The plant: exact velocity-mode drive, encoder with index and probe latch,
// limit and home switches, stepper axes, D/A command over the serial bus.
#include "testboard.h"
#include "zmu/simboard/plant.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

namespace {

constexpr uint64_t kMs = 1000000;

struct PlantFixture : ::testing::Test {
    TestBoard b;
    Plant plant{b.fpga};
    void SetUp() override {
        b.attach();
        b.boot();
    }
    void set_dac(int ch, int16_t code) {
        // Written as the serial bus would leave it in the converter.
        if (ch < 3)
            b.fpga.io_module(0).dac[0][ch] = static_cast<uint16_t>(code);
        else if (ch < 7)
            b.fpga.io_module(1).dac[0][ch - 3] = static_cast<uint16_t>(code);
        else
            b.fpga.io_module(1).dac[1][0] = static_cast<uint16_t>(code);
    }
    uint16_t counter(int ch) { return b.fpga.read16(kFpgaIncEnc + 32 * ch + 2); }
};

}  // namespace

TEST_F(PlantFixture, VelocityDriveIntegratesExactlyWhateverTheStep) {
    Plant::Axis a;
    a.channel = 1;
    a.gain = 1000.0;
    a.tau = 0.05;
    int i = plant.add_axis(a);
    Plant other(b.fpga);
    Plant::Axis a2 = a;
    a2.channel = 2;
    int j = other.add_axis(a2);
    set_dac(1, 16384);  // 5 V
    set_dac(2, 16384);

    uint64_t t0 = b.now;
    plant.advance(t0);
    other.advance(t0);
    for (int k = 1; k <= 200; ++k) plant.advance(t0 + k * kMs);  // 1 ms steps
    other.advance(t0 + 200 * kMs);                               // one step

    double vc = 5000.0, T = 0.2;
    double x = vc * T - vc * a.tau * (1.0 - std::exp(-T / a.tau));
    EXPECT_NEAR(plant.axis(i).position, x, 1e-6 * x);
    EXPECT_NEAR(other.axis(j).position, x, 1e-6 * x);
    EXPECT_NEAR(plant.axis(i).velocity, vc * (1.0 - std::exp(-T / a.tau)), 1e-6 * vc);
    EXPECT_EQ(counter(1), static_cast<uint16_t>(std::floor(x)));
}

TEST_F(PlantFixture, IndexPulseIsLatchedOnTheWay) {
    Plant::Axis a;
    a.channel = 0;
    a.tau = 0;
    a.gain = 1000.0;
    a.counts_per_rev = 4000;
    a.index_offset = 123;
    plant.add_axis(a);
    set_dac(0, 32767);  // ~10 V: ~10000 counts/s
    plant.advance(b.now);
    plant.advance(b.now + 500 * kMs);  // ~5000 counts: passes 123 and 4123
    uint16_t st = b.fpga.read16(kFpgaIncEnc);
    EXPECT_EQ(st & 0x02, 0x02);
    EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 4), 123);  // the first pulse reached

    // Re-armed; moving back down reaches 4123 first.
    b.fpga.write16(kFpgaIncEnc + 4, 0);
    set_dac(0, -32768);
    plant.advance(b.now + 1200 * kMs);
    EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 4), 4123);
}

TEST_F(PlantFixture, ProbeLatchesThePosition) {
    Plant::Axis a;
    a.channel = 4;
    a.position = 777.5;
    int i = plant.add_axis(a);
    plant.probe(i);
    EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 4 * 32) & 0x08, 0x08);
    EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 4 * 32 + 6), 777);
}

TEST_F(PlantFixture, LimitAndHomeSwitches) {
    struct Case {
        double position;
        bool limit_pos, limit_neg, home;
    } cases[] = {{0, false, false, true},
                 {49, false, false, true},
                 {51, false, false, false},
                 {1000, true, false, false},
                 {-1000, false, true, false}};
    for (const Case& c : cases) {
        Plant p(b.fpga);
        Plant::Axis a;
        a.channel = 7;  // bus 2 input word 1, bits 4..6
        a.position = c.position;
        a.lower_limit = -1000;
        a.upper_limit = 1000;
        a.home_width = 100;
        p.add_axis(a);
        uint16_t w = b.fpga.io_module(1).inputs[1];
        EXPECT_EQ((w >> 4) & 1, c.limit_pos) << c.position;
        EXPECT_EQ((w >> 5) & 1, c.limit_neg) << c.position;
        EXPECT_EQ((w >> 6) & 1, c.home) << c.position;
    }
}

TEST_F(PlantFixture, StepperAxisFollowsItsSteps) {
    Plant::Axis a;
    a.channel = 3;
    a.drive = Plant::Drive::Stepper;
    a.counts_per_step = 2.0;
    int i = plant.add_axis(a);
    plant.advance(b.now);
    uint32_t p = 2500;  // 100 µs per step
    b.fpga.write16(kFpgaStepper + 3 * 32 + 2, static_cast<uint16_t>(p >> 14));
    b.fpga.write16(kFpgaStepper + 3 * 32 + 6, static_cast<uint16_t>((p & 0x3FFF) | 0x8000));
    b.now += 10 * kMs + 20000;  // 100 steps (the first after 50 µs)
    plant.advance(b.now);
    EXPECT_DOUBLE_EQ(plant.axis(i).position, 200.0);
    EXPECT_EQ(counter(3), 200);
}

TEST_F(PlantFixture, DacCommandArrivesOverTheSerialBus) {
    Plant::Axis a;
    a.channel = 0;
    int i = plant.add_axis(a);
    // All-D/A descriptor of bus 1 (slots 15 and 16) and the four values.
    const uint16_t tpl[15] = {0x400A, 0x4101, 0x4710, 0x4581, 0x4580, 0x4712, 0x4583, 0x4582,
                              0x4714, 0x4585, 0x4584, 0x4716, 0x4587, 0x4586, 0x6100};
    for (int k = 0; k < 15; ++k) b.fpga.write16(kFpgaSdiDesc + 16 * 15 + 2 * k, tpl[k]);
    b.fpga.write16(kFpgaSdiRam + 2 * 256, static_cast<uint16_t>(-8192));
    b.fpga.write16(kFpgaSdiRam + 2 * 15, static_cast<uint16_t>(-8192));
    b.advance_us(10);
    plant.advance(b.now);
    EXPECT_DOUBLE_EQ(plant.volts(i), -2.5);
}

TEST_F(PlantFixture, AbsoluteEncoderFramesCarryThePosition) {
    // SSI: 13 position bits, an error line at bit 13, binary and Gray.
    Plant::AbsoluteEncoder ssi;
    ssi.kind = Plant::Absolute::Ssi;
    ssi.position_bits = 13;
    ssi.frame_bits = 14;
    ssi.status = 1u << 13;
    EXPECT_EQ(Plant::ssi_frame(ssi, 5), 0x2005u);
    EXPECT_EQ(Plant::ssi_frame(ssi, -1), 0x3FFFu);
    ssi.gray = true;
    EXPECT_EQ(Plant::ssi_frame(ssi, 5), 0x2005u ^ (0x2005u >> 1));

    // BiSS-C: the CRC of x^6 + x + 1 over position, nE and nW, sent inverted, below them.
    EXPECT_EQ(Plant::biss_crc(0b1, 1, 0x43), 0x03u);  // x^6 mod (x^6 + x + 1) = x + 1
    Plant::AbsoluteEncoder biss;
    biss.kind = Plant::Absolute::Biss;
    biss.position_bits = 20;
    biss.frame_bits = 30;
    const uint64_t f = Plant::biss_frame(biss, 0x12345);
    EXPECT_EQ(f >> 10, 0x12345u);        // position from bit s = 10
    EXPECT_EQ((f >> 8) & 3, 3u);         // nE, nW high: no error, no warning
    const uint64_t w = (f >> 2) ^ 0x3F;  // the n + 8 bits with the CRC inverted back
    EXPECT_EQ(Plant::biss_crc(w >> 6, 22, 0x43), static_cast<uint32_t>(w & 0x3F));
    biss.error = true;
    EXPECT_EQ((Plant::biss_frame(biss, 0x12345) >> 9) & 1, 0u);

    // The channel takes its frames from the axis.
    Plant::Axis a;
    a.channel = 6;
    a.position = 1234.7;
    a.absolute = ssi;
    a.absolute.gray = false;
    a.absolute.offset = 10;
    const int i = plant.add_axis(a);
    EXPECT_EQ(plant.absolute_frame(i), 0x2000u | 1244u);
    EXPECT_EQ(b.fpga.read16(kFpgaAbsEnc + 32 * 6 + 8) & 2, 2);  // clocks on its own
    EXPECT_EQ(b.fpga.read16(kFpgaAbsEnc + 32 * 6), 0x2000u | 1244u);
}

TEST_F(PlantFixture, AnalogInputReadsThePosition) {
    Plant::Axis a;
    a.channel = 5;
    a.adc_channel = 6;
    a.counts_per_code = 2.0;
    a.position = -301.0;
    plant.add_axis(a);
    EXPECT_EQ(static_cast<int16_t>(b.fpga.read16(kFpgaAd7606 + 0x10 + 12)), -151);
    Plant::Axis far = a;
    far.adc_channel = 7;
    far.position = 1e9;
    plant.add_axis(far);
    EXPECT_EQ(static_cast<int16_t>(b.fpga.read16(kFpgaAd7606 + 0x10 + 14)), 32767);
}

TEST_F(PlantFixture, ShortStepsWaitForTheMinimumStep) {
    Plant::Axis a;
    a.channel = 1;
    a.tau = 0;
    a.gain = 1000.0;
    const int i = plant.add_axis(a);
    set_dac(1, 16384);  // 5000 counts/s
    plant.set_min_step_ns(10000);
    plant.advance(b.now);
    plant.advance(b.now + 5000);  // shorter than the minimum: nothing moves yet
    EXPECT_EQ(plant.axis(i).position, 0.0);
    plant.advance(b.now + 20000);  // the whole 20 µs at once
    EXPECT_DOUBLE_EQ(plant.axis(i).position, 5000.0 * 20e-6);
}
