// The motor-command outputs (servo D/A value with sign outputs, output offset and stall monitor;
// PWM duty) and the start-up check that refuses a type needing channel hardware on an axis
// without any.
#include <gtest/gtest.h>

#include <string>

#include "drivers/encoder.h"
#include "drivers_fixture.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

struct OutputBoard : DriverBoard {
    explicit OutputBoard(Keys keys) : DriverBoard({std::move(keys), {}, {}, {}}) {
        EXPECT_EQ(b.Load(), 0);
        Hold();
        GdC[0].mcplo = -32767.0f;
        GdC[0].mcphi = 32767.0f;
    }
};

TEST(ServoOutput, SignMagnitudeOutputsAndOffset) {
    // Sign outputs on output bits 0 (positive) and 1 (negative); compensation band of 2.
    OutputBoard t(
        {{"NumberAxis", "1"}, {"MT0", "19"}, {"SIGNOUTPOS0", "0x1"}, {"SIGNOUTNEG0", "0x2"}});
    ASSERT_EQ(GdC[0].motortype, 0);
    struct Case {
        std::int32_t mcp, offset, axcfg;
        std::int32_t dacval;
        std::uint32_t outputs;
    } cases[] = {
        {-5, 0, 0, 5, 0x2},   // negative beyond the band: magnitude, negative sign
        {7, 0, 0, 7, 0x1},    // positive: positive sign
        {0, 0, 0, 0, 0x1},    // zero counts as positive
        {-1, 0, 0, -1, 0x0},  // inside the band: no sign
        {-5, 8, 0, 3, 0x1},   // the output offset comes first
        {7, 0, 4, 7, 0x2},    // an inverted motor command changes the sign
    };
    for (const Case& c : cases) {
        GdC[0].mcp = c.mcp;
        GdC[0].mcpcno = 2.0f;
        GdC[0].mcpcpo = 2.0f;
        GdC[0].digo = 0xF0;
        SysGlobal->hostparams.outoffs[0] = c.offset;
        SysGlobal->axcfg[0] = c.axcfg;
        ASSERT_TRUE(t.Call([] { UpdateMcpServo(&GdC[0]); }));
        EXPECT_EQ(GdC[0].dacval, c.dacval) << c.mcp << " " << c.offset;
        EXPECT_EQ(GdC[0].digo, 0xF0u | c.outputs) << c.mcp << " " << c.offset;
    }
}

TEST(ServoOutput, StallMonitor) {
    OutputBoard t(Keys{{"NumberAxis", "2"}});
    zmu::wire::GdC& g = GdC[0];
    auto samples = [&t](int n, std::int32_t mcp) {
        for (int k = 0; k < n; ++k) {
            GdC[0].mcp = mcp;
            EXPECT_TRUE(t.Call([] { UpdateMcpServo(&GdC[0]); }));
        }
    };
    // Off with a zero threshold, whatever the output does.
    g.stallout = 0.0;
    g.stallsamples = 3;
    g.stallmove = 10.0;
    samples(20, 20000);
    EXPECT_EQ(g.axst & zmu::wire::kAxstStall, 0u);
    // On: more than 3 samples beyond 100 without 10 increments of movement.
    g.stallout = 100.0;
    samples(3, 1000);
    EXPECT_EQ(g.axst & zmu::wire::kAxstStall, 0u);
    samples(1, 1000);
    EXPECT_NE(g.axst & zmu::wire::kAxstStall, 0u);
    // Movement enough: the count starts over; an output inside the threshold clears the bit.
    samples(1, 50);
    EXPECT_EQ(g.axst & zmu::wire::kAxstStall, 0u);
    samples(3, -1000);
    g.rp -= 20.0;
    samples(1, -1000);
    EXPECT_EQ(g.axst & zmu::wire::kAxstStall, 0u);
    EXPECT_EQ(g.stallcount, 0);
    // With the axis mask set, a stalled closed loop opens the axes of the mask.
    GdC[1].axst |= zmu::wire::kAxstCl;
    GdC[1].mcp = 77;
    g.axst |= zmu::wire::kAxstCl;
    StallAxes = static_cast<std::int32_t>(GdC[1].syncbit);
    samples(6, 1000);
    StallAxes = 0;
    EXPECT_NE(g.axst & zmu::wire::kAxstStall, 0u);
    EXPECT_EQ(GdC[1].axst & zmu::wire::kAxstCl, 0u);
    EXPECT_EQ(GdC[1].mcp, 0);
}

TEST(PwmOutput, DutyIsLimitedToThePeriod) {
    OutputBoard t({{"NumberAxis", "1"}, {"MT0", "3"}});
    ASSERT_EQ(GdC[0].motortype, 3);
    EXPECT_EQ(t.fpga().pwm_period(0), 2499);  // 50 MHz / 20000 - 1
    GdC[0].mcplo = -1e6f;
    GdC[0].mcphi = 1e6f;
    struct Case {
        std::int32_t mcp, offset, axcfg, duty;
    } cases[] = {{30000, 0, 0, 2499}, {-30000, 0, 0, -2499}, {50, 100, 0, 150}, {50, 0, 4, -50}};
    for (const Case& c : cases) {
        GdC[0].mcp = c.mcp;
        SysGlobal->hostparams.outoffs[0] = c.offset;
        SysGlobal->axcfg[0] = c.axcfg;
        ASSERT_TRUE(t.Call([] { UpdateMcpPwm(&GdC[0]); }));
        EXPECT_EQ(t.fpga().pwm_duty(0), c.duty) << c.mcp;
    }
    // The output limits come first (their integer parts).
    GdC[0].mcplo = -10.7f;
    GdC[0].mcphi = 20.9f;
    GdC[0].mcp = 1000;
    SysGlobal->hostparams.outoffs[0] = 0;
    SysGlobal->axcfg[0] = 0;
    ASSERT_TRUE(t.Call([] { UpdateMcpPwm(&GdC[0]); }));
    EXPECT_EQ(t.fpga().pwm_duty(0), 20);
}

TEST(ChannelHardware, ATypeThatNeedsAChannelIsRefusedOnAnAxisWithout) {
    struct Case {
        const char* what;
        Keys keys;
        bool starts;
        const char* message;
    } cases[] = {
        {"servo types on the eight channel axes",
         {{"NumberAxis", "8"}, {"MTDEFAULT", "0"}},
         true,
         nullptr},
        {"virtual axes beyond them", {{"NumberAxis", "26"}, {"MTDEFAULT", "13"}}, true, nullptr},
        {"a servo on axis 9",
         {{"NumberAxis", "9"}, {"MTDEFAULT", "0"}},
         false,
         "ZrMos: motor type 0 of axis 9 needs channel hardware, which the axis does not have!\n"},
        {"an SSI encoder on axis 12",
         {{"NumberAxis", "12"},
          {"MTDEFAULT", "0"},
          {"MT8", "13"},
          {"MT9", "14"},
          {"MT10", "29"},
          {"MT11", "2"}},
         false,
         "ZrMos: motor type 2 of axis 12 needs channel hardware, which the axis does not have!\n"},
        {"a stepper on axis 10",
         {{"NumberAxis", "10"}, {"MTDEFAULT", "1"}, {"MT8", "13"}},
         false,
         "ZrMos: motor type 1 of axis 10 needs channel hardware, which the axis does not have!\n"},
    };
    for (const Case& c : cases) {
        DriverBoard t({c.keys, {}, {}, {}});
        EXPECT_EQ(t.b.Load() == 0, c.starts) << c.what;
        if (c.message) {
            EXPECT_TRUE(t.b.Logged(c.message)) << c.what << "\n" << t.b.log->text();
        }
    }
}

}  // namespace
}  // namespace runtime_test
