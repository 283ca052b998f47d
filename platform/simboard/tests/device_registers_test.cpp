// The register maps of the simulated FPGA and CPLD as a program sees them: what each register
// reads after the writes of a row, which offsets read 0 whatever was written, and the times at
// which the timers, serial-bus commands, absolute-encoder frames and watchdogs fall due.
#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "zmu/simboard/bitstream.h"
#include "zmu/simboard/busclock.h"
#include "zmu/simboard/cpld.h"
#include "zmu/simboard/fpga.h"
#include "zmu/simboard/plant.h"

namespace {

using namespace zmu::simboard;

constexpr uint64_t kUs = 1000;
constexpr uint32_t kNoWrite = 0xFFFFFFFF;

// Every access charges the bus 100 ns, which moves board time on (as in simulated time).
struct Board {
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    std::vector<std::pair<int, uint64_t>> irqs;  // line, board time
    Fpga fpga{clock, [this](int line) { irqs.emplace_back(line, now); }};
    Cpld cpld{clock, fpga};

    void configure() {
        fpga.set_nconfig(false);
        fpga.set_nconfig(true);
        now += 2000 * kUs;
        for (uint8_t b : make_bitstream(1, 2, 64))
            for (int k = 0; k < 8; ++k) fpga.clock_bit((b >> k) & 1);
    }
};

// The FPGA registers a program can read back (offsets from the FPGA base); every other offset
// reads 0 whatever was written there.
std::set<uint32_t> ReadableFpgaRegisters() {
    std::set<uint32_t> r = {0x02,
                            0x04,
                            kFpgaSdi,
                            kFpgaSdi + 4,
                            kFpgaAd7606 + 2,
                            kFpgaAd7606 + 4,
                            kFpgaAd7606 + 8,
                            kFpgaIdent,
                            kFpgaIdent + 2};
    for (uint32_t timer : {kFpgaTimer0, kFpgaTimer1, kFpgaTimer2}) r.insert({timer + 2, timer + 6});
    for (uint32_t k = 0; k < 8; ++k) r.insert(kFpgaAd7606 + 0x10 + 2 * k);
    for (uint32_t ch = 0; ch < kFpgaChannels; ++ch) {
        const uint32_t s = kFpgaChannelStride * ch;
        for (uint32_t o : {0u, 2u, 4u, 6u}) r.insert(kFpgaIncEnc + s + o);
        for (uint32_t o : {0u, 2u, 6u}) r.insert(kFpgaStepper + s + o);
        for (uint32_t o : {0u, 2u, 8u, 0xAu, 0xCu}) r.insert(kFpgaAbsEnc + s + o);
        for (uint32_t o : {0u, 2u}) r.insert(kFpgaPwm + s + o);
    }
    for (uint32_t off = kFpgaSdiDesc; off < kFpgaSize; off += 2) r.insert(off);
    return r;
}

TEST(FpgaRegisters, OffsetsOutsideTheMapReadZeroWhateverWasWritten) {
    Board b;
    b.configure();
    for (int ch = 0; ch < kFpgaChannels; ++ch) b.fpga.enc_set_position(ch, 1000 + ch);
    for (uint32_t off = 0; off < kFpgaSize; off += 2) b.fpga.write16(off, 0xFFFF);
    const std::set<uint32_t> readable = ReadableFpgaRegisters();
    for (uint32_t off = 0; off < kFpgaSize + 0x40; off += 2) {
        const uint16_t v = b.fpga.read16(off);
        if (readable.count(off) == 0) {
            EXPECT_EQ(v, 0) << "offset 0x" << std::hex << off;
        }
        // The sweep reached the map's registers too: the descriptor table reads back.
        if (off >= kFpgaSdiDesc && off < kFpgaSdiRam) {
            EXPECT_EQ(v, 0xFFFF) << "offset 0x" << std::hex << off;
        }
    }
    EXPECT_EQ(b.fpga.read16(kFpgaPwm + 2), 0xFFFF);
    EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 7 * kFpgaChannelStride + 2), 1007);
}

TEST(FpgaRegisters, EachRegisterReadsWhatItsWritesLeft) {
    struct Row {
        const char* what;
        uint32_t write_off;  // kNoWrite: none
        uint16_t value;
        uint32_t read_off;
        uint16_t expect;
    };
    const uint32_t enc3 = kFpgaIncEnc + 3 * kFpgaChannelStride;
    const uint32_t stp2 = kFpgaStepper + 2 * kFpgaChannelStride;
    const uint32_t abs5 = kFpgaAbsEnc + 5 * kFpgaChannelStride;
    const uint32_t pwm6 = kFpgaPwm + 6 * kFpgaChannelStride;
    const Row rows[] = {
        {"fast-sync outputs", 0x02, 0xA55A, 0x02, 0xA55A},
        {"initialised byte", 0x04, 0x1234, 0x04, 0x34},
        {"word +6 of the basic block", 0x06, 0x1234, 0x06, 0},
        {"sequencer accepts commands", kNoWrite, 0, kFpgaSdi + 4, 0x100},
        {"sequencer running", kNoWrite, 0, kFpgaSdi, 0},
        {"sequencer held", kFpgaSdi, 1, kFpgaSdi, 1},
        {"held sequencer accepts none", kNoWrite, 0, kFpgaSdi + 4, 0},
        {"sequencer released", kFpgaSdi, 0, kFpgaSdi, 0},
        {"serial port", kFpgaUart, 0x55, kFpgaUart, 0},
        {"timer 1 counts down in us", kFpgaTimer1 + 2, 50, kFpgaTimer1 + 2, 50},
        {"timer 1 not yet pending", kNoWrite, 0, kFpgaTimer1 + 6, 0},
        {"timer word +4", kFpgaTimer1 + 4, 7, kFpgaTimer1 + 4, 0},
        {"timer 2 counts on its own", kFpgaTimer2 + 2, 300, kFpgaTimer2 + 2, 300},
        {"timer 1 still counts", kNoWrite, 0, kFpgaTimer1 + 2, 50},
        {"timer 2 stopped", kFpgaTimer2 + 2, 0, kFpgaTimer2 + 2, 0},
        {"timer 1 left running (a us of accesses later)", kNoWrite, 0, kFpgaTimer1 + 2, 49},
        {"converter interface version", kNoWrite, 0, kFpgaAd7606 + 2, 4},
        {"converter control byte", kFpgaAd7606 + 4, 0x0101, kFpgaAd7606 + 4, 0x01},
        {"converter mode byte", kFpgaAd7606 + 8, 0x0203, kFpgaAd7606 + 8, 0x03},
        {"converter word +6", kFpgaAd7606 + 6, 0x0203, kFpgaAd7606 + 6, 0},
        {"converter result 5", kNoWrite, 0, kFpgaAd7606 + 0x10 + 10, static_cast<uint16_t>(-321)},
        {"identification minor", kNoWrite, 0, kFpgaIdent, 2},
        {"identification major", kNoWrite, 0, kFpgaIdent + 2, 1},
        {"encoder counter", kNoWrite, 0, enc3 + 2, 1234},
        {"encoder control is not read back", enc3 + 2, 3, enc3 + 2, 1234},
        {"encoder status with error line", kNoWrite, 0, enc3, 0x10},
        {"encoder word +8", enc3 + 8, 9, enc3 + 8, 0},
        {"stepper period high part", stp2 + 2, 0, stp2 + 2, 0},
        {"stepper running period", stp2 + 6, 0x8000 | 1000, stp2 + 2, 1000},
        {"stepper word +4", kNoWrite, 0, stp2 + 4, 0},
        {"absolute encoder Gray bit", abs5 + 8, 1, abs5 + 8, 3},
        {"absolute encoder divider is not read back", abs5 + 4, 12, abs5 + 4, 0},
        {"absolute encoder frame length", abs5 + 6, 0x8034, abs5 + 6, 0},
        {"PWM period", pwm6, 0x0FFF, pwm6, 0x0FFF},
        {"PWM duty", pwm6 + 2, 0x8123, pwm6 + 2, 0x8123},
        {"PWM word +4", pwm6 + 4, 0x8123, pwm6 + 4, 0},
        {"sequencer descriptor word", kFpgaSdiDesc + 2 * (8 * 40 + 3), 0x4714,
         kFpgaSdiDesc + 2 * (8 * 40 + 3), 0x4714},
        {"D/A value goes to the input side", kFpgaSdiRam + 2 * 257, 0x7777, kFpgaSdiRam + 2 * 257,
         0},
        {"result side of a command word", kFpgaSdiRam + 2 * 300, 0x7777, kFpgaSdiRam + 2 * 300, 0},
        {"beyond the block", kFpgaSize, 0x7777, kFpgaSize, 0},
    };
    Board b;
    b.configure();
    b.fpga.enc_set_position(3, 1234);
    b.fpga.enc_set_error(3, true);
    b.fpga.adc_set(5, -321);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.write_off != kNoWrite) b.fpga.write16(r.write_off, r.value);
        EXPECT_EQ(b.fpga.read16(r.read_off), r.expect);
    }
    // Byte and 32-bit reads are made of the 16-bit registers, low byte first.
    EXPECT_EQ(b.fpga.read8(0x02), 0x5A);
    EXPECT_EQ(b.fpga.read8(0x03), 0xA5);
    EXPECT_EQ(b.fpga.read32(pwm6), 0x81230FFFu);
    EXPECT_EQ(b.fpga.last_written(abs5 + 6), 0x8034);
    EXPECT_EQ(b.fpga.abs_frame_setting(5), 0x34);
    // The plant's side of the same channels.
    EXPECT_EQ(b.fpga.enc_control(3), 3);
    EXPECT_EQ(b.fpga.pwm_period(6), 0x0FFF);
    EXPECT_EQ(b.fpga.pwm_duty(6), -0x123);
    EXPECT_EQ(b.fpga.abs_divider(5), 12);
    EXPECT_TRUE(b.fpga.abs_gray(5));
    EXPECT_EQ(b.fpga.timer_count_written(1), 50);
    EXPECT_EQ(b.fpga.timer_count_written(2), 0);
}

TEST(FpgaRegisters, WorkFallsDueAtItsTime) {
    Board b;
    b.configure();
    // A timer of n us started by the write at time t falls due at t + n us.
    b.fpga.write16(kFpgaTimer0 + 2, 40);
    const uint64_t timer_due = b.now + 40 * kUs;
    EXPECT_EQ(b.fpga.next_timer_event_ns(), std::optional<uint64_t>(timer_due));
    // A serial-bus command takes 2 us after the one before it.
    b.fpga.write16(kFpgaSdiRam + 2 * 3, 1);
    const uint64_t first_cmd = b.now + 2 * kUs;
    b.fpga.write16(kFpgaSdiRam + 2 * 4, 1);
    EXPECT_EQ(b.fpga.next_event_ns(), std::optional<uint64_t>(first_cmd));
    // A frame of (setting / 2 + 1) bits at divider d takes that many times d periods of half the
    // system clock.
    const uint32_t abs1 = kFpgaAbsEnc + kFpgaChannelStride;
    b.fpga.write16(abs1 + 4, 25);
    b.fpga.write16(abs1 + 6, 52);
    b.fpga.write16(abs1 + 2, 1);
    const uint64_t frame_due = b.now + 27 * 25 * 40;
    EXPECT_EQ(b.fpga.read16(abs1 + 8) & 2, 0);
    b.now = frame_due - 101;  // the read's own access takes it to 1 ns short
    EXPECT_EQ(b.fpga.read16(abs1 + 8) & 2, 0);
    b.now = frame_due - 100;
    EXPECT_EQ(b.fpga.read16(abs1 + 8) & 2, 2);
    EXPECT_TRUE(b.irqs.empty());
    b.now = timer_due - 101;
    EXPECT_EQ(b.fpga.read16(kFpgaTimer0 + 6), 0);
    EXPECT_TRUE(b.irqs.empty());
    b.now = timer_due - 100;
    EXPECT_EQ(b.fpga.read16(kFpgaTimer0 + 6), 1);
    EXPECT_EQ(b.irqs, (std::vector<std::pair<int, uint64_t>>{{kWatchdogIrqLine, timer_due}}));
    EXPECT_EQ(b.fpga.next_timer_event_ns(), std::nullopt);
}

// A serial-bus command does what its slot's descriptor says when it runs: a descriptor rewritten
// between two commands of the slot changes what the next one does, also where the descriptor
// reads on into the next slot's words (the all-channel D/A command of slot 15).
TEST(FpgaRegisters, EachSerialBusCommandFollowsTheDescriptorAsItIsThen) {
    Board b;
    b.configure();
    const int bus = 1;  // bus 2: descriptor words carry bits 15-14 = 2
    auto desc = [&](int slot, int word, uint16_t v) {
        b.fpga.write16(kFpgaSdiDesc + 2 * (8 * (slot + 32 * bus) + word),
                       static_cast<uint16_t>(0x8000 | v));
    };
    auto run = [&](int command, uint16_t data) {
        b.fpga.write16(kFpgaSdiRam + 2 * (command + 32 * bus), data);
        b.now += 10 * kUs;
        b.fpga.poll();  // the command ends
    };
    auto result = [&](int command) {
        return b.fpga.read16(kFpgaSdiRam + 2 * (command + 64 * bus));
    };
    auto toggle = [&](int command) {
        return b.fpga.read16(kFpgaSdiRam + 2 * (command + 32 + 64 * bus)) & 1;
    };
    IoModule& module = b.fpga.io_module(bus);
    module.pld_revision = 0x1234;

    desc(0, 0, 0x0800);  // read command 0, 16 bits
    desc(0, 1, 0x121F);
    desc(0, 2, 0x301F);
    run(0, 0);
    EXPECT_EQ(result(0), 0x1234);
    EXPECT_EQ(toggle(0), 1);
    desc(0, 1, 0x321F);  // now 8 bits
    run(0, 0);
    EXPECT_EQ(result(0), 0x34);
    EXPECT_EQ(toggle(0), 0);
    desc(0, 0, 0x0801);  // names another command: no result
    run(0, 0);
    EXPECT_EQ(toggle(0), 0);

    desc(17, 0, 0x0011);  // write command 17, 8 bits, then 16 bits
    desc(17, 1, 0x2180);
    run(17, 0xABCD);
    EXPECT_EQ(module.outputs, 0xCD);
    desc(17, 1, 0x0581);
    desc(17, 2, 0x2180);
    run(17, 0xABCD);
    EXPECT_EQ(module.outputs, 0xABCD);

    b.fpga.write16(kFpgaSdiRam + 2 * 256, 11);  // D/A values of the next command
    b.fpga.write16(kFpgaSdiRam + 2 * 257, 22);
    desc(15, 0, 0x000A);  // converter 2; one value (channel B) unless slot 16's word 6 ends it all
    desc(15, 1, 0x0102);
    desc(15, 2, 0x0712);
    desc(15, 5, 0x2100);
    run(15, 77);
    EXPECT_EQ(module.dac[1], (std::array<uint16_t, 4>{0, 77, 0, 0}));
    desc(16, 6, 0x2100);
    run(15, 88);
    EXPECT_EQ(module.dac[1], (std::array<uint16_t, 4>{11, 22, 0, 0}));
    EXPECT_EQ(module.dac_all_writes[1], 1u);
    desc(16, 6, 0x0000);
    run(15, 99);
    EXPECT_EQ(module.dac[1], (std::array<uint16_t, 4>{11, 99, 0, 0}));
    // A new configuration forgets every descriptor.
    b.configure();
    run(15, 55);
    EXPECT_EQ(b.fpga.io_module(bus).dac[1], (std::array<uint16_t, 4>{11, 99, 0, 0}));
}

// What the plant puts on the FPGA's wires for a position: the encoder counter holds the whole
// counts below it (towards minus infinity), the axis's converter channel one code per
// `counts_per_code` counts, rounded down the same way and held to 16 bits.
TEST(PlantOutputs, CountersAndCodesAreTheWholeNumbersBelowThePosition) {
    struct Row {
        double position;
        uint16_t counter;
        int16_t code;  // 4 counts a code
    };
    const Row rows[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {0.999, 0, 0},
        {1.0, 1, 0},
        {3.7, 3, 0},
        {4.0, 4, 1},
        {-0.25, 0xFFFF, -1},
        {-1.0, 0xFFFF, -1},
        {-4.0, 0xFFFC, -1},
        {-4.5, 0xFFFB, -2},
        {65537.5, 1, 16384},
        {-131073.0, 0xFFFF, -32768},
        {200000.25, 0x0D40, 32767},
        {1e15 + 0.5, static_cast<uint16_t>(1000000000000000ull), 32767},
    };
    Board b;
    b.configure();
    Plant plant(b.fpga);
    Plant::Axis a;
    a.channel = 2;
    a.adc_channel = 5;
    a.counts_per_code = 4.0;
    a.counts_per_rev = 0;  // no index pulses on these jumps
    const int i = plant.add_axis(a);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.position);
        plant.axis(i).position = r.position;  // the drive stands still: no command, no velocity
        plant.advance(b.now += 20 * kUs);
        EXPECT_EQ(b.fpga.read16(kFpgaIncEnc + 2 * kFpgaChannelStride + 2), r.counter);
        EXPECT_EQ(static_cast<int16_t>(b.fpga.read16(kFpgaAd7606 + 0x10 + 2 * 5)), r.code);
    }
}

// Axes with different time constants each follow their own lag, in one step as in many.
TEST(PlantOutputs, EachAxisFollowsItsOwnTimeConstant) {
    Board b;
    b.configure();
    Plant plant(b.fpga);
    const double taus[] = {0.01, 0.01, 0.05, 0.01};
    for (int ch = 0; ch < 4; ++ch) {
        Plant::Axis a;
        a.channel = ch;
        a.tau = taus[ch];
        plant.add_axis(a);
    }
    for (int ch = 0; ch < 3; ++ch) b.fpga.io_module(0).dac[0][ch] = 16384;  // 5 V
    b.fpga.io_module(1).dac[0][0] = 16384;                                  // channel 3
    const uint64_t t0 = b.now;
    plant.advance(t0);
    plant.advance(t0 + 30000 * kUs);
    const double h = static_cast<double>(30000 * kUs) * 1e-9, vc = 50000.0;  // as the plant steps
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        const double e = std::exp(-h / taus[ch]);
        EXPECT_EQ(plant.axis(ch).velocity, vc + (0.0 - vc) * e);
        EXPECT_EQ(plant.axis(ch).position, 0.0 + (vc * h + (0.0 - vc) * taus[ch] * (1.0 - e)));
    }
}

// A step of the drive, bit for bit as the lag formulas give it, for axes standing still (signed
// zeros, a time constant of 0 or +inf) beside a moving axis of the same time constant.
TEST(PlantOutputs, AStepGivesTheLagFormulasBitForBit) {
    struct Row {
        double position, velocity, tau;
        uint16_t dac;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {0.0, 0.0, 0.01, 0},   {-0.0, 0.0, 0.01, 0},    {12.5, -0.0, 0.01, 0},
        {-3.25, 0.0, 0.01, 0}, {7.0, 0.0, 0.0, 0},      {-0.0, 0.0, 0.0, 0},
        {7.0, 0.0, inf, 0},    {2.0, 0.0, 0.01, 16384}, {2.0, 150.0, 0.01, 0},
        {-0.0, 0.0, 0.05, 0},  {1.5, 0.0, 0.05, 16384},
    };
    Board b;
    b.configure();
    Plant plant(b.fpga);
    for (int ch = 0; ch < 8; ++ch) {
        Plant::Axis a;
        a.channel = ch;
        a.counts_per_rev = 0;
        plant.add_axis(a);
    }
    const uint64_t t0 = b.now;
    plant.advance(t0);
    const double h = static_cast<double>(700 * kUs) * 1e-9;
    auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    for (std::size_t first = 0; first < std::size(rows); first += 8) {
        const std::size_t n = std::min<std::size_t>(8, std::size(rows) - first);
        for (std::size_t k = 0; k < 8; ++k) {
            const Row r = k < n ? rows[first + k] : Row{0.0, 0.0, 0.01, 0};
            Plant::Axis& a = plant.axis(static_cast<int>(k));
            a.position = r.position;
            a.velocity = r.velocity;
            a.tau = r.tau;
            uint16_t& dac = k < 3   ? b.fpga.io_module(0).dac[0][k]
                            : k < 7 ? b.fpga.io_module(1).dac[0][k - 3]
                                    : b.fpga.io_module(1).dac[1][0];
            dac = r.dac;
        }
        plant.advance(t0 + (first / 8 + 1) * 700 * kUs);
        for (std::size_t k = 0; k < n; ++k) {
            const Row& r = rows[first + k];
            SCOPED_TRACE(first + k);
            const double vc = plant.axis(0).gain * (10.0 * static_cast<int16_t>(r.dac) / 32768.0);
            double x = r.position, v = vc;
            if (r.tau <= 0.0) {
                x += vc * h;
            } else {
                const double e = std::exp(-h / r.tau);
                x += vc * h + (r.velocity - vc) * r.tau * (1.0 - e);
                v = vc + (r.velocity - vc) * e;
            }
            // (0 x inf gives a NaN, whose sign bit the compiler and the processor may set apart.)
            if (std::isnan(x))
                EXPECT_TRUE(std::isnan(plant.axis(static_cast<int>(k)).position));
            else
                EXPECT_EQ(bits(plant.axis(static_cast<int>(k)).position), bits(x));
            EXPECT_EQ(bits(plant.axis(static_cast<int>(k)).velocity), bits(v));
        }
    }
}

// The board program asks due() at every FPGA access and calls advance() only then: due() is true
// exactly when advance() would move the machine.
TEST(PlantOutputs, DueExactlyWhenAdvanceMovesTheMachine) {
    Board b;
    b.configure();
    b.fpga.io_module(0).dac[0][0] = 16384;  // 5 V: the axis always moves
    for (uint64_t min_step : {uint64_t{0}, uint64_t{10000}}) {
        SCOPED_TRACE(min_step);
        Plant plant(b.fpga);
        Plant::Axis a;
        a.tau = 0.0;
        plant.add_axis(a);
        plant.set_min_step_ns(min_step);
        const uint64_t t0 = 1000000;
        EXPECT_TRUE(plant.due(0)) << "before the first step";
        plant.advance(t0);
        for (uint64_t t :
             {t0 - 1, t0, t0 + 1, t0 + min_step - 1, t0 + min_step, t0 + min_step + 1}) {
            Plant probe(plant);
            const double before = probe.axis(0).position;
            probe.advance(t);
            EXPECT_EQ(plant.due(t), probe.axis(0).position != before)
                << "at t0 + " << int64_t(t - t0);
        }
    }
}

TEST(CpldRegisters, EachRegisterReadsWhatItsWritesLeft) {
    struct Row {
        const char* what;
        uint32_t write_off;
        uint8_t value;
        uint32_t read_off;
        uint8_t expect;
    };
    const Row rows[] = {
        {"board type", kNoWrite, 0, 0, 0x03},
        {"board type is read only", 0, 0x55, 0, 0x03},
        {"LEDs", kCpldLedPort, 0xF5, kCpldLedPort, 0x05},
        {"variant", kCpldVariant, 0xFF, kCpldVariant, 0},
        {"configuration port", kCpldConfigPort, 0xFF, kCpldConfigPort, 0x87},
        {"configuration port high byte", kNoWrite, 0, kCpldConfigPort + 1, 0},
        {"I/O bus reset and MIC706 input", kCpldReset, 0xFF, kCpldReset, 0x06},
        {"watchdog enabled", kCpldWdogCtrl, 0xFF, kCpldWdogCtrl, 0x01},
        {"watchdog kick reads 0", kCpldWdogKick, 0x01, kCpldWdogKick, 0},
        {"device parameter", kCpldDevParam, 0xA7, kCpldDevParam, 0xA7},
        {"PLD version low", kNoWrite, 0, kCpldPldVersion, 0x03},
        {"PLD version high", kNoWrite, 0, kCpldPldVersion + 1, 0x02},
        {"unmapped", 0x7000, 0x12, 0x7000, 0},
    };
    Board b;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.write_off != kNoWrite) b.cpld.write8(r.write_off, r.value);
        EXPECT_EQ(b.cpld.read8(r.read_off), r.expect);
    }
    EXPECT_TRUE(b.cpld.io_reset_held());
}

// The two watchdogs expire at the first access at or after their deadlines, in the order of the
// deadlines, each once; the next event is the earlier deadline.
TEST(CpldRegisters, WatchdogsExpireAtTheirDeadlines) {
    Board b;
    std::vector<std::pair<Cpld::Watchdog, uint64_t>> bites;
    b.cpld.on_watchdog = [&](Cpld::Watchdog w) { bites.emplace_back(w, b.now); };
    b.cpld.write8(kCpldWdogCtrl, 1);
    const uint64_t cpld_due = b.now + 1000000 * kUs;
    b.now += 500000 * kUs;
    b.cpld.write8(kCpldReset, 0x04);  // the MIC706 starts at the first change of its input
    const uint64_t mic_due = b.now + 1600000 * kUs;
    EXPECT_EQ(b.cpld.next_event_ns(), std::optional<uint64_t>(cpld_due));
    b.now = cpld_due - 101;
    EXPECT_EQ(b.cpld.read8(kCpldStatusB) & 1, 0);
    b.now = cpld_due - 100;
    EXPECT_EQ(b.cpld.read8(kCpldStatusB) & 1, 1);
    EXPECT_EQ(b.cpld.read8(kCpldWdogCtrl), 0x03);
    EXPECT_EQ(b.cpld.next_event_ns(), std::optional<uint64_t>(mic_due));
    b.now = mic_due + 5000;
    b.cpld.poll();
    EXPECT_EQ(b.cpld.read8(kCpldStatusA) & 1, 1);
    EXPECT_EQ(b.cpld.next_event_ns(), std::nullopt);
    const std::vector<std::pair<Cpld::Watchdog, uint64_t>> want = {
        {Cpld::Watchdog::Cpld, cpld_due}, {Cpld::Watchdog::Mic706, mic_due + 5000}};
    EXPECT_EQ(bites, want);
    // A kick after the trip does not re-arm it; writing the enable 0 then 1 does.
    b.cpld.write8(kCpldWdogKick, 1);
    EXPECT_EQ(b.cpld.next_event_ns(), std::nullopt);
    b.cpld.write8(kCpldWdogCtrl, 0);
    b.cpld.write8(kCpldWdogCtrl, 1);
    EXPECT_EQ(b.cpld.next_event_ns(), std::optional<uint64_t>(b.now + 1000000 * kUs));
}

// A board whose bus clock has no charge callback, as on the card: device time is the later of
// board time and the last access plus its cost. `pinned` accesses run as the card makes them,
// with board time read once and pinned on the clock for the devices; the others let the devices
// ask the clock. Short watchdog periods, so that a run of accesses sees them expire.
struct PlainBoard {
    explicit PlainBoard(bool pinned) : pinned(pinned) {}
    bool pinned;
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100};
    std::vector<std::pair<int, uint64_t>> irqs;  // line, board time
    std::vector<std::pair<Cpld::Watchdog, uint64_t>> bites;
    Fpga fpga{clock, [this](int line) { irqs.emplace_back(line, now); }};
    Cpld cpld{clock, fpga, Cpld::Config{0, 0x0203, 300 * kUs, 700 * kUs}};

    template <class F>
    auto access(F f) {
        if (pinned) clock.pin(now);
        auto r = f();
        clock.unpin();
        return r;
    }
};

// One access of a mixed run: a 16-bit FPGA or byte CPLD read or write, after board time moved on.
struct Step {
    enum Kind { FpgaRead, FpgaWrite, FpgaWrite8, CpldRead, CpldWrite } kind;
    uint32_t off;
    uint16_t value;
    uint64_t wait_ns;
};

std::vector<Step> MixedRun(int n) {
    std::mt19937 rng(20261215);
    auto pick = [&](uint32_t k) { return static_cast<uint32_t>(rng() % k); };
    const std::vector<uint32_t> readable = [] {
        const std::set<uint32_t> r = ReadableFpgaRegisters();
        return std::vector<uint32_t>(r.begin(), r.end());
    }();
    const uint32_t timers[] = {kFpgaTimer0, kFpgaTimer1, kFpgaTimer2};
    const uint32_t cpld[] = {0,
                             kCpldLedPort,
                             kCpldVariant,
                             kCpldConfigPort,
                             kCpldReset,
                             kCpldWdogCtrl,
                             kCpldWdogKick,
                             kCpldStatusA,
                             kCpldStatusB,
                             kCpldDevParam,
                             kCpldStatusC};
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        Step s{Step::FpgaRead, 0, static_cast<uint16_t>(rng()),
               pick(4) == 0 ? pick(40) * kUs : pick(3) * 100};
        switch (pick(10)) {
            case 0:
                s = {Step::FpgaWrite, timers[pick(3)] + 2, static_cast<uint16_t>(pick(60)),
                     s.wait_ns};
                break;
            case 1:
                s = {Step::FpgaWrite, timers[pick(3)] + 6, static_cast<uint16_t>(pick(2)),
                     s.wait_ns};
                break;
            case 2:
                s = {Step::FpgaWrite, kFpgaSdiRam + 2 * (pick(2) ? pick(64) : 17 + 32 * pick(2)),
                     s.value, s.wait_ns};
                break;
            case 3:
                s = {Step::FpgaWrite,
                     pick(20) ? kFpgaSdiRam + 2 * (256 + pick(4)) : kFpgaSdiDesc + 2 * pick(512),
                     s.value, s.wait_ns};
                break;
            case 4:
                s = pick(2)
                        ? Step{Step::FpgaWrite, 2 * pick(kFpgaSize / 2 + 16), s.value, s.wait_ns}
                        : Step{Step::FpgaWrite8, pick(kFpgaSize + 32), s.value, s.wait_ns};
                break;
            case 5:
                s = {pick(2) ? Step::CpldRead : Step::CpldWrite, cpld[pick(11)], s.value,
                     s.wait_ns};
                break;
            case 6:
                s = {Step::CpldWrite, kCpldWdogKick, 1, s.wait_ns};
                break;
            default:
                s = {Step::FpgaRead, readable[pick(static_cast<uint32_t>(readable.size()))], 0,
                     s.wait_ns};
        }
        // The configuration port stays as it is: a write there would drop the FPGA's design. The
        // I/O bus reset is held only now and then.
        if (s.kind == Step::CpldWrite && s.off == kCpldConfigPort) s.kind = Step::CpldRead;
        if (s.kind == Step::CpldWrite && s.off == kCpldReset && pick(4) != 0) s.value &= ~0x02u;
        steps.push_back(s);
    }
    return steps;
}

// The devices do the same whether the card pins board time for an access (the devices then take
// their quick way when nothing falls due) or not: every read, interrupt, watchdog expiry, LED
// write and next event of a long mixed run of accesses agrees.
TEST(DeviceAccess, PinnedBoardTimeGivesWhatTheClockGives) {
    PlainBoard boards[2] = {PlainBoard(false), PlainBoard(true)};
    for (PlainBoard& b : boards) {
        b.cpld.on_watchdog = [&b](Cpld::Watchdog w) { b.bites.emplace_back(w, b.now); };
        b.fpga.set_nconfig(false);
        b.fpga.set_nconfig(true);
        b.now += 2000 * kUs;
        for (uint8_t byte : make_bitstream(1, 2, 64))
            for (int k = 0; k < 8; ++k) b.fpga.clock_bit((byte >> k) & 1);
        ASSERT_TRUE(b.fpga.configured());
        b.cpld.write8(kCpldWdogCtrl, 1);
        // Commands 0-7 of both buses read 16 bits, command 17 writes 16 bits (the mixed run
        // rewrites a descriptor word now and then).
        for (uint16_t bus = 0; bus < 2; ++bus) {
            const uint16_t bits = static_cast<uint16_t>((bus + 1) << 14);
            auto desc = [&](int slot, int word, uint16_t v) {
                b.fpga.write16(kFpgaSdiDesc + 2 * (8 * (slot + 32 * bus) + word),
                               static_cast<uint16_t>(bits | v));
            };
            for (uint16_t c = 0; c < 8; ++c) {
                desc(c, 0, static_cast<uint16_t>(0x0800 | c));
                desc(c, 1, 0x121F);
                desc(c, 2, 0x301F);
            }
            desc(17, 0, 0x0011);
            desc(17, 1, 0x0581);
            desc(17, 2, 0x2180);
        }
        b.fpga.io_module(1).pld_revision = 0x4321;
        b.fpga.io_module(0).inputs = {0x1111, 0x2222};
    }
    const std::vector<Step> steps = MixedRun(40000);
    int n = 0, results = 0;  // results: serial-bus results and toggle bits read non-zero
    for (const Step& s : steps) {
        uint16_t got[2] = {};
        for (int k = 0; k < 2; ++k) {
            PlainBoard& b = boards[k];
            b.now += s.wait_ns;
            got[k] = b.access([&]() -> uint16_t {
                switch (s.kind) {
                    case Step::FpgaRead:
                        return b.fpga.read16(s.off);
                    case Step::FpgaWrite:
                        return b.fpga.write16(s.off, s.value), 0;
                    case Step::FpgaWrite8:
                        return b.fpga.write8(s.off, static_cast<uint8_t>(s.value)), 0;
                    case Step::CpldRead:
                        return b.cpld.read8(s.off);
                    case Step::CpldWrite:
                        return b.cpld.write8(s.off, static_cast<uint8_t>(s.value)), 0;
                }
                return 0;
            });
        }
        ASSERT_EQ(got[0], got[1]) << "step " << n << " offset 0x" << std::hex << s.off;
        if (s.kind == Step::FpgaRead && s.off >= kFpgaSdiRam && got[1] != 0) ++results;
        ASSERT_EQ(boards[0].fpga.next_event_ns(), boards[1].fpga.next_event_ns()) << "step " << n;
        ++n;
    }
    EXPECT_EQ(boards[0].irqs, boards[1].irqs);
    EXPECT_EQ(boards[0].bites, boards[1].bites);
    EXPECT_EQ(boards[0].cpld.led_trace(), boards[1].cpld.led_trace());
    EXPECT_EQ(boards[0].cpld.next_event_ns(), boards[1].cpld.next_event_ns());
    EXPECT_EQ(boards[0].clock.last(), boards[1].clock.last());
    for (uint32_t off = 0; off < kFpgaSize; off += 2)
        ASSERT_EQ(boards[0].fpga.last_written(off), boards[1].fpga.last_written(off))
            << "offset 0x" << std::hex << off;
    // The run reached what it is about: timers that expired, watchdogs that bit, commands that ran.
    EXPECT_GT(boards[1].irqs.size(), 10u);
    EXPECT_FALSE(boards[1].bites.empty());
    EXPECT_GT(results, 10);
}

}  // namespace
