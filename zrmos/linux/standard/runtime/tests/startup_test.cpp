// Module load and unload on the simulated board: the start-up order's results, its messages,
// the mailbox directory, the I/O reset handling, the interface-status check and the stop
// sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "startup/llcnc.h"
#include "machine/mf.h"
#include "ground/version.h"
#include "zmu/board/irq.h"
#include "zmu/tasks/nc.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

TEST(Startup, ColdStartReachesTheRunningState) {
    Board b;
    ASSERT_EQ(b.Load(), 0) << b.log->text();
    EXPECT_EQ(MainStatus, 0xE67);
    EXPECT_EQ(NdxrStatus, 14);
    EXPECT_TRUE(b.Logged("Info: running \xc2\xbb " + std::string(VersionGetName()) +
                         " \xc2\xab zrMOS-code.\n"));
    EXPECT_TRUE(b.Logged(
        "Build: 2.6.0.000-426393b21, Timestamp: " + std::string(VersionGetTimeStamp()) + " .\n"));
    EXPECT_FALSE(b.Logged("Flex-Boot-Error"));
    EXPECT_FALSE(b.Logged("can not be run on this target"));  // the board reports type 3
    EXPECT_STREQ(tosinfos.osid, "OS ZMU-7100 V2.60");
    EXPECT_EQ(gcncp.OSVERSION, 260000);
    EXPECT_EQ(gcncp.BOARDTYPE, 32);
    EXPECT_EQ(SysGlobal->timerreset, 1);
    EXPECT_NE(SysGlobal->ioflags & zmu::wire::kIoflagStarted, 0);
    EXPECT_EQ(ZmuStatus->statusword160, -1);
    EXPECT_TRUE(b.card->fpga().configured());

    // The built-in start program was copied into task 0 and started.
    std::int32_t size = 0;
    const std::uint8_t* code = NCTaskCode(0, &size);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(size, kDefaultTaskCodeSize);
    EXPECT_EQ(std::memcmp(code, LLCncBuffer().data(), kLLCncSize), 0);
}

TEST(Startup, MailboxDirectoryDescribesTheSharedRecords) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    const zmu::wire::MxiDev& m = b.card->mxidev();
    auto pos = [&b](const void* p) {
        return static_cast<std::int32_t>(
            (0x80000000u | static_cast<std::uint32_t>(static_cast<const std::byte*>(p) -
                                                      b.card->window().data())) &
            0xFFFFFF);
    };
    EXPECT_EQ(m.mxisize, 201920);
    EXPECT_EQ(m.mxivalid, 1);
    EXPECT_EQ(m.busclock, 50000000);
    EXPECT_EQ(m.gdcpos, pos(b.card->gdc()));
    EXPECT_EQ(m.gdcsize, 29944);
    EXPECT_EQ(m.sysglobalpos, pos(&b.card->sysglobal()));
    EXPECT_EQ(m.sysglobalsize, 912);
    EXPECT_EQ(m.zmustatuspos, pos(&b.card->zmustatus()));
    EXPECT_EQ(m.zmustatussize, 240);
    EXPECT_EQ(m.pcicfgsize, 6400);
    EXPECT_NE(m.pcicfgpos, 0);
    EXPECT_EQ(m.command, 0);
}

TEST(Startup, VerboseStartShowsRecordsAndClocks) {
    Board b({{"ZRMOSVerbose", "1"}});
    ASSERT_EQ(b.Load(), 0);
    for (const char* text :
         {"Start of Program ...\n", "MxiDev @ ", "(size=0x314c0)\n", "SysGlobal @ ",
          "(size=0x390)\n", "GdC[] @ ", "(size [single/complete]=0x74f8/0xbe130)\n",
          "MxiDev.CmnUsrDbls.cdvals @ ", "Board Revision #0: A\n", "Memory Size: ~ 64Mb\n",
          "PClock.....: 300 MHz\n", "Bus Clock..:  50 MHz\n", "PLD OPTOIO ZMU-7100  Rev.: 0x102\n",
          "FPGA Device is a "}) {
        EXPECT_TRUE(b.Logged(text)) << text;
    }
}

// Start-up gives every one of the 26 axis records its spooler block, configured or not: "MSM"
// sizes them all and "MSM3" the record of axis index 3, here the first one beyond the three
// configured axes. Each block has its size plus the 11000-byte tail, and no two blocks overlap.
TEST(Startup, EverySpoolerBlockHasTheSizeOfItsKeys) {
    Board b({{"ZRMOSVerbose", "1"}, {"NumberAxis", "3"}, {"MSM", "100000"}, {"MSM3", "500000"}});
    ASSERT_EQ(b.Load(), 0) << b.log->text();
    ASSERT_EQ(tosinfos.count, 3);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // window offset, bytes
    for (int a = 0; a < kMaxAxes; ++a) {
        const std::int32_t msm = a == 3 ? 500000 : 100000;
        const std::int32_t size = msm + 11000;
        EXPECT_TRUE(b.Logged("Spooler Memory (" + std::to_string(size) + " bytes) for Axis " +
                             std::to_string(a + 1) + " (MT="))
            << "axis index " << a;
        EXPECT_EQ(GdC[a].lsm, msm) << "axis index " << a;
        ASSERT_FALSE(GdC[a].spbase.is_null()) << "axis index " << a;
        blocks.emplace_back(GdC[a].spbase.offset(), static_cast<std::uint32_t>(size));
    }
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second) << i;
}

TEST(Startup, SixtySixMHzBusClockPrintsHundredths) {
    zmu::board::BoardClocks c;
    c.sys_hz = 66666666;
    Board b({{"ZRMOSVerbose", "1"}}, c);
    ASSERT_EQ(b.Load(), 0);
    EXPECT_TRUE(b.Logged("Bus Clock:.:  66.67 MHz\n")) << b.log->text();
}

TEST(Startup, UnloadRunsTheStopSequenceAndBlinksTheLeds) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(10);
    b.card->cpld().clear_led_trace();
    const std::int64_t t0 = b.kernel().now_ns();
    b.Unload();
    EXPECT_TRUE(b.Logged("zrMOS terminated by user request.\n"));
    // All off, then five times on for 70 ms and off for 70 ms, then on.
    const auto& leds = b.card->cpld().led_trace();
    std::vector<std::pair<std::int64_t, std::uint8_t>> changes;
    std::uint8_t last = 0xFF;
    for (const auto& w : leds) {
        if ((w.port & 7) == last) continue;
        last = w.port & 7;
        changes.emplace_back((static_cast<std::int64_t>(w.t_ns) - t0) / 1000000, last);
    }
    ASSERT_EQ(changes.size(), 12u);
    EXPECT_EQ(changes[0].second, 7);  // dark
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(changes[1 + 2 * i].second, 0) << i;
        EXPECT_EQ(changes[2 + 2 * i].second, 7) << i;
        EXPECT_EQ(changes[2 + 2 * i].first - changes[1 + 2 * i].first, 70);
    }
    EXPECT_EQ(changes.back().second, 0);  // left lit
    // Nothing runs any more: no samples, no interrupts installed, memories freed.
    const std::uint32_t samples = b.card->zmustatus().samples;
    b.RunForMs(50);
    EXPECT_EQ(b.card->zmustatus().samples, samples);
    EXPECT_EQ(NCTaskCode(0, nullptr), nullptr);
}

TEST(Startup, ReloadStartsAgainFromACleanState) {
    Board b({{"NumberAxis", "4"}});
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(100);
    gcncp.ERRORREG = 0x4000;
    b.Unload();
    ASSERT_EQ(b.Load(), 0) << b.log->text();
    EXPECT_EQ(gcncp.ERRORREG, 0u);
    EXPECT_EQ(tosinfos.count, 4);
    EXPECT_EQ(NdxrStatus, 14);
    EXPECT_LT(b.card->zmustatus().samples, 10u);
}

TEST(Startup, IoResetHandlingFollowsThePldRevisions) {
    Board b;
    ASSERT_TRUE(RecordsAttach());
    namespace wire = zmu::wire;
    struct Case {
        std::int32_t base, option;
        std::uint16_t before, set, clear;
    };
    const std::uint16_t legacy = wire::kIoflagLegacyBaseReset | wire::kIoflagLegacyOptionReset;
    const Case cases[] = {
        // 0x301 keeps the legacy base bit as the keys set it.
        {0x301, 0x301, legacy, legacy, wire::kIoflagBaseReset | wire::kIoflagOptionReset},
        {0x302, 0x301, legacy, wire::kIoflagBaseReset | wire::kIoflagLegacyOptionReset,
         wire::kIoflagLegacyBaseReset},
        {0x301, 0x302, legacy, wire::kIoflagOptionReset | wire::kIoflagLegacyBaseReset,
         wire::kIoflagLegacyOptionReset},
        // Normal handling on both boards: a reset request wins over re-initialisation.
        {0x302, 0x302, wire::kIoflagREINITatIOReset | wire::kIoflagRSatIOReset | legacy,
         wire::kIoflagRSatIOReset | wire::kIoflagBaseReset | wire::kIoflagOptionReset,
         wire::kIoflagREINITatIOReset | legacy},
        {0x301, 0x301, wire::kIoflagREINITatIOReset | wire::kIoflagRSatIOReset,
         wire::kIoflagRSatIOReset, wire::kIoflagREINITatIOReset},
        {0x302, 0x302, wire::kIoflagREINITatIOReset, wire::kIoflagREINITatIOReset, 0},
    };
    for (const Case& c : cases) {
        SysGlobal->pldrev = c.base;
        SysGlobal->pldrevopt = c.option;
        SysGlobal->ioflags = c.before;
        ApplyIoResetHandling();
        const std::uint16_t io = SysGlobal->ioflags;
        EXPECT_EQ(io & c.set, c.set) << std::hex << c.base << " " << c.option << " " << io;
        EXPECT_EQ(io & c.clear, 0) << std::hex << c.base << " " << c.option << " " << io;
        EXPECT_NE(io & wire::kIoflagStarted, 0);
    }
    RecordsDetach();
}

TEST(Startup, NewInterfaceErrorBitsAreReportedOnce) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    EXPECT_FALSE(b.Logged("Error in IFS Register detected"));
    gcncp.ERRORREG = 0;
    b.card->cpld().set_input(0x5006, 0x02, true);  // reported as ifs bit 16
    gcncp.ecstate = 1;                             // ifs bit 21
    ASSERT_TRUE(b.Run([] { DummyChecks(); }));
    EXPECT_TRUE(b.Logged("Error in IFS Register detected (210000 hex)\n")) << b.log->text();
    EXPECT_EQ(gcncp.ERRORREG, zmu::wire::kErrorregCommand);
    b.log->clear();
    ASSERT_TRUE(b.Run([] { DummyChecks(); }));
    EXPECT_FALSE(b.Logged("Error in IFS Register detected"));
    gcncp.ecstate = 0;
}

TEST(Startup, InterruptInstallationErrorsAreReported) {
    Board b;
    // Another driver holds the sample line exclusively: start-up reports it and goes on, and
    // without sample interrupts it gives up waiting for the running state.
    auto other = [](int, void*) { return zmu::board::IRQ_HANDLED; };
    ASSERT_EQ(zmu::board::request_irq(zmu::board::kIrqSample, other, 0, "other", nullptr), 0);
    EXPECT_LT(b.Load(), 0);
    EXPECT_TRUE(b.Logged("zrmos/linux/standard/runtime/hwfunc: intrupt(26, ...) errno = "))
        << b.log->text();
    EXPECT_TRUE(b.Logged("NdxrWaitForStateComCycl: sample cycle not running (state 1)\n"));
    zmu::board::free_irq(zmu::board::kIrqSample, nullptr);
}

}  // namespace
}  // namespace runtime_test
