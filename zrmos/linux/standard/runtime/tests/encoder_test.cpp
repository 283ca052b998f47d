// The position sources on the simulated FPGA: the incremental encoder (counter fold, inversion,
// set position, frozen rp, modulo offset, rp and auxiliary paths, latches), SSI and BiSS-C frames
// (binary and Gray decoding, error bits, CRC, turn extension, key limits, a stalled frame), the
// stepper position, and the analog, CI and CD sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/encoder.h"
#include "drivers_fixture.h"
#include "board/flexboot.h"
#include "cycle/ndxr.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

constexpr std::uint32_t kDigiError = 1u << 17;
constexpr std::uint32_t kDigiIndex = 1u << 18;
constexpr std::uint32_t kDigiInput = 1u << 19;
constexpr std::uint32_t kDigiAbsolute = (1u << 22) | (1u << 23);

// ---------------------------------------------------------------- incremental encoder

struct IncBoard : DriverBoard {
    explicit IncBoard(Keys keys = {{"NumberAxis", "1"}})
        : DriverBoard({std::move(keys), {}, {}, {}}) {
        EXPECT_EQ(b.Load(), 0);
        Hold();
    }
    // Puts the counter of channel `ch` at `v` (the plant has no axes: the position is the count).
    void Counter(int ch, std::int64_t v) { fpga().enc_set_position(ch, v); }
};

TEST(IncrementalEncoder, CounterStepsAcrossTheWrap) {
    struct Case {
        const char* what;
        std::int16_t from, to;
        double counted;
    } cases[] = {
        {"32767 to -32768 counts +1", 32767, -32768, 1},
        {"-32768 to 32767 counts -1", -32768, 32767, -1},
        {"a step of exactly +32768 counts -32768", -16384, 16384, -32768},
        {"a step of exactly -32768 counts +32768", 0, -32768, 32768},
        {"an ordinary step", 100, 350, 250},
    };
    IncBoard t;
    for (const Case& c : cases) {
        t.Counter(0, c.from);
        ASSERT_TRUE(t.Call([] { SetRpIncEncoder(&GdC[0], 0.0); }));
        t.Counter(0, c.to);
        ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
        EXPECT_EQ(GdC[0].rp, c.counted) << c.what;
        EXPECT_EQ(GdC[0].rv, c.counted) << c.what;
    }
}

TEST(IncrementalEncoder, SetPositionFreezeModuloAndInversion) {
    IncBoard t;
    zmu::wire::GdC& g = GdC[0];
    t.Counter(0, 40);
    // A set position reads back without movement.
    ASSERT_TRUE(t.Call([] { SetRpIncEncoder(&GdC[0], 1234.0); }));
    ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
    EXPECT_EQ(g.rp, 1234.0);
    // MODEREG bit 24 freezes rp while the count goes on; clearing it lets rp jump.
    gcncp.MODEREG |= 1 << 24;
    t.Counter(0, 90);
    ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
    EXPECT_EQ(g.rp, 1234.0);
    EXPECT_EQ(g.enccount, 1284.0);
    gcncp.MODEREG &= ~(1 << 24);
    ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
    EXPECT_EQ(g.rp, 1284.0);
    // A rotary axis subtracts its modulo offset unless its range limitation is off.
    g.encoffs = 84.0;
    ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
    EXPECT_EQ(g.rp, 1200.0);
    axiscom[0].norangelimit = 1;
    ASSERT_TRUE(t.Call([] { ReadRpIncEncoder(&GdC[0]); }));
    EXPECT_EQ(g.rp, 1284.0);
    axiscom[0].norangelimit = 0;
    g.encoffs = 0.0;
    // Inverted count direction: a rising counter makes rp fall, and the latch counts the same way.
    SysGlobal->axcfg[0] = 2;
    ASSERT_TRUE(t.Call([] { SetRpIncEncoder(&GdC[0], 0.0); }));
    t.Counter(0, 190);
    t.fpga().enc_latch_input(0);
    t.Counter(0, 290);
    ASSERT_TRUE(t.Call([] {
        ReadRpIncEncoder(&GdC[0]);
        ReadLpIncEncoder(&GdC[0]);
    }));
    EXPECT_EQ(g.rp, -200.0);
    EXPECT_EQ(g.lp, -100.0);
    EXPECT_TRUE(g.digi & kDigiInput);
}

TEST(IncrementalEncoder, EachTypeFilesItsCount) {
    // Axis 0: stepper output with the encoder as position (12); axis 1: stepper with the encoder
    // as auxiliary value (6); axis 2: count only (34).
    IncBoard t(
        {{"NumberAxis", "3"}, {"MTDEFAULT", "1"}, {"MT0", "12"}, {"MT1", "6"}, {"MT2", "34"}});
    ASSERT_EQ(GdC[0].motortype, 12);
    ASSERT_EQ(GdC[1].motortype, 6);
    ASSERT_EQ(GdC[2].motortype, 34);
    ASSERT_TRUE(t.Call([] {
        for (int a = 0; a < 3; ++a) SetRpIncEncoder(&GdC[a], 0.0);
    }));
    for (int a = 0; a < 3; ++a) {
        GdC[a].rp = GdC[a].aux = -1.0;
        t.Counter(a, 75);
    }
    t.fpga().enc_latch_input(2);
    ASSERT_TRUE(t.Call([] {
        FetchRTDataRp();
        FetchRTDataLp();
    }));
    EXPECT_EQ(GdC[0].rp, 75.0);
    EXPECT_EQ(GdC[0].aux, -1.0);
    EXPECT_EQ(GdC[1].aux, 75.0);
    EXPECT_EQ(GdC[1].auxinc, 75.0);
    EXPECT_EQ(GdC[2].enccount, 75.0);
    EXPECT_EQ(GdC[2].rp, -1.0);
    EXPECT_EQ(GdC[2].aux, -1.0);
    EXPECT_EQ(GdC[2].digi & kDigiInput, 0u);  // no latched position either
}

TEST(IncrementalEncoder, LatchesOnTheRpAndAuxiliaryPaths) {
    struct Case {
        const char* what;
        Keys keys;
        std::uint32_t lpmask;
        double wrapext, compoffs, auxdelta;
        double lp, lpndx;  // expected; NaN: not latched
        bool input_latched;
    } cases[] = {
        // Servo: both latches on the rp path (wrap extension added, compensation subtracted).
        {"servo",
         {{"NumberAxis", "1"}},
         0,
         4294967296.0,
         5.0,
         0.0,
         4294967296.0 + 10 - 5,
         4294967296.0 + 20 - 5,
         true},
        // Stepper with auxiliary encoder: the auxiliary path.
        {"stepper aux",
         {{"NumberAxis", "1"}, {"MTDEFAULT", "1"}, {"MT0", "6"}},
         0,
         0.0,
         0.0,
         1000.0,
         1010.0,
         1020.0,
         true},
        // ... and a latch-position input function keeps the hardware latch from being taken.
        {"stepper aux, latch input function",
         {{"NumberAxis", "1"}, {"MTDEFAULT", "1"}, {"MT0", "6"}},
         0x4,
         0.0,
         0.0,
         1000.0,
         -7.0,
         1020.0,
         false},
    };
    for (const Case& c : cases) {
        IncBoard t(c.keys);
        zmu::wire::GdC& g = GdC[0];
        ASSERT_TRUE(t.Call([] { SetRpIncEncoder(&GdC[0], 0.0); }));
        g.rpwrapext = c.wrapext;
        g.rpcompoffs = c.compoffs;
        g.auxdelta = c.auxdelta;
        g.lpmask = c.lpmask;
        g.lp = -7.0;
        t.Counter(0, 10);
        t.fpga().enc_latch_input(0);
        t.Counter(0, 20);
        t.fpga().enc_index(0);
        ASSERT_TRUE(t.Call([] { ReadLpIncEncoder(&GdC[0]); }));
        EXPECT_EQ(g.lp, c.lp) << c.what;
        EXPECT_EQ(g.lpndx, c.lpndx) << c.what;
        EXPECT_EQ((g.digi & kDigiInput) != 0, c.input_latched) << c.what;
        EXPECT_TRUE(g.digi & kDigiIndex) << c.what;
        // Both latches re-armed: the next edges latch again.
        EXPECT_EQ(t.fpga().read16(zmu::simboard::kFpgaIncEnc) & 0x0A, 0) << c.what;
    }
}

TEST(IncrementalEncoder, EncoderErrorIsStickyUntilTheFlagsAreReset) {
    IncBoard t;
    t.fpga().enc_set_error(0, true);
    ASSERT_TRUE(t.Call([] { ReadLpIncEncoder(&GdC[0]); }));
    EXPECT_TRUE(GdC[0].digi & kDigiError);
    t.fpga().enc_set_error(0, false);
    ASSERT_TRUE(t.Call([] { ReadLpIncEncoder(&GdC[0]); }));
    EXPECT_TRUE(GdC[0].digi & kDigiError);
    ASSERT_TRUE(t.Call([] { ResetEncoderFlags(&GdC[0]); }));
    EXPECT_EQ(GdC[0].digi & kDigiError, 0u);
}

// ---------------------------------------------------------------- SSI

Plant::Axis SsiAxis(double position, int bits, int frame, bool gray, std::uint64_t status = 0) {
    Plant::Axis a = StillAxis(0, position);
    a.absolute.kind = Plant::Absolute::Ssi;
    a.absolute.position_bits = bits;
    a.absolute.frame_bits = frame;
    a.absolute.gray = gray;
    a.absolute.status = status;
    return a;
}

struct AbsBoard : DriverBoard {
    AbsBoard(Keys keys, std::vector<Plant::Axis> plant)
        : DriverBoard({std::move(keys), std::move(plant), {}, {}}) {
        EXPECT_EQ(b.Load(), 0);
        Hold();
    }
    void ReadSsi() {
        ASSERT_TRUE(Call([] {
            StartSSIEncoder(&GdC[0]);
            ReadRpSSIEncoder(&GdC[0]);
        }));
    }
};

Keys SsiKeys(const char* bits, const char* frame,
             std::vector<std::pair<std::string, std::string>> more = {}) {
    Keys k = {{"NumberAxis", "1"}, {"MT0", "2"}, {"SSIPCKSIZE0", bits}, {"SSIP0", frame}};
    k.insert(k.end(), more.begin(), more.end());
    return k;
}

TEST(SsiEncoder, BinaryAndGrayFramesDecode) {
    // The expected positions are the plant's, independent of the frame format.
    struct Case {
        const char* what;
        int bits, frame;
        bool gray;
        const char* ssibin;  // nullptr: the key is absent (conversion as after power-on: off)
        std::int32_t axcfg;
        double position, rp;
    } cases[] = {
        {"binary, 24 bits", 24, 26, false, nullptr, 0, 123456, 123456},
        {"binary, negative", 24, 26, false, "1", 0, -5000, -5000},
        {"Gray, converted by the channel", 24, 26, true, "0", 0, 0x345678 - 0x800000,
         0x345678 - 0x800000},
        {"Gray, 13 bits", 13, 13, true, "0", 0, 4095, 4095},
        {"Gray, 29 bits", 29, 30, true, "0", 0, 200000000, 200000000},
        {"binary, inverted count", 20, 22, false, "1", 2, 777, -777},
        // A Gray frame taken as binary reads the Gray code itself (gray(777) = 0x3F5... masked).
        {"Gray frame without conversion", 16, 16, true, "1", 0, 777, 777 ^ (777 >> 1)},
    };
    for (const Case& c : cases) {
        Keys keys = SsiKeys(std::to_string(c.bits).c_str(), std::to_string(c.frame).c_str());
        if (c.ssibin) keys.push_back({"SSIBIN0", c.ssibin});
        AbsBoard t(keys, {SsiAxis(c.position, c.bits, c.frame, c.gray)});
        SysGlobal->axcfg[0] = c.axcfg;
        GdC[0].encraw = static_cast<std::int32_t>(c.rp);  // no turn to extend
        t.ReadSsi();
        EXPECT_EQ(GdC[0].rp, c.rp) << c.what;
        EXPECT_EQ(GdC[0].digi & kDigiError, 0u) << c.what;
    }
}

TEST(SsiEncoder, KeysAreClampedAsDocumented) {
    struct Case {
        Keys keys;
        std::int32_t ssisize;
        std::uint16_t divider, frame2;
    } cases[] = {
        {{{"SSIPCKSIZE0", "0"}}, 1, 50, 52},
        {{{"SSIPCKSIZE0", "-5"}}, 1, 50, 52},
        {{{"SSIPCKSIZE0", "40"}}, 29, 50, 52},
        {{{"SSIF0", "50000"}}, 24, 250, 52},    // clamped to 100 kHz
        {{{"SSIF0", "5000000"}}, 24, 6, 52},    // clamped to 4 MHz
        {{{"SSIF0", "0x1E8480"}}, 24, 12, 52},  // 2 MHz, hexadecimal
        {{{"SSIP0", "1"}}, 24, 50, 4},
        {{{"SSIP0", "31"}}, 24, 50, 60},
    };
    for (const Case& c : cases) {
        Keys keys = {{"NumberAxis", "1"}, {"MT0", "2"}};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        AbsBoard t(keys, {SsiAxis(0, 24, 26, false)});
        const std::string what = c.keys[0].first + "=" + c.keys[0].second;
        EXPECT_EQ(GdC[0].ssisize, c.ssisize) << what;
        EXPECT_EQ(t.fpga().abs_divider(0), c.divider) << what;
        EXPECT_EQ(t.fpga().abs_frame_setting(0), c.frame2) << what;
    }
}

TEST(SsiEncoder, ErrorBitTests) {
    struct Case {
        const char* what;
        Keys keys;
        std::uint64_t status;
        bool error;
    } cases[] = {
        {"SSIOUTOFRANGE 0: no test", {{"SSIOUTOFRANGE0", "0"}}, 0, false},
        {"SSIOUTOFRANGE 32: no test", {{"SSIOUTOFRANGE0", "32"}}, 0, false},
        {"SSIOUTOFRANGE -1: no test", {{"SSIOUTOFRANGE0", "-1"}}, 0, false},
        {"bit 23 clear is an error", {{"SSIOUTOFRANGE0", "23"}}, 0, true},
        {"bit 23 set is no error", {{"SSIOUTOFRANGE0", "23"}}, 1u << 23, false},
        {"inverted: bit 23 set is an error",
         {{"SSIOUTOFRANGE0", "23"}, {"SSIOUTOFRANGEINV0", "1"}},
         1u << 23,
         true},
        {"negative inversion counts as none",
         {{"SSIOUTOFRANGE0", "23"}, {"SSIOUTOFRANGEINV0", "-3"}},
         1u << 23,
         false},
        {"the patch frame is an error with the inversion",
         {{"SSIOUTOFRANGE0", "23"}, {"SSIOUTOFRANGEINV0", "1"}, {"BTLERRPATCH0", "0x1234"}},
         0,
         true},
        {"another frame is not",
         {{"SSIOUTOFRANGE0", "23"}, {"SSIOUTOFRANGEINV0", "1"}, {"BTLERRPATCH0", "0x1235"}},
         0,
         false},
    };
    for (const Case& c : cases) {
        AbsBoard t(SsiKeys("20", "24", c.keys), {SsiAxis(0x1234, 20, 24, false, c.status)});
        GdC[0].encraw = 0x1234;
        gcncp.ecstate = 0;  // the board has no EtherCAT master: its state word stays 0
        t.ReadSsi();
        EXPECT_EQ((GdC[0].digi & kDigiError) != 0, c.error) << c.what;
        EXPECT_EQ((gcncp.ecstate & 1) != 0, c.error) << c.what;
        EXPECT_EQ(GdC[0].rp, 0x1234) << c.what;  // the position is taken all the same
        gcncp.ecstate = 0;
    }
}

TEST(SsiEncoder, SingleTurnEncoderExtendsOverTurnsAndSetPositionReadsBack) {
    AbsBoard t(SsiKeys("13", "13"), {SsiAxis(4095, 13, 13, false)});
    zmu::wire::GdC& g = GdC[0];
    g.encraw = 4095;
    t.ReadSsi();
    EXPECT_EQ(g.rp, 4095);
    t.plant().axis(0).position = 4096;  // the encoder reads -4096
    t.ReadSsi();
    EXPECT_EQ(g.ssioffs, 8192);
    EXPECT_EQ(g.rp, 4096);
    t.plant().axis(0).position = 4090;  // and back down across the boundary
    t.ReadSsi();
    EXPECT_EQ(g.ssioffs, 0);
    EXPECT_EQ(g.rp, 4090);
    ASSERT_TRUE(t.Call([] { SetRpSSIEncoder(&GdC[0], 250000, 0); }));
    t.ReadSsi();
    EXPECT_EQ(g.rp, 250000);
}

// ---------------------------------------------------------------- BiSS-C

TEST(BisscEncoder, CrcErrorAndWarningBits) {
    Plant::AbsoluteEncoder e;
    e.kind = Plant::Absolute::Biss;
    e.position_bits = 20;
    e.frame_bits = 30;
    struct Case {
        const char* what;
        bool error, warning;
        std::uint64_t flip;  // frame bits flipped on the way
        std::uint8_t flags;
        std::uint32_t digi;
    } cases[] = {
        {"a correct frame", false, false, 0, 0, 0},
        {"lowest position bit flipped", false, false, 1ull << 10, 4, kDigiError | kDigiAbsolute},
        {"a middle position bit flipped", false, false, 1ull << 20, 4, kDigiError | kDigiAbsolute},
        {"highest position bit flipped", false, false, 1ull << 29, 4, kDigiError | kDigiAbsolute},
        {"a CRC bit flipped", false, false, 1ull << 3, 4, kDigiError | kDigiAbsolute},
        {"error bit low", true, false, 0, 1, kDigiError | kDigiAbsolute},
        {"warning bit low", false, true, 0, 2, kDigiError},
    };
    for (const Case& c : cases) {
        AbsBoard t({{"NumberAxis", "1"},
                    {"MT0", "31"},
                    {"SSIPCKSIZE0", "20"},
                    {"SSIP0", "30"},
                    {"CRCPolynom0", "0x43"}},
                   {});
        Plant::AbsoluteEncoder enc = e;
        enc.error = c.error;
        enc.warning = c.warning;
        const std::uint64_t frame = Plant::biss_frame(enc, 0x54321) ^ c.flip;
        t.fpga().abs_set_source(0, [frame] { return frame; });
        GdC[0].encraw = 0x54321;
        GdC[0].digi = 0;  // the alarm nibble's bits 22 and 23 stay set once set
        ASSERT_TRUE(t.Call([] { ReadRpBISSCEncoder(&GdC[0]); }));
        EXPECT_EQ(GdC[0].bissflags, c.flags) << c.what;
        EXPECT_EQ(GdC[0].digi & (kDigiError | kDigiAbsolute), c.digi) << c.what;
        EXPECT_EQ(GdC[0].bisscrc, static_cast<std::int32_t>((frame >> 2) & 0x3F)) << c.what;
        if (c.flip == 0) {
            EXPECT_EQ(GdC[0].rp, 0x54321) << c.what;
        }
    }
}

TEST(BisscEncoder, PositionExtendsOverTurnsIn64Bits) {
    AbsBoard t({{"NumberAxis", "1"}, {"MT0", "31"}, {"SSIPCKSIZE0", "12"}, {"SSIP0", "20"}}, {});
    Plant::AbsoluteEncoder e;
    e.kind = Plant::Absolute::Biss;
    e.position_bits = 12;
    e.frame_bits = 20;
    std::int64_t value = 2040;
    t.fpga().abs_set_source(0, [&e, &value] { return Plant::biss_frame(e, value); });
    GdC[0].encraw = 2040;
    // Steps of less than half the 12-bit range, up over two turns and down below zero.
    for (const std::int64_t v :
         {2040, 2047, 2048, 3000, 4095, 5096, 6143, 5000, 4000, 2000, 500, -100, -2100}) {
        value = v;
        ASSERT_TRUE(t.Call([] { ReadRpBISSCEncoder(&GdC[0]); }));
        EXPECT_EQ(GdC[0].rp, static_cast<double>(v)) << v;
        EXPECT_EQ(GdC[0].bisspos, v) << v;
    }
}

// ---------------------------------------------------------------- a frame that does not come

TEST(AbsoluteEncoder, AStalledFrameSetsTheErrorBitAndTheSampleGoesOn) {
    struct Case {
        const char* what;
        const char* mt;
        Plant::Absolute kind;
        const char* reader;
    } cases[] = {
        {"SSI", "2", Plant::Absolute::Ssi, "ReadRpSSIEncoder"},
        {"BiSS-C", "31", Plant::Absolute::Biss, "ReadRpBISSCEncoder"},
    };
    for (const Case& c : cases) {
        Plant::Axis a = SsiAxis(321, 20, 30, false);
        a.absolute.kind = c.kind;
        DriverBoard t({{{"NumberAxis", "1"}, {"MT0", c.mt}, {"SSIPCKSIZE0", "20"}, {"SSIP0", "30"}},
                       {a},
                       {},
                       {}});
        ASSERT_EQ(t.b.Load(), 0);
        t.b.RunForMs(5);
        EXPECT_EQ(GdC[0].rp, 321) << c.what;
        t.fpga().abs_set_stalled(0, true);
        t.plant().axis(0).position = 400;  // the frame would say so, but it does not come
        const std::uint32_t samples = SysGlobal->samplecount;
        t.b.RunForMs(10);
        // Every sample runs (the last one may end just after the 10 ms: each waits its bound).
        EXPECT_GE(SysGlobal->samplecount - samples, 9u) << c.what;
        EXPECT_EQ(NdxrStatus, kNdxrRunning) << c.what;
        EXPECT_TRUE(GdC[0].digi & kDigiError) << c.what;
        EXPECT_EQ(GdC[0].rp, 321) << c.what;
        const std::string log = t.b.log->text();
        const std::string text = std::string(c.reader) + ": frame of axis 1 not complete after";
        EXPECT_NE(log.find(text), std::string::npos) << log;
        EXPECT_EQ(log.find(text), log.rfind(text)) << "reported once: " << log;
        t.fpga().abs_set_stalled(0, false);
        t.b.RunForMs(3);
        EXPECT_EQ(GdC[0].digi & kDigiError, 0u) << c.what;
        EXPECT_EQ(GdC[0].rp, 400) << c.what;
        EXPECT_TRUE(t.b.Logged(std::string(c.reader) + ": frames of axis 1 complete again"))
            << c.what;
    }
}

// ---------------------------------------------------------------- stepper

TEST(Stepper, StandingStillReportsTheStepCountExactly) {
    Plant::Axis a = StillAxis(0);
    a.drive = Plant::Drive::Stepper;
    DriverBoard t({{{"NumberAxis", "1"}, {"MTDEFAULT", "1"}}, {a}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    ASSERT_EQ(GdC[0].motortype, 1);
    t.b.RunForMs(3);
    ASSERT_TRUE(t.b.Run([] { SetRpStepper(&GdC[0], 500); }, zmu::board::ContextKind::Sample));
    GdC[0].dphist[1] = 1.0;  // a set-point history that moves: no fraction while stopped
    GdC[0].dphist[2] = 2.0;
    t.b.RunForMs(3);
    EXPECT_EQ(GdC[0].stpcount, 500);
    EXPECT_EQ(GdC[0].rp, 500.0);
}

TEST(Stepper, AReversalSetsTheDirectionFirstAndPulsesOneSampleLater) {
    Plant::Axis a = StillAxis(0);
    a.drive = Plant::Drive::Stepper;
    DriverBoard t({{{"NumberAxis", "1"}, {"MTDEFAULT", "1"}}, {a}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    // One step every 2500 ticks of 25 MHz: 10 steps per millisecond.
    auto sample = [&t](std::int32_t mcp) {
        GdC[0].mcp = mcp;
        const std::int64_t before = t.fpga().stepper_steps(0);
        EXPECT_TRUE(t.Call([] {
            UpdateMcpStepper(&GdC[0]);
            UpdateStepperSign();
            zmu::board::udelay(1000);
        }));
        return t.fpga().stepper_steps(0) - before;
    };
    EXPECT_EQ(sample(2500), 10);
    EXPECT_EQ(sample(2500), 10);
    EXPECT_EQ(sample(-2500), 0);  // the direction changes, no pulse
    EXPECT_EQ(GdC[0].stpstate & 0x6000, 0x6000);
    EXPECT_EQ(sample(-2500), -10);
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(GdC[0].stpstate & 0x2000, 0x2000);
}

// ---------------------------------------------------------------- analog, CI and CD

TEST(NumberSources, AnalogCiAndCdReadTheirChannels) {
    DriverBoard t({{{"NumberAxis", "3"},
                    {"MT0", "5"},
                    {"FBCH0", "5"},
                    {"MT1", "20"},
                    {"FBCH1", "0x10"},
                    {"MT2", "21"}},
                   {},
                   {},
                   {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    EXPECT_EQ(GdC[0].fbch, 5);
    EXPECT_EQ(GdC[1].fbch, 16);
    EXPECT_EQ(GdC[2].fbch, 2);  // no key: the axis index
    GdC[1].ain[1] = 777;        // channel 5
    MxiDev->CI[16] = -4242;
    MxiDev->CD[2] = 12.5;
    ASSERT_TRUE(t.Call([] { FetchRTDataRp(); }));
    EXPECT_EQ(GdC[0].rp, 777.0);
    EXPECT_EQ(GdC[1].rp, -4242.0);
    EXPECT_EQ(GdC[2].rp, 12.5);
    // Set positions read back; inverted axes count the other way.
    ASSERT_TRUE(t.Call([] {
        SetRpAnalogEncoder(&GdC[0], 1000, 0);
        SetCiEncoder(&GdC[1], 5, 0);
        SetCdEncoder(&GdC[2], -1.5, 0);
        FetchRTDataRp();
    }));
    EXPECT_EQ(GdC[0].rp, 1000.0);
    EXPECT_EQ(GdC[1].rp, 5.0);
    EXPECT_EQ(GdC[2].rp, -1.5);
    for (int a = 0; a < 3; ++a) SysGlobal->axcfg[a] = 2;
    GdC[1].ain[1] = 778;
    MxiDev->CI[16] = -4241;
    MxiDev->CD[2] = 13.5;
    ASSERT_TRUE(t.Call([] { FetchRTDataRp(); }));
    EXPECT_EQ(GdC[0].aipos, ~778 + GdC[0].aioffs);
    EXPECT_EQ(GdC[1].rp, 4241.0 + GdC[1].aioffs);
    EXPECT_EQ(GdC[2].rp, -13.5 + GdC[2].cdoffs);
    // A channel outside the analog inputs reads 0.
    GdC[0].fbch = 8;
    SysGlobal->axcfg[0] = 0;
    ASSERT_TRUE(t.Call([] {
        SetRpAnalogEncoder(&GdC[0], 0, 1);
        FetchRTDataRp();
    }));
    EXPECT_EQ(GdC[0].rp, 0.0);
}

// ---------------------------------------------------------------- channel registers

// Channel registers that do not read back (a counter or nothing at their offset) are written by
// field: the drivers change the field in the last word written and leave its other bits as they
// were. Each case writes a whole word first, runs the initialisation and looks at the word the
// FPGA got.
TEST(ChannelRegisters, AFieldWriteKeepsTheOtherBitsOfTheLastWordWritten) {
    namespace sim = zmu::simboard;
    constexpr std::uint32_t kInc0 = sim::kFpgaIncEnc,
                            kAbs1 = sim::kFpgaAbsEnc + sim::kFpgaChannelStride,
                            kPwm2 = sim::kFpgaPwm + 2 * sim::kFpgaChannelStride;
    struct Case {
        const char* what;
        int axis;
        std::uint32_t fpga_off;  // the register from the FPGA base
        std::uint16_t before, after;
        void (*init)(AxisRecord*);
    } cases[] = {
        // axcfg 0x08: control bit 0 on, bit 1 off; the byte's bits 2-7 and the high byte stay.
        {"incremental control byte", 0, kInc0 + 2, 0xA5FE, 0xA5FD, InitIncEncoder},
        // 50 MHz / 2 / 500 kHz = 50 in bits 0-11.
        {"SSI clock divider", 1, kAbs1 + 4, 0xFFFF, 0xF032, InitSSIEncoder},
        // SSIP 26: 52 in bits 0-14.
        {"SSI frame setting", 1, kAbs1 + 6, 0xFFFF, 0x8034, InitSSIEncoder},
        // SSIBIN 0: Gray conversion on (bit 0); bits 1-7 of the byte stay.
        {"SSI control byte", 1, kAbs1 + 8, 0x00F0, 0x00F1, InitSSIEncoder},
        {"BiSS-C clock divider", 1, kAbs1 + 4, 0xA000, 0xA032, InitBISSCEncoder},
        // 50 MHz / 20000 - 1 = 2499 in bits 0-11.
        {"PWM period", 2, kPwm2 + 0, 0x5000, 0x59C3, InitMcpPwm},
    };
    DriverBoard t(
        {{{"NumberAxis", "3"}, {"MT1", "2"}, {"MT2", "3"}, {"SSIBIN1", "0"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    ASSERT_EQ(GdC[1].motortype, 2);
    ASSERT_EQ(GdC[2].motortype, 3);
    SysGlobal->axcfg[0] = 0x08;
    for (const Case& c : cases) {
        const zmu::board::RegWindow fpga = FlexBasicIO;
        const std::uint32_t off = c.fpga_off;
        const std::uint16_t before = c.before;
        ASSERT_TRUE(t.Call([fpga, off, before] { FlexWriteBits16(fpga, off, 0xFFFF, before); }))
            << c.what;
        ASSERT_EQ(t.fpga().last_written(off), c.before) << c.what;
        AxisRecord* g = &GdC[c.axis];
        auto* init = c.init;
        ASSERT_TRUE(t.Call([g, init] { init(g); })) << c.what;
        EXPECT_EQ(t.fpga().last_written(off), c.after) << c.what;
        EXPECT_EQ(FlexWritten16(fpga, off), c.after) << c.what;
    }
    SysGlobal->axcfg[0] = 0;
}

// Loading the FPGA brings every register to 0, and the drivers' copies with them: a field write
// after a new load starts from 0.
TEST(ChannelRegisters, ANewLoadOfTheFpgaStartsFromZero) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    const zmu::board::RegWindow fpga = FlexBasicIO;
    constexpr std::uint32_t kControl = zmu::simboard::kFpgaIncEnc + 2;
    ASSERT_TRUE(t.Call([fpga] { FlexWriteBits16(fpga, kControl, 0xFFFF, 0xFFFC); }));
    SysGlobal->axcfg[0] = 0x40;
    ASSERT_TRUE(t.Call([] {
        FlexReset();
        FlexBoot();
    }));
    SysGlobal->axcfg[0] = 0;
    EXPECT_EQ(FlexWritten16(fpga, kControl), 0x0002);
    EXPECT_EQ(t.fpga().last_written(kControl), 0x0002);
}

}  // namespace
}  // namespace runtime_test
