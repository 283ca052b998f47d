// The sample cycle on the simulated board: the start-up states with their sample-timer
// settings, the exact sample period, the watchdog, the serial-bus error path, the per-motor-type
// routing and the task timer's pending list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cycle/controllerreset.h"
#include "cycle/cycletimes.h"
#include "drivers/encoder.h"
#include "drivers/sdi.h"
#include "cycle/tasktimer.h"
#include "machine/mf.h"
#include "zmu/motion/ctrlr.h"
#include "board/timers.h"
#include "zmu/board/irq.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/opcodes.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

TEST(Cycle, StartupStatesAndSampleTimerSettings) {
    Board b;
    ASSERT_EQ(b.Load(/*trace=*/true), 0);
    b.RunForMs(5);
    const std::vector<Transition> t = CycleTrace(b.log->text());
    ASSERT_GE(t.size(), 7u) << b.log->text();
    const Transition expected[] = {{0, 1, 2, 500},  {0, 2, 3, 500},   {0, 3, 4, 500},
                                   {0, 4, 12, 100}, {0, 12, 13, 100}, {0, 13, 14, 0},
                                   {0, 14, 14, 0}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(t[i].from, expected[i].from) << i;
        EXPECT_EQ(t[i].to, expected[i].to) << i;
        EXPECT_EQ(t[i].setto, expected[i].setto) << i;
    }
    // Each state's sample comes after the one-shot time the previous one set. The trace is taken
    // at the end of a state's work: state 3 (entry 2) resets the serial bus (two 10 µs halves of
    // the reset pulse) and the analog converter (100 µs, then a 2 µs reset pulse), and its bus
    // accesses take their time; every other state's work takes no board time.
    for (std::size_t i = 1; i < 6; ++i) {
        if (i == 2) {
            EXPECT_GE(t[i].t_us - t[i - 1].t_us, t[i - 1].setto + 122) << i;
            EXPECT_LE(t[i].t_us - t[i - 1].t_us, t[i - 1].setto + 200) << i;
        } else {
            EXPECT_EQ(t[i].t_us - t[i - 1].t_us, t[i - 1].setto) << i;
        }
    }
    // The first periodic sample comes one sample time minus 50 µs after the switch.
    EXPECT_EQ(t[6].t_us - t[5].t_us, 950);
}

TEST(Cycle, MeanSamplePeriodIsExactlyTheSampleTime) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(3000);  // beyond sample 2003, where the period extremes start
    const std::uint32_t samples0 = SysGlobal->samplecount;
    b.RunForMs(10000);
    EXPECT_EQ(SysGlobal->samplecount - samples0, 10000u);
    EXPECT_EQ(ZmuStatus->sampleperiod, 1000u);
    EXPECT_EQ(ZmuStatus->sampleperiodmin, 1000u);
    EXPECT_EQ(ZmuStatus->sampleperiodmax, 1000u);
    EXPECT_EQ(ZmuStatus->timeouts, 0u);
    EXPECT_EQ(b.card->watchdog_interrupts(), 0u);
    EXPECT_EQ(ZmuStatus->uptime, 13u);
    EXPECT_EQ(ZmuStatus->ndxrstatus, 14u);
}

TEST(Cycle, WatchdogRestartsAStoppedSampleTimer) {
    Board b({{"SampleTime", "2000"}});
    ASSERT_EQ(b.Load(true), 0);
    b.RunForMs(100);
    // Sample interrupts stop coming: the watchdog fires three sample times after the last one
    // and restarts the sample timer; while they stay away it fires every sample time.
    b.log->clear();
    zmu::board::disable_irq(zmu::board::kIrqSample);
    const std::uint32_t samples = ZmuStatus->samples;
    b.RunForMs(13);
    EXPECT_EQ(ZmuStatus->samples, samples);
    const std::string log = b.log->text();
    const std::vector<long long> at = WatchdogTrace(log, 14);
    ASSERT_EQ(at.size(), 4u) << log;
    // One sample time apart (the handler's own bus accesses add a microsecond or so).
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 2000, 5);
    EXPECT_EQ(ZmuStatus->timeouts, 4u);
    // Interrupts back: the cycle runs again without a reset.
    zmu::board::enable_irq(zmu::board::kIrqSample);
    b.RunForMs(20);
    EXPECT_GT(ZmuStatus->samples, samples);
    EXPECT_EQ(NdxrStatus, 14);
}

TEST(Cycle, WatchdogReinitialisesControllersAfterATenthOfASecondInReset) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    zmu::board::disable_irq(zmu::board::kIrqSample);
    NdxrStatus = 2;  // a reset in progress when the interrupts stopped
    SysGlobal->speccmd = 4242;
    b.RunForMs(150);
    EXPECT_EQ(ZmuStatus->watchdogresets, 1u);
    EXPECT_EQ(SysGlobal->speccmd, 0);
    zmu::board::enable_irq(zmu::board::kIrqSample);
}

// The controller reset of a running controller: the LEDs dark and the host's line dropped, the
// records initialised again, then the axis controllers' part (event flags and alarm masks
// cleared, every axis initialised); a later reset allocates no spooler block and succeeds.
TEST(Cycle, TheControllerResetRunsTheRunTimesStepsAroundTheAxisControllers) {
    Board b({{"NumberAxis", "2"}});
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(5);
    zmu::board::disable_irq(zmu::board::kIrqSample);
    zmu::board::disable_irq(zmu::board::kIrqWatchdog);
    bool reset = false;
    std::int32_t green = -1, line = -1;
    ASSERT_TRUE(b.Run(
        [&] {
            MFWrLedGn(0);
            MFWrIrqPc(0);
            gcncp.eventerr[3] = 1;
            SysGlobal->alarmmask[4] = 0x7;
            GdC[1].rp = 5.0;
            reset = ControllerReset();
            green = MFRdLedGn();
            line = MFRdIrqPc();
        },
        zmu::board::ContextKind::Sample));
    EXPECT_TRUE(reset);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(gcncp.eventerr[3], 0);
    EXPECT_EQ(SysGlobal->alarmmask[4], 0);
    EXPECT_EQ(GdC[1].rp, 0.0);
    EXPECT_FALSE(zmu::motion::CtrlrFirstReset());
    zmu::board::enable_irq(zmu::board::kIrqWatchdog);
    zmu::board::enable_irq(zmu::board::kIrqSample);
}

TEST(Cycle, SerialBusReceiveErrorReentersThroughState12) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(10);
    b.log->clear();
    ndxr_trace = zmu::runtime::kNdxrTraceAll;
    SdiFailNextReceives(1);
    b.RunForMs(5);
    ndxr_trace = 0;
    const std::vector<Transition> t = CycleTrace(b.log->text());
    ASSERT_GE(t.size(), 3u) << b.log->text();
    EXPECT_EQ(t[0].from, 14);
    EXPECT_EQ(t[0].to, 12);
    EXPECT_EQ(t[0].setto, 100);
    EXPECT_EQ(t[1].to, 13);
    EXPECT_EQ(t[2].to, 14);
    EXPECT_EQ(t[2].setto, 0);
    EXPECT_EQ(ZmuStatus->rxdataerr, 1u);
}

TEST(Cycle, PerMotorTypeRoutingAtStateThree) {
    // Axes of types 0 (incremental), 2 (SSI), 31 (BiSS-C), 13 (virtual) and 1 (stepper).
    Board b({{"NumberAxis", "5"},
             {"MT0", "0"},
             {"MT1", "24"},
             {"MT2", "31"},
             {"MT3", "13"},
             {"MT4", "12"}});
    ASSERT_EQ(b.Load(), 0);
    ASSERT_EQ(GdC[1].motortype, 2);
    for (int a = 0; a < 5; ++a) {
        GdC[a].digi = 0xE0000;
        GdC[a].bissflags = 7;
        GdC[a].dacval = 55;
        GdC[a].rp = 3.0;
        GdC[a].enccount = 9.0;
    }
    ASSERT_TRUE(b.Run([] { NDXRResetEncoderFlags(); }));
    EXPECT_EQ(GdC[0].digi, 0u);        // incremental flags reset
    EXPECT_EQ(GdC[1].digi, 0xE0000u);  // SSI: not the incremental flags
    EXPECT_EQ(GdC[2].bissflags, 0);    // BiSS-C flags reset
    EXPECT_EQ(GdC[0].bissflags, 7);
    ASSERT_TRUE(b.Run([] { NDXRInitMcpRegs(); }));
    EXPECT_EQ(GdC[0].dacval, 0);   // servo output
    EXPECT_EQ(GdC[1].dacval, 0);   // SSI servo
    EXPECT_EQ(GdC[4].dacval, 55);  // stepper output
    EXPECT_EQ(GdC[3].dacval, 55);  // virtual axis: no output
    ASSERT_TRUE(b.Run([] { NDXRZeroRpRegs(); }));
    EXPECT_EQ(GdC[3].rp, 0.0);  // virtual: rp cleared directly
    EXPECT_EQ(GdC[2].rp, 3.0);
    ASSERT_TRUE(b.Run([] { NDXRResetEncoderPosition(); }));
    EXPECT_EQ(GdC[0].enccount, 0.0);
    EXPECT_EQ(GdC[4].enccount, 0.0);
    EXPECT_EQ(GdC[1].enccount, 9.0);
}

TEST(Cycle, AxisWithoutPositionSourceIsReportedOnce) {
    Board b({{"NumberAxis", "10"}});  // axes 8 and 9 have no type and no position source
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(20);
    const std::string log = b.log->text();
    EXPECT_NE(log.find("No valid rp-Source defined at axis 9\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("No valid rp-Source defined at axis 10"), std::string::npos);
}

// A stepper without position source (motor type 22, source 15) has the error source: it is
// reported and its rp is 0. Sources 5, 15 and 16 are the error source; 12 reads a DS402 drive.
TEST(Cycle, AStepperWithoutPositionSourceReportsItAndHasRpZero) {
    Board b({{"NumberAxis", "3"}, {"MTDEFAULT", "1"}, {"MT2", "22"}});  // steppers
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(5);
    ASSERT_EQ(GdC[2].enctab, 15);
    GdC[2].rp = 5.0;
    b.RunForMs(5);
    EXPECT_EQ(GdC[2].rp, 0.0);
    EXPECT_TRUE(b.Logged("No valid rp-Source defined at axis 3\n")) << b.log->text();
    for (int source : {5, 15, 16}) EXPECT_EQ(pReadRpCallback[source], pReadRpCallback[0]) << source;
    EXPECT_NE(pReadRpCallback[12], pReadRpCallback[0]);
}

TEST(Cycle, AmplifierEnableByteCarriesTheLowEightAxes) {
    Board b({{"NumberAxis", "10"}});
    ASSERT_EQ(b.Load(), 0);
    for (int a = 0; a < 10; ++a) GdC[a].ctrlrflags |= 0x8000;
    GdC[2].ctrlrflags &= ~0x8000u;
    b.RunForMs(3);
    EXPECT_EQ(b.card->cpld().device_param(), 0xFB);
}

TEST(Cycle, StatisticsResetOnceAtSample2000) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    while (SysGlobal->samplecount < 1990) b.RunForMs(1);
    TimerDiffMax = 0x12345;
    ZmuStatus->timeouts = 9;
    b.RunForMs(20);
    EXPECT_EQ(SysGlobal->timerreset, 0);
    EXPECT_EQ(ZmuStatus->timeouts, 0u);
    EXPECT_LT(TimerDiffMax, 0x12345u);
}

TEST(TaskTimer, PendingListRunsOneElementPerTickLastFirst) {
    // Dummy axes: their position is what the set operation writes.
    Board b({{"MT0", "14"}, {"MT1", "14"}});
    ASSERT_EQ(b.Load(), 0);
    ASSERT_TRUE(b.Run([] { zmu_nc_hrtimer_stop(); }));  // the ticks below are the only ones
    NdxrCmdPending = {};
    NdxrCmdPending.code = 9;
    NdxrCmdPending.count = 2;
    NdxrCmdPending.axis[0] = 0;
    NdxrCmdPending.axis[1] = 1;
    NdxrCmdPending.value[0] = 5.0;
    NdxrCmdPending.value[1] = 7.0;
    ASSERT_TRUE(b.Run([] { EXPECT_EQ(HrTimerNCTick(), kTaskTimerPeriodUs); },
                      zmu::board::ContextKind::TaskTimer));
    b.RunForMs(2);
    EXPECT_EQ(GdC[1].rp, 7.0);
    EXPECT_EQ(GdC[0].rp, 0.0);
    EXPECT_EQ(NdxrCmdPending.count, 1);
    ASSERT_TRUE(b.Run([] { HrTimerNCTick(); }, zmu::board::ContextKind::TaskTimer));
    b.RunForMs(2);
    EXPECT_EQ(GdC[0].rp, 5.0);
    EXPECT_EQ(NdxrCmdPending.code, 0);
}

TEST(TaskTimer, ATaskProgramsSetPositionsReachEveryAxis) {
    // Dummy axes: their position is what the set operation writes.
    Board b({{"NumberAxis", "3"}, {"MT0", "14"}, {"MT1", "14"}, {"MT2", "14"}});
    ASSERT_EQ(b.Load(), 0);
    // Globals over the axis map, the values 5, 7 and 9 into the value list, then set positions
    // of axis variables 0 to 2.
    namespace op = zmu::wire::op;
    const double targets[] = {5.0, 7.0, 9.0};
    std::vector<std::uint32_t> words = {zmu::wire::OpcodeWord(op::Reserve, 1), 104};
    for (double v : targets) {
        std::uint32_t d[2];
        std::memcpy(d, &v, sizeof d);
        words.insert(words.end(), {zmu::wire::OpcodeWord(op::PushDouble, 1), d[0], d[1],
                                   zmu::wire::OpcodeWord(op::ValueDouble, 1)});
    }
    words.insert(words.end(), {zmu::wire::OpcodeWord(op::Shp, 2), 3, 0, 4, 8,
                               zmu::wire::OpcodeWord(op::End, 3)});
    ASSERT_TRUE(b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        std::int32_t size = 0;
        std::uint8_t* code = NCTaskCode(0, &size);
        std::memcpy(code + 1536, words.data(), 4 * words.size());
        NCCommand(57, 0);
    }));
    b.RunForMs(20);
    EXPECT_EQ(GdNcs[0].tskerr, 0) << b.log->text();
    EXPECT_EQ(NdxrCmdPending.code, 0);
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        ASSERT_GT(GdC[a].rpfactor, 0.0);
        EXPECT_EQ(GdC[a].rp, std::round(targets[a] * GdC[a].rpfactor));
    }
}

TEST(TaskTimer, ATaskProgramsChainedLineIsCheckedForCutVelocityAndSpooled) {
    const struct {
        std::int32_t cutvelcfg;
        std::int32_t error;
        std::int32_t spooled;
    } cases[] = {
        {0, 0, 1},
        {0x01000021, 0, 1},     // cut axis 0 with the radius sources 1 and 2: valid
        {0x01000020, 8192, 0},  // no cut axis: invalid, nothing spooled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutvelcfg);
        Board b({{"NumberAxis", "3"}, {"MT0", "14"}, {"MT1", "14"}, {"MT2", "14"}});
        ASSERT_EQ(b.Load(), 0);
        // Globals over the axis map, the values 1 and 2, a chained absolute line of axis
        // variables 0 and 1, then a STOP: the run goes on (an end would give up the line, which
        // was never started).
        namespace op = zmu::wire::op;
        std::vector<std::uint32_t> words = {zmu::wire::OpcodeWord(op::Reserve, 1), 104};
        for (double v : {1.0, 2.0}) {
            std::uint32_t d[2];
            std::memcpy(d, &v, sizeof d);
            words.insert(words.end(), {zmu::wire::OpcodeWord(op::PushDouble, 1), d[0], d[1],
                                       zmu::wire::OpcodeWord(op::ValueDouble, 1)});
        }
        words.insert(words.end(), {zmu::wire::OpcodeWord(op::Smla, 2), 2, 0, 4,
                                   zmu::wire::OpcodeWord(op::Stop, 3)});
        ASSERT_TRUE(b.Run([&] {
            zmu::board::MutexGuard g(mxi_mutex);
            gcncp.TRAC = 100.0;
            gcncp.TRVL = 10.0;
            gcncp.CUTVELCFG = c.cutvelcfg;
            std::int32_t size = 0;
            std::memcpy(NCTaskCode(0, &size) + 1536, words.data(), 4 * words.size());
            NCCommand(57, 0);
        }));
        b.RunForMs(10);
        EXPECT_EQ(GdNcs[0].tskerr, c.error) << b.log->text();
        EXPECT_EQ(GdC[0].nspooled, c.spooled);
        EXPECT_EQ(GdC[1].nspooled, c.spooled);
    }
}

TEST(TaskTimer, WaitsForMxiMutexWithoutBlocking) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    NdxrCmdPending.code = 33;
    NdxrCmdPending.count = 1;
    ASSERT_TRUE(b.Run([&b] {
        mxi_mutex.lock();
        bool done = false;
        zmu::board::Context& t =
            b.kernel().spawn("tick", zmu::board::ContextKind::TaskTimer, [&done] {
                HrTimerNCTick();
                done = true;
            });
        (void)t;
        zmu::board::msleep(2);
        EXPECT_TRUE(done);  // the tick returned although the mutex was held
        EXPECT_EQ(NdxrCmdPending.count, 1);
        mxi_mutex.unlock();
    }));
    NdxrCmdPending = {};
}

}  // namespace
}  // namespace runtime_test
