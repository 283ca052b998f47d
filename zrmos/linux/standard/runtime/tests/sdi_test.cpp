// The serial I/O bus with the modules of the simulated board: the module set found at start-up
// (PLD revisions, transceiver, fast-output and fast-sync configuration), inputs and alarm nibbles
// into the axis records, outputs and D/A values into the modules, a stalled module, the bus-1-only
// configuration, I/O reset detection; and the AD7606 analog inputs configured over bus 2.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>

#include "drivers/adc.h"
#include "drivers/sdi.h"
#include "drivers_fixture.h"
#include "cycle/ioreset.h"
#include "cycle/specialcmd.h"
#include "ground/records.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

using zmu::simboard::IoModule;

// A module set as a test script gives it: both buses' revisions, inputs and alarm lines.
void ScriptModules(zmu::simboard::Fpga& f) {
    IoModule& m1 = f.io_module(0);
    m1.pld_revision = 0x0305;
    m1.inputs[0] = 0x0123;
    m1.alarms[0] = 0x0C10;  // axis 0 nibble 0, axis 1 nibble 1, axis 2 nibble 0xC
    IoModule& m2 = f.io_module(1);
    m2.pld_revision = 0x0310;
    m2.inputs = {0x4567, 0x0089};
    m2.alarms = {0x0321, 0x0054};
}

TEST(SerialBus, TheModuleSetIsFoundAtStartUpAndServedEverySample) {
    // Axis types: 0 servo, 1 and 2 SSI (transceiver 1), 3 PWM servo (12), 4 servo of the position
    // loop with the fast output (5), 5 servo, 6 analog input with PWM (12), 7 servo.
    DriverBoard t({{{"NumberAxis", "8"},
                    {"FullSDI", "yes"},
                    {"MT1", "2"},
                    {"MT2", "2"},
                    {"MT3", "3"},
                    {"MT4", "16"},
                    {"MT6", "5"}},
                   {},
                   {},
                   {}});
    ScriptModules(t.fpga());
    ASSERT_EQ(t.b.Load(), 0);
    for (int a = 0; a < 8; ++a) {
        SysGlobal->hostparams.outoffs[a] = 1000 + 100 * a;  // the servo outputs' D/A values
        GdC[a].mcplo = -32767.0f;
        GdC[a].mcphi = 32767.0f;
    }
    GdC[0].digo = 0x5A;
    GdC[3].digo = 0x12;
    GdC[6].digo = 0x34;
    DAC8555_CH4 = -7;
    t.b.RunForMs(5);

    EXPECT_EQ(SysGlobal->pldrev, 0x0305);
    EXPECT_EQ(SysGlobal->pldrevopt, 0x0310);
    EXPECT_TRUE(SysGlobal->ioflags & zmu::wire::kIoflagBaseReset);
    EXPECT_TRUE(SysGlobal->ioflags & zmu::wire::kIoflagOptionReset);
    const IoModule& m1 = t.fpga().io_module(0);
    const IoModule& m2 = t.fpga().io_module(1);
    EXPECT_TRUE(m1.alive);
    EXPECT_TRUE(m2.alive);
    constexpr std::uint32_t trcvr = 1u << 4 | 1u << 8 | 12u << 12 | 5u << 16 | 12u << 24;
    EXPECT_EQ(m1.transceiver[0], static_cast<std::uint16_t>(trcvr));
    EXPECT_EQ(m2.transceiver[0], static_cast<std::uint16_t>(trcvr >> 12));
    EXPECT_EQ(m2.transceiver[1], static_cast<std::uint16_t>((trcvr >> 24) & 0xFF));
    EXPECT_EQ(m1.fast_output_cfg, 1u << 4);
    EXPECT_EQ(m2.fast_output_cfg, 1u << 1);

    // Inputs, with each bus's alarm nibbles; absolute-encoder servos get the nibble corrected.
    const std::uint32_t nibble[8] = {0x0, 0x9, 0x0, 0x1, 0x2, 0x3, 0x4, 0x5};
    const std::uint16_t inputs[8] = {0x0123, 0x0123, 0x0123, 0x4567,
                                     0x4567, 0x4567, 0x0089, 0x0089};
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(GdC[a].digi & 0xFFFF, inputs[a]) << a;
        EXPECT_EQ((GdC[a].digi >> 20) & 0xF, nibble[a]) << a;
    }

    // Outputs and D/A values: all four channels of each bus's converter every sample.
    EXPECT_EQ(m1.outputs, 0x5A);
    EXPECT_EQ(m2.outputs, 0x3412);
    EXPECT_EQ(m1.dac[0], (std::array<std::uint16_t, 4>{1000, 1100, 1200, 0xFFF9}));
    // Axes 3 and 6 have PWM outputs, axis 4 none.
    EXPECT_EQ(m2.dac[0], (std::array<std::uint16_t, 4>{0, 0, 1500, 0}));
    EXPECT_EQ(m2.dac[1][0], 1700);
    const std::uint32_t all1 = m1.dac_all_writes[0], all2 = m2.dac_all_writes[0];
    EXPECT_GE(all1, 5u);
    t.b.RunForMs(3);
    EXPECT_EQ(m1.dac_all_writes[0], all1 + 3);
    EXPECT_EQ(m2.dac_all_writes[0], all2 + 3);
}

TEST(SerialBus, OneD_AChannelAtATime) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    struct Case {
        int output, bus, device, channel;
    } cases[] = {{0, 0, 0, 0}, {3, 0, 0, 3}, {4, 1, 0, 0},
                 {7, 1, 0, 3}, {8, 1, 1, 0}, {11, 1, 1, 3}};
    for (const Case& c : cases) {
        ASSERT_TRUE(t.Call([&c] {
            sdi_write_mcp(c.output, static_cast<std::uint16_t>(0x100 + c.output));
            zmu::board::udelay(50);
        }));
        t.fpga().poll();  // the sequencer's command has ended by now
        EXPECT_EQ(t.fpga().io_module(c.bus).dac[c.device][c.channel], 0x100 + c.output) << c.output;
    }
    // Output 12 writes nothing at all.
    const auto before1 = t.fpga().io_module(0).dac, before2 = t.fpga().io_module(1).dac;
    ASSERT_TRUE(t.Call([] {
        sdi_write_mcp(12, 0x7777);
        zmu::board::udelay(50);
    }));
    t.fpga().poll();
    EXPECT_EQ(t.fpga().io_module(0).dac, before1);
    EXPECT_EQ(t.fpga().io_module(1).dac, before2);
}

TEST(SerialBus, AStalledModuleEndsTheBlockingReadAfter1000Polls) {
    struct Case {
        int bus;
        const char* message;
    } cases[] = {{0, "error in read_cmd (chan=0, cmd=0)!\n"},
                 {1, "error in read_cmd (chan=3, cmd=0)!\n"}};
    for (const Case& c : cases) {
        DriverBoard t({{{"NumberAxis", "2"}}, {}, {}, {}});
        ScriptModules(t.fpga());
        ASSERT_EQ(t.b.Load(), 0);
        t.b.RunForMs(3);
        EXPECT_FALSE(t.b.Logged("error in read_cmd"));
        t.fpga().io_module(c.bus).stalled = true;
        // The bus reset of the sample cycle fetches the revisions again (blocking reads).
        ASSERT_TRUE(t.b.Run([] { EXPECT_EQ(SpecNdxrCmd(kSpecSdiReset), 0); }));
        t.b.RunForMs(5);
        EXPECT_TRUE(t.b.Logged(c.message)) << t.b.log->text();
        EXPECT_EQ(NdxrStatus, kNdxrRunning);
        // The stale result stands; the other bus still answers.
        EXPECT_EQ(SysGlobal->pldrev, 0x0305);
        EXPECT_EQ(SysGlobal->pldrevopt, 0x0310);
    }
}

TEST(SerialBus, WithoutFullSdiBusTwoOnlyAnswersTheRevisionAndTheConverter) {
    DriverBoard t({{{"NumberAxis", "8"}}, {}, {}, {}});
    ScriptModules(t.fpga());
    ASSERT_EQ(t.b.Load(), 0);
    for (int a = 3; a < 8; ++a) GdC[a].digi = 0xA0ABCDu;
    GdC[3].digo = 0x12;
    GdC[4].dacval = 999;
    t.b.RunForMs(5);
    const IoModule& m2 = t.fpga().io_module(1);
    EXPECT_EQ(SysGlobal->pldrevopt, 0x0310);
    EXPECT_EQ(m2.adc_cfg & 0x10, 0x10);
    EXPECT_EQ(m2.outputs, 0);
    EXPECT_EQ(m2.dac_all_writes[0], 0u);
    EXPECT_EQ(m2.transceiver[0], 0);
    EXPECT_FALSE(m2.alive);
    for (int a = 3; a < 8; ++a) EXPECT_EQ(GdC[a].digi & 0xF0FFFFu, 0xA0ABCDu) << a;
    EXPECT_EQ(GdC[0].digi & 0xFFFF, 0x0123);
}

TEST(SerialBus, FastSyncGoesToTheBusThatServesTheAxes) {
    struct Case {
        const char* axes;
        const char* full;
        std::uint16_t bus1, bus2;
    } cases[] = {{"3", "no", 1, 0}, {"5", "yes", 0, 1}, {"2", "yes", 0, 0}};
    for (const Case& c : cases) {
        DriverBoard t(
            {{{"NumberAxis", c.axes}, {"FullSDI", c.full}, {"FastSync", "1"}}, {}, {}, {}});
        ASSERT_EQ(t.b.Load(), 0);
        EXPECT_EQ(t.fpga().io_module(0).fast_sync_cfg, c.bus1) << c.axes;
        EXPECT_EQ(t.fpga().io_module(1).fast_sync_cfg, c.bus2) << c.axes;
    }
}

TEST(SerialBus, EtherCatAxesKeepTheirInputsAndEveryAxisItsEncoderFlags) {
    DriverBoard t({{{"NumberAxis", "3"}}, {}, {}, {}});
    ScriptModules(t.fpga());
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    GdC[0].digi = 0x000F0000u;
    GdC[1].ecaxis = 1;
    GdC[1].digi = 0x00F0FFFFu;
    SysGlobal->dinv[2] = 0x00FF;
    ASSERT_TRUE(t.Call([] {
        SendSdiTxData();
        zmu::board::udelay(100);
        FetchSdiRxData();
    }));
    EXPECT_EQ(GdC[0].digi, 0x000F0123u);
    EXPECT_EQ(GdC[1].digi, 0x00F0FFFFu);
    EXPECT_EQ(GdC[2].digi & 0xFFFF, 0x0123u ^ 0x00FFu);
}

TEST(SerialBus, AModuleResetIsSeenInTheInterfaceStatus) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ScriptModules(t.fpga());
    ASSERT_EQ(t.b.Load(), 0);
    t.b.RunForMs(3);
    EXPECT_EQ(SysGlobal->ifs & (1u << 22), 0u);
    t.fpga().set_io_reset(true);  // the module loses its configuration
    t.fpga().set_io_reset(false);
    t.b.RunForMs(3);
    EXPECT_NE(SysGlobal->ifs & (1u << 22), 0u);
}

// After an I/O reset with the reset reaction armed, the run-time's step posts special command 34
// once the countdown from the arming has passed, and only then.
TEST(SerialBus, AnIoResetPostsTheSystemResetOnceTheCountdownHasPassed) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    const auto step = [&t] { return t.Call([] { IoResetStep(); }); };
    SysGlobal->ioflags = zmu::wire::kIoflagRSatIOReset;
    ASSERT_TRUE(step());  // arms the reaction
    EXPECT_TRUE(SysGlobal->ioflags & zmu::wire::kIoflagClearedAtStart3);
    SysGlobal->ifs = 1u << 22;
    int at = -1;
    for (int k = 1; k <= 200 && at < 0; ++k) {
        ASSERT_TRUE(step());
        if (SysGlobal->speccmd != 0) at = k;
    }
    EXPECT_EQ(at, 100);
    EXPECT_EQ(SysGlobal->speccmd, kSpecResetSystem);
    EXPECT_TRUE(gcncp.ERRORREG & 0x40000);
    EXPECT_EQ(SysGlobal->ifs & (3u << 22), 0u);
}

// The running sample cycle answers a module's reset as the boot keys choose: with
// "REINITatIOReset" the modules get their configuration again and ERRORREG 0x40000 is raised;
// without a key the reset is only seen in the interface status. (The start-up's own
// configuration of the modules is answered too; the test clears that error first.)
TEST(SerialBus, TheRunningCycleAnswersAModuleResetAsTheBootKeysChoose) {
    struct Case {
        const char* name;
        Keys keys;
        bool error;
    };
    const Case cases[] = {
        {"re-initialise", {{"NumberAxis", "1"}, {"REINITatIOReset", "1"}}, true},
        {"no reaction", {{"NumberAxis", "1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBoard t({c.keys, {}, {}, {}});
        ScriptModules(t.fpga());
        ASSERT_EQ(t.b.Load(), 0);
        t.b.RunForMs(3);
        ASSERT_TRUE(t.b.Run([] { std::atomic_ref(gcncp.ERRORREG).fetch_and(~0x40000u); }));
        t.b.RunForMs(3);
        EXPECT_EQ(gcncp.ERRORREG & 0x40000, 0u);
        t.fpga().set_io_reset(true);
        t.fpga().set_io_reset(false);
        t.b.RunForMs(3);
        EXPECT_EQ((gcncp.ERRORREG & 0x40000) != 0, c.error);
    }
}

// ---------------------------------------------------------------- analog inputs

TEST(AnalogInputs, KeysChooseRangeOversamplingAndTrigger) {
    struct Case {
        Keys keys;
        int os, range, trigger, chip;
    } cases[] = {
        {{}, 0, 1, 0, 0},
        {{{"AD7606RNG", "5VB"}}, 0, 0, 0, 0},
        {{{"AD7606RNG", "5V"}}, 0, 1, 0, 0},
        {{{"AD7606RNG", "10V"}}, 0, 1, 0, 0},
        {{{"AD7606OS", "7"}}, 0, 1, 0, 0},
        {{{"AD7606OS", "6"}}, 6, 1, 0, 0},
        {{{"AINSYNC", "1"}}, 0, 1, 1, 0},
        {{{"ADCTRIGGERMODE", "0"}, {"AINSYNC", "1"}}, 0, 1, 0, 0},
        {{{"ADCCHIPTYPE", "1"}}, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        Keys keys = {{"NumberAxis", "1"}};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        DriverBoard t({keys, {}, {}, {}});
        ASSERT_EQ(t.b.Load(), 0);
        const std::string what =
            c.keys.empty() ? "defaults" : c.keys[0].first + "=" + c.keys[0].second;
        EXPECT_EQ(ad7606_os, c.os) << what;
        EXPECT_EQ(ad7606_range, c.range) << what;
        EXPECT_EQ(ad7606_triggermode, c.trigger) << what;
        EXPECT_EQ(ad7606_chiptype, c.chip) << what;
        // The converter got its configuration byte (active, reset pulse over) on bus 2.
        EXPECT_EQ(t.fpga().io_module(1).adc_cfg, c.os | c.range << 3 | 0x10) << what;
        EXPECT_EQ(t.fpga().read8(zmu::simboard::kFpgaAd7606 + 8), c.trigger | c.chip << 1) << what;
        EXPECT_EQ(t.fpga().read8(zmu::simboard::kFpgaAd7606 + 4) & 1, 0) << what;
    }
}

// The interface byte's mode bits are set in the byte as it reads; its other bits stay.
TEST(AnalogInputs, TheModeBitsLeaveTheInterfaceBytesOtherBits) {
    DriverBoard t({{{"NumberAxis", "1"}, {"ADCTRIGGERMODE", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    constexpr std::uint32_t kMode = zmu::simboard::kFpgaAd7606 + 8;
    t.fpga().write8(kMode, 0xF2);
    ASSERT_TRUE(t.Call([] { AD7606Init(); }));
    EXPECT_EQ(t.fpga().read8(kMode), 0xF1);
}

TEST(AnalogInputs, ResultsReachTheAxisRecordsAsTwosComplement) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    const std::int16_t codes[8] = {1, -1, 32767, -32768, 100, -200, 300, -400};
    for (int k = 0; k < 8; ++k) t.fpga().adc_set(k, codes[k]);
    t.b.RunForMs(20);  // past the converter's settling time
    for (int k = 0; k < 8; ++k) EXPECT_EQ(GdC[k / 4].ain[k % 4], codes[k]) << k;
}

TEST(AnalogInputs, WithoutTheConverterInterfaceNoSampleWritesTheInputs) {
    zmu::simboard::Fpga::Config f;
    f.ad7606_version = 3;
    DriverBoard t({{{"NumberAxis", "1"}}, {}, f, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.fpga().adc_set(0, 1234);
    t.b.RunForMs(20);
    EXPECT_EQ(RxOptionData, 0);
    EXPECT_EQ(GdC[0].ain[0], 0);
}

}  // namespace
}  // namespace runtime_test
