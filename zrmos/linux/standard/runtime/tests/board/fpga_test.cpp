// Register behaviour of the simulated FPGA that the drivers rely on.
#include "testboard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

namespace {

constexpr uint64_t kUs = 1000;

struct FpgaFixture : ::testing::Test {
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    std::vector<int> irqs;
    Fpga fpga{clock, [this](int line) { irqs.push_back(line); }};

    void SetUp() override {
        configure(fpga, now, make_bitstream(1, 2, 64));
        ASSERT_TRUE(fpga.configured());
    }
    uint16_t enc(int ch, uint32_t r) { return fpga.read16(kFpgaIncEnc + 32 * ch + r); }
    uint16_t stp(int ch, uint32_t r) { return fpga.read16(kFpgaStepper + 32 * ch + r); }
    uint16_t abs(int ch, uint32_t r) { return fpga.read16(kFpgaAbsEnc + 32 * ch + r); }
};

}  // namespace

TEST(FpgaConfig, UnconfiguredFpgaReadsZeroAndIgnoresWrites) {
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
    Fpga fpga(clock, nullptr);
    fpga.write16(kFpgaTimer0 + 2, 100);
    EXPECT_EQ(fpga.read16(kFpgaTimer0 + 2), 0);
    EXPECT_EQ(fpga.read16(kFpgaIdent + 2), 0);
    EXPECT_FALSE(fpga.nstatus());
    configure(fpga, now, make_bitstream(7, 9, 16));
    EXPECT_EQ(fpga.read16(kFpgaIdent + 2), 7);
    EXPECT_EQ(fpga.read16(kFpgaIdent), 9);
}

TEST_F(FpgaFixture, SampleWatchdogTimerRaisesLine50Once) {
    fpga.write16(kFpgaTimer0 + 2, 300);
    now += 100 * kUs;
    EXPECT_EQ(fpga.read16(kFpgaTimer0 + 2), 200);
    ASSERT_TRUE(fpga.next_event_ns().has_value());
    now = *fpga.next_event_ns();
    fpga.poll();
    EXPECT_EQ(irqs, std::vector<int>{kWatchdogIrqLine});
    EXPECT_EQ(fpga.read16(kFpgaTimer0 + 6) & 1, 1);
    EXPECT_EQ(fpga.read16(kFpgaTimer0 + 2), 0);
    now += 1000 * kUs;
    fpga.poll();
    EXPECT_EQ(irqs.size(), 1u);  // one-shot

    // Re-arming: count written, pending cleared by writing the status byte 0.
    fpga.write8(kFpgaTimer0 + 6, 0);
    EXPECT_EQ(fpga.read16(kFpgaTimer0 + 6) & 1, 0);
    fpga.write16(kFpgaTimer0 + 2, 50);
    now += 20 * kUs;
    fpga.write16(kFpgaTimer0 + 2, 50);  // re-triggered before expiry: pushed back
    now += 40 * kUs;
    fpga.poll();
    EXPECT_EQ(irqs.size(), 1u);
    fpga.write16(kFpgaTimer0 + 2, 0);  // stopped
    now += 1000 * kUs;
    fpga.poll();
    EXPECT_EQ(irqs.size(), 1u);
}

TEST_F(FpgaFixture, OtherTimersOnlySetTheirPendingBit) {
    fpga.write16(kFpgaTimer1 + 2, 10);
    fpga.write16(kFpgaTimer2 + 2, 10);
    now += 20 * kUs;
    fpga.poll();
    EXPECT_TRUE(irqs.empty());
    EXPECT_EQ(fpga.read16(kFpgaTimer1 + 6) & 1, 1);
    EXPECT_EQ(fpga.read16(kFpgaTimer2 + 6) & 1, 1);
}

TEST_F(FpgaFixture, IncrementalEncoderCounterAndLatches) {
    fpga.enc_set_position(2, 70000);  // 16-bit counter wraps
    EXPECT_EQ(enc(2, 2), static_cast<uint16_t>(70000));
    fpga.enc_set_position(2, -3);
    EXPECT_EQ(static_cast<int16_t>(enc(2, 2)), -3);

    fpga.enc_index(2);
    EXPECT_EQ(enc(2, 0) & 0x03, 0x03);
    EXPECT_EQ(static_cast<int16_t>(enc(2, 4)), -3);
    fpga.enc_set_position(2, 100);
    fpga.enc_index(2);  // latched value held until re-armed
    EXPECT_EQ(static_cast<int16_t>(enc(2, 4)), -3);
    fpga.write16(kFpgaIncEnc + 64 + 4, 0);
    EXPECT_EQ(enc(2, 0) & 0x02, 0);
    fpga.enc_index(2);
    EXPECT_EQ(enc(2, 4), 100);

    fpga.enc_set_position(2, 555);
    fpga.enc_latch_input(2);
    EXPECT_EQ(enc(2, 0) & 0x08, 0x08);
    EXPECT_EQ(enc(2, 6), 555);
    fpga.write16(kFpgaIncEnc + 64 + 6, 0);
    EXPECT_EQ(enc(2, 0) & 0x08, 0);

    // Writing the status clears the event and the error latch; a standing
    // error line keeps the error bit.
    fpga.enc_set_error(2, true);
    fpga.enc_set_error(2, false);
    EXPECT_EQ(enc(2, 0) & 0x11, 0x11);
    fpga.write16(kFpgaIncEnc + 64, 0);
    EXPECT_EQ(enc(2, 0) & 0x11, 0x00);
    fpga.enc_set_error(2, true);
    fpga.write16(kFpgaIncEnc + 64, 0);
    EXPECT_EQ(enc(2, 0) & 0x10, 0x10);

    // Control bits come from the low byte of +2.
    fpga.write8(kFpgaIncEnc + 64 + 2, 0xFE);
    EXPECT_EQ(fpga.enc_control(2), 0x02);
}

TEST_F(FpgaFixture, StepperOutputsStepsAtItsPeriod) {
    const uint32_t base = kFpgaStepper + 32;  // channel 1
    // Period 2500 ticks at 25 MHz = 100 µs, positive direction, active.
    uint32_t p = 2500;
    fpga.write16(base + 2, static_cast<uint16_t>(p >> 14));
    fpga.write16(base + 6, static_cast<uint16_t>((p & 0x3FFF) | 0x8000));
    EXPECT_EQ(stp(1, 2), 2500);
    // First step half a period after the start, then one per period.
    now += 49 * kUs;
    EXPECT_EQ(stp(1, 0), 0);
    uint16_t r6 = stp(1, 6);
    EXPECT_EQ(r6 & 0x8000, 0);                     // first half of the period
    EXPECT_NEAR(r6 & 0x7FFF, 1250 - 49 * 25, 10);  // ticks left in the half-period
    now += 1000 * kUs;  // 1049 µs from the start: edges at 50, 150, ..., 950 µs
    EXPECT_EQ(fpga.stepper_steps(1), 10);
    // Negative direction.
    fpga.write16(base + 6, static_cast<uint16_t>((p & 0x3FFF) | 0xC000));
    now += 1000 * kUs;
    EXPECT_EQ(fpga.stepper_steps(1), 0);
    // Idle pattern stops it.
    fpga.write16(base + 2, 0x3F);
    fpga.write16(base + 6, 0xBFFF);
    int64_t s = fpga.stepper_steps(1);
    now += 10000 * kUs;
    EXPECT_EQ(fpga.stepper_steps(1), s);
    EXPECT_EQ(stp(1, 2), 0);
    EXPECT_EQ(stp(1, 6), 0);
}

TEST_F(FpgaFixture, AbsoluteEncoderFrames) {
    const uint32_t base = kFpgaAbsEnc + 32 * 3;
    uint64_t position = 0x00ABCDEF12345678ull;
    fpga.abs_set_source(3, [&position] { return position; });
    fpga.write16(base + 4, 50);      // 25 MHz / 50 = 500 kHz
    fpga.write16(base + 6, 2 * 26);  // 26-bit frames
    fpga.write16(base + 2, 1);       // start
    EXPECT_EQ(abs(3, 8) & 2, 0);     // clocking: 27 bits at 2 µs = 54 µs
    now += 60 * kUs;
    EXPECT_EQ(abs(3, 8) & 2, 2);
    EXPECT_EQ(abs(3, 0), 0x5678);
    EXPECT_EQ(abs(3, 2), 0x1234);
    EXPECT_EQ(abs(3, 0xA), 0xCDEF);
    EXPECT_EQ(abs(3, 0xC), 0x00AB);

    // Gray code conversion of the frame bits.
    fpga.write16(base + 8, 1);
    position = 0b1101;  // Gray for 9
    fpga.write16(base + 2, 1);
    now += 60 * kUs;
    ASSERT_EQ(abs(3, 8), 3);
    EXPECT_EQ(abs(3, 0), 9);
}

TEST_F(FpgaFixture, AbsoluteEncoderPollingCompletesThroughBusTime) {
    // A driver that busy-waits on "frame complete" without any delay still
    // sees the frame finish: every register access takes bus time.
    const uint32_t base = kFpgaAbsEnc;
    fpga.abs_set_source(0, [] { return 42; });
    fpga.write16(base + 4, 50);
    fpga.write16(base + 6, 52);
    fpga.write16(base + 2, 1);
    int polls = 0;
    while (!(abs(0, 8) & 2) && polls < 100000) ++polls;
    EXPECT_GT(polls, 100);
    EXPECT_LT(polls, 100000);
    EXPECT_EQ(abs(0, 0), 42);
}

// Reads between two writes skip the catch-up of timers and frames while nothing can fall due;
// a write that starts a timer or a frame must end that, however many quiet reads came before.
TEST_F(FpgaFixture, WorkStartedAfterQuietReadsFallsDueOnTime) {
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<bool()> done;
        uint64_t due_us;
    };
    const uint32_t abs_base = kFpgaAbsEnc + 32 * 3;
    fpga.abs_set_source(3, [] { return 7; });
    fpga.write16(abs_base + 4, 50);      // 500 kHz
    fpga.write16(abs_base + 6, 2 * 26);  // 27 clocks: 54 µs
    const Case cases[] = {
        {"timer 1", [&] { fpga.write16(kFpgaTimer1 + 2, 100); },
         [&] { return (fpga.read16(kFpgaTimer1 + 6) & 1) != 0; }, 100},
        {"timer 2", [&] { fpga.write16(kFpgaTimer2 + 2, 30); },
         [&] { return (fpga.read16(kFpgaTimer2 + 6) & 1) != 0; }, 30},
        {"absolute frame", [&] { fpga.write16(abs_base + 2, 1); },
         [&] { return (abs(3, 8) & 2) != 0; }, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 50; ++i) fpga.read16(kFpgaIdent);  // nothing due
        now += 10 * kUs;
        c.start();
        for (int i = 0; i < 20; ++i) {
            now += c.due_us * kUs / 40;
            fpga.read16(kFpgaIdent);
        }
        EXPECT_FALSE(c.done()) << "half way";
        now += c.due_us * kUs;
        fpga.read16(kFpgaIdent);
        EXPECT_TRUE(c.done()) << "after the due time";
    }
}

TEST_F(FpgaFixture, PwmAndAnalogInputs) {
    fpga.write16(kFpgaPwm + 32 * 5, 2499);
    fpga.write16(kFpgaPwm + 32 * 5 + 2, 0x8000 | 300);
    EXPECT_EQ(fpga.pwm_period(5), 2499);
    EXPECT_EQ(fpga.pwm_duty(5), -300);

    EXPECT_EQ(fpga.read16(kFpgaAd7606 + 2), 4);
    fpga.adc_set(7, -32768);
    EXPECT_EQ(fpga.read16(kFpgaAd7606 + 0x10 + 14), 0x8000);
    fpga.write8(kFpgaAd7606 + 8, 0x03);
    EXPECT_EQ(fpga.read8(kFpgaAd7606 + 8), 3);
    fpga.write8(kFpgaAd7606 + 4, 1);
    EXPECT_EQ(fpga.read8(kFpgaAd7606 + 4) & 1, 1);
}

// --- serial I/O bus sequencer ---

namespace {

void put_desc(Fpga& f, int slot, std::initializer_list<uint16_t> words, int bus) {
    int i = 0;
    for (uint16_t w : words) {
        uint16_t v = static_cast<uint16_t>((w & 0x3FFF) | bus << 14);
        f.write16(kFpgaSdiDesc + 16 * slot + 2 * i, v);
        ++i;
    }
}
uint16_t with_cmd(uint16_t w, int c) {
    return static_cast<uint16_t>((w & 0xFF00) | c);
}

struct SdiFixture : FpgaFixture {
    void SetUp() override {
        FpgaFixture::SetUp();
        for (int bus = 1; bus <= 2; ++bus) {
            int s = 32 * (bus - 1);
            put_desc(fpga, s + 0, {with_cmd(0x481F, 0), 0x521F, 0x701F}, bus);  // read 16
            put_desc(fpga, s + 8, {with_cmd(0x481F, 8), 0x721F}, bus);          // read 8
            put_desc(fpga, s + 7, {with_cmd(0x481F, 7), 0x521F, 0x701F}, bus);
            put_desc(fpga, s + 17, {with_cmd(0x001F, 17), 0x0581, 0x2180}, bus);  // write 16
            put_desc(fpga, s + 20, {with_cmd(0x001F, 20), 0x0581, 0x2180}, bus);
            put_desc(fpga, s + 25, {with_cmd(0x001F, 25), 0x2180}, bus);  // write 8
            put_desc(fpga, s + 12, {0x400A, 0x4101, 0x4714, 0x4581, 0x4580, 0x6100}, bus);
            put_desc(fpga, s + 15, {0x400A, 0x4101, 0x4710, 0x4581, 0x4580, 0x4712, 0x4583, 0x4582},
                     bus);
            put_desc(fpga, s + 16, {0x4714, 0x4585, 0x4584, 0x4716, 0x4587, 0x4586, 0x6100}, bus);
        }
    }
    void start(int bus, int c, uint16_t data) {
        fpga.write16(kFpgaSdiRam + 2 * (c + 32 * bus), data);
    }
    uint16_t result(int bus, int c) { return fpga.read16(kFpgaSdiRam + 2 * (c + 64 * bus)); }
    uint16_t toggle(int bus, int c) {
        return fpga.read16(kFpgaSdiRam + 2 * (c + 32 + 64 * bus)) & 1;
    }
};

}  // namespace

TEST_F(SdiFixture, ReadCommandsDeliverResultsAndToggle) {
    fpga.io_module(1).pld_revision = 0x0305;
    fpga.io_module(1).alarms[1] = 0x1F3;
    uint16_t t0 = toggle(1, 0);
    start(1, 0, 0);
    EXPECT_EQ(toggle(1, 0), t0);  // still on the bus
    now += 5 * kUs;
    EXPECT_EQ(toggle(1, 0), t0 ^ 1);
    EXPECT_EQ(result(1, 0), 0x0305);
    start(1, 8, 0);
    now += 5 * kUs;
    EXPECT_EQ(result(1, 8), 0xF3);  // 8-bit read

    // A command whose slot has no valid descriptor never delivers.
    uint16_t t1 = toggle(0, 1);
    start(0, 1, 0);
    now += 50 * kUs;
    EXPECT_EQ(toggle(0, 1), t1);
}

// As WorkStartedAfterQuietReadsFallsDueOnTime, for a serial-bus command: started after reads
// that found nothing due, it ends on time.
TEST_F(SdiFixture, CommandStartedAfterQuietReadsEndsOnTime) {
    fpga.io_module(1).pld_revision = 0x0305;
    const uint16_t t0 = toggle(1, 0);
    for (int i = 0; i < 50; ++i) fpga.read16(kFpgaIdent);  // nothing due
    now += 10 * kUs;
    start(1, 0, 0);
    fpga.read16(kFpgaIdent);
    EXPECT_EQ(toggle(1, 0), t0) << "still on the bus";
    now += 5 * kUs;
    fpga.read16(kFpgaIdent);
    EXPECT_EQ(toggle(1, 0), t0 ^ 1) << "after its time";
    EXPECT_EQ(result(1, 0), 0x0305);
}

TEST_F(SdiFixture, WritesReachTheModule) {
    start(0, 17, 0xA5A5);
    start(1, 25, 0x1234);  // 8-bit write
    now += 10 * kUs;
    fpga.poll();
    EXPECT_EQ(fpga.io_module(0).outputs, 0xA5A5);
    EXPECT_EQ(fpga.io_module(1).fast_sync_cfg, 0x34);

    // Single D/A write to channel C of converter device 2, then all four of device 1.
    fpga.write16(kFpgaSdiDesc + 16 * (32 + 12) + 2, 0x8000 | 0x100 | 2);
    start(1, 12, 0x7FFF);
    for (int k = 0; k < 4; ++k)
        fpga.write16(kFpgaSdiRam + 2 * (256 + k), static_cast<uint16_t>(100 + k));
    start(0, 15, 100);
    now += 10 * kUs;
    fpga.poll();
    EXPECT_EQ(fpga.io_module(1).dac[1][2], 0x7FFF);
    EXPECT_EQ((fpga.io_module(0).dac[0]), (std::array<uint16_t, 4>{100, 101, 102, 103}));
}

TEST_F(SdiFixture, ModuleReportsAliveOnlyAfterConfiguration) {
    auto alarm0 = [&] {
        start(0, 7, 0);
        now += 5 * kUs;
        return result(0, 7);
    };
    EXPECT_EQ(alarm0() & 0x8000, 0);
    start(0, 20, 0x000C);  // transceiver configuration
    now += 5 * kUs;
    EXPECT_EQ(alarm0() & 0x8000, 0x8000);
    fpga.set_io_reset(true);
    fpga.set_io_reset(false);
    EXPECT_EQ(alarm0() & 0x8000, 0);  // a module reset is visible
    EXPECT_EQ(fpga.io_module(0).transceiver[0], 0);
}

TEST_F(SdiFixture, FifoFillsAndSequencerResetEmptiesIt) {
    EXPECT_EQ(fpga.read16(kFpgaSdi + 4) & 0x100, 0x100);
    for (int i = 0; i < 16; ++i) start(0, 17, static_cast<uint16_t>(i));
    EXPECT_EQ(fpga.read16(kFpgaSdi + 4) & 0x100, 0);
    fpga.write16(kFpgaSdi, 1);
    fpga.write16(kFpgaSdi, 0);
    EXPECT_EQ(fpga.read16(kFpgaSdi + 4) & 0x100, 0x100);
    now += 100 * kUs;
    fpga.poll();
    EXPECT_EQ(fpga.io_module(0).outputs, 0);  // the queued writes were dropped
}

TEST_F(FpgaFixture, StalledAbsoluteEncoderNeverCompletesAFrame) {
    const uint32_t base = kFpgaAbsEnc + 32 * 2;
    fpga.abs_set_source(2, [] { return 77; });
    fpga.write16(base + 4, 6);
    fpga.write16(base + 6, 2 * 26);
    fpga.abs_set_stalled(2, true);
    fpga.write16(base + 2, 1);
    now += 1000 * kUs;
    EXPECT_EQ(abs(2, 8) & 2, 0);
    // A channel that clocks on its own (never started) shows no frame either.
    fpga.abs_set_source(5, [] { return 5; });
    fpga.abs_set_stalled(5, true);
    EXPECT_EQ(abs(5, 8) & 2, 0);
    // The stall ends: the next frame started completes.
    fpga.abs_set_stalled(2, false);
    fpga.write16(base + 2, 1);
    now += 20 * kUs;
    EXPECT_EQ(abs(2, 8) & 2, 2);
    EXPECT_EQ(abs(2, 0), 77);
}

TEST_F(SdiFixture, StalledModuleAnswersNoCommand) {
    fpga.io_module(0).stalled = true;
    const uint16_t t0 = toggle(0, 0);
    start(0, 0, 0);
    start(0, 17, 0x5A5A);
    now += 50 * kUs;
    EXPECT_EQ(toggle(0, 0), t0);
    EXPECT_EQ(fpga.io_module(0).outputs, 0);
    fpga.io_module(0).stalled = false;
    start(0, 0, 0);
    now += 10 * kUs;
    EXPECT_EQ(toggle(0, 0), t0 ^ 1);
}

TEST_F(SdiFixture, AllChannelValuesAreTakenWhenTheCommandIsGiven) {
    // Both buses' all-D/A commands back to back through the one value window: each module gets
    // the values that stood in words 256-259 when its command was written.
    for (int k = 0; k < 4; ++k)
        fpga.write16(kFpgaSdiRam + 2 * (256 + k), static_cast<uint16_t>(10 + k));
    start(0, 15, 10);
    for (int k = 0; k < 4; ++k)
        fpga.write16(kFpgaSdiRam + 2 * (256 + k), static_cast<uint16_t>(20 + k));
    start(1, 15, 20);
    now += 20 * kUs;
    fpga.poll();
    EXPECT_EQ((fpga.io_module(0).dac[0]), (std::array<uint16_t, 4>{10, 11, 12, 13}));
    EXPECT_EQ((fpga.io_module(1).dac[0]), (std::array<uint16_t, 4>{20, 21, 22, 23}));
    EXPECT_EQ(fpga.io_module(0).dac_all_writes[0], 1u);
    EXPECT_EQ(fpga.io_module(1).dac_all_writes[0], 1u);
}
