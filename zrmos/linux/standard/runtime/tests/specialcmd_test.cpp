// Special commands: posting from a command context, execution in the running sample, the
// state sequence of the flash-write command and the bounded waits.
#include "cycle/specialcmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "board_fixture.h"
#include "mxi_test_host.h"
#include "board/timers.h"
#include "zmu/board/irq.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

// A running board whose axes 0 to 2 are dummy axes (their position is written directly and
// no position source overwrites it).
class Special : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(b.Load(), 0); }

    // Posts from a host-command context, holding mxi_mutex as the dispatcher does.
    int Post(std::function<int()> post) {
        int r = -99;
        b.Run([&] {
            zmu::board::MutexGuard g(mxi_mutex);
            r = post();
        });
        b.RunForMs(2);
        return r;
    }

    Board b{{{"MT0", "14"}, {"MT1", "14"}, {"MT2", "29"}}};
};

TEST_F(Special, LatchedPositionsAreTruncated) {
    EXPECT_EQ(Post([] { return NDXRwrlp(0, 12.7); }), 0);
    EXPECT_EQ(GdC[0].lp, 12.0);
    EXPECT_EQ(Post([] { return NDXRwrlpndx(1, -3.9); }), 0);
    EXPECT_EQ(GdC[1].lpndx, -3.0);
    EXPECT_EQ(SysGlobal->speccmd, 0);
    EXPECT_EQ(NdxrStatus, 14);
}

TEST_F(Special, WriteRealPositionUnlessTheLoopIsClosed) {
    EXPECT_EQ(Post([] { return NDXRwrrp(0, 42.25); }), 0);
    EXPECT_EQ(GdC[0].rp, 42.25);
    GdC[1].axst |= zmu::wire::kAxstCl;
    EXPECT_EQ(Post([] { return NDXRwrrp(1, 42.25); }), 0);
    EXPECT_EQ(GdC[1].rp, 0.0);
}

TEST_F(Special, SetHomeHandsThePositionToTheAxisController) {
    GdC[2].homeoffset = 1.5;
    EXPECT_EQ(Post([] { return NDXRshp(2, 10.0); }), 0);
    // The axis controller takes the home position: real position, software limits from now on.
    EXPECT_EQ(GdC[2].rp, 10.0);
    EXPECT_NE(GdC[2].ctrlrflags & 0x2, 0u);
}

TEST(SpecialHome, EncodersGetTheHomeOffsetEtherCatDrivesDoNot) {
    zmu::wire::GdC g{};
    g.homeoffset = 0.25;
    for (const auto& [type, expected] :
         {std::pair{0, 10.25}, std::pair{2, 10.25}, std::pair{14, 10.25}, std::pair{100, 10.0},
          std::pair{112, 10.0}, std::pair{120, 10.0}, std::pair{122, 10.0}}) {
        g.motortype = type;
        EXPECT_EQ(SetHomeEncoderPosition(g, 10.0), expected) << type;
    }
}

TEST_F(Special, ResetAxisZeroesThePositionUnlessTheLoopStaysClosed) {
    GdC[0].rp = 5.0;
    SysGlobal->specval = 99.0;
    EXPECT_EQ(Post([] { return NDXRra(0); }), 0);
    EXPECT_EQ(GdC[0].rp, 0.0);
    EXPECT_EQ(SysGlobal->specval, 0.0);
}

TEST_F(Special, WriteAuxiliaryPosition) {
    GdC[1].auxdelta = 4.0;
    EXPECT_EQ(Post([] { return NDXRwraux(1, 2.5); }), 0);
    EXPECT_EQ(GdC[1].aux, 2.5);
    EXPECT_EQ(GdC[1].auxset, 2.5);
    EXPECT_EQ(GdC[1].auxdelta, 0.0);
}

TEST_F(Special, UnknownCodesAndForeignAxesAreConsumedLikeAWait) {
    const std::uint32_t samples = SysGlobal->samplecount;
    EXPECT_EQ(Post([] { return SpecNdxrCmd(4242); }), 0);
    EXPECT_EQ(Post([] { return NDXRwrrp(25, 1.0); }), 0);  // axis beyond the three configured
    EXPECT_EQ(Post([] { return NDXRwrlp(-1, 1.0); }), 0);
    EXPECT_EQ(GdC[25].rp, 0.0);
    EXPECT_EQ(NdxrStatus, 14);
    EXPECT_GT(SysGlobal->samplecount, samples);
}

TEST_F(Special, WaitForSampleReturnsAfterTheNextRunningSample) {
    std::uint32_t before = 0, after = 0;
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        before = SysGlobal->samplecount;
        EXPECT_EQ(WaitForSample(), 0);
        after = SysGlobal->samplecount;
    });
    EXPECT_EQ(after, before + 1);
}

TEST_F(Special, BurnParametersRunsTheResetStatesBackTo14) {
    ndxr_trace = zmu::runtime::kNdxrTraceAll;
    b.log->clear();
    int waited = -1;
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        NDXRburnaplpar();
        waited = NdxrWaitForStateComCycl();
    });
    ndxr_trace = 0;
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(NdxrStatus, 14);
    std::string states;
    for (const Transition& t : CycleTrace(b.log->text())) states += std::to_string(t.to) + " ";
    EXPECT_EQ(states, "1 2 3 4 12 13 14 ") << b.log->text();
}

TEST_F(Special, StateWaitOfAHighPriorityCallerDoesNotWait) {
    int r = 0;
    std::int64_t waited_ns = -1;
    b.Run(
        [&] {
            zmu::board::MutexGuard g(mxi_mutex);
            SysGlobal->speccmd =
                kSpecResetSystem;  // posted without waiting, as the set-point check does
            const std::int64_t t0 = zmu::board::now_ns();
            while (NdxrStatus == 14) zmu::board::cpu_relax();
            r = NdxrWaitForStateComCycl();
            waited_ns = zmu::board::now_ns() - t0;
        },
        zmu::board::ContextKind::Mailbox);
    EXPECT_EQ(r, -1);
    EXPECT_LT(waited_ns, 2'000'000);
    b.RunForMs(10);
    EXPECT_EQ(NdxrStatus, 14);
}

TEST_F(Special, PosterGivesUpWhenTheCycleStops) {
    // The sample timer stops and nothing restarts it: no sample comes and none is pending.
    zmu::board::disable_irq(zmu::board::kIrqWatchdog);
    b.Run([] { TX49_StopTimer(1); }, zmu::board::ContextKind::Main);
    b.RunForMs(2);
    int r = 0;
    const std::int64_t t0 = b.kernel().now_ns();
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        r = NDXRwrlp(0, 1.0);
    });
    EXPECT_EQ(r, -1);
    EXPECT_GE(b.kernel().now_ns() - t0, kSampleCycleWaitLimitNs);
    EXPECT_EQ(SysGlobal->speccmd, 0);  // withdrawn
    EXPECT_TRUE(
        b.Logged("SpecNdxrCmd: special command 101 not executed, sample cycle in state 14\n"));
    zmu::board::enable_irq(zmu::board::kIrqWatchdog);
    b.RunForMs(10);  // the watchdog restarts the sample timer
    EXPECT_EQ(NdxrStatus, 14);
    EXPECT_EQ(Post([] { return NDXRwrlp(0, 3.0); }), 0);
    EXPECT_EQ(GdC[0].lp, 3.0);
}

// A host command that resets the controller answers once the reset has ended: the write the host
// sends right after it, in the same millisecond, stays. At several points of the sample period.
TEST_F(Special, AResetAnswersAfterItsEndSoTheNextWriteStays) {
    const std::pair<const char*, std::int32_t> resets[] = {
        {"rs", zmu::wire::cmd::rs}, {"burnaplpar", zmu::wire::cmd::burnaplpar}};
    TestHost host(b);
    for (const auto& [name, command] : resets) {
        for (int offset_us : {0, 250, 500, 750}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(offset_us) + " us");
            b.kernel().run_for(offset_us * 1000);
            EXPECT_EQ(host.Begin().Run(command), command);
            EXPECT_EQ(NdxrStatus, 14) << "answered during the reset";
            host.Begin().Double(25.0).Run(zmu::wire::cmd::wrtrtvl);
            b.RunForMs(20);
            EXPECT_EQ(gcncp.TRTVL, 25.0);
            gcncp.TRTVL = 0.0;
        }
    }
}

}  // namespace
}  // namespace runtime_test
