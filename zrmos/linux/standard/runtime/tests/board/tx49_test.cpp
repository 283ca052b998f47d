// The TX49 timers as registers on board time, and the controller's timer
// driver (SetTO and its helpers) on top of them, in simulated time (and one
// case in real time, where match events can come late).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "board/timers.h"
#include "board/boarddev.h"
#include "zmu/board/iomap.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/board/tx49.h"
#include "zmu/simboard/bitstream.h"
#include "zmu/simboard/fpga.h"
#include "zmu/wire/sysglobal.h"

using namespace zmu::runtime;

// The module's record that SetTO reads the sample time from.
namespace zmu::runtime {
zmu::wire::SysGlobal* SysGlobal;
}

using namespace zmu::board;
using namespace zmu::board::tx49;

namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000000;
constexpr uint32_t kTimer1 = kTx49TimerStride;

// A board with the TX49 timers mapped where the controller finds them and a
// sample handler that, like the controller's, clears timer 1's status.
class Tx49Board : public ::testing::Test {
  protected:
    explicit Tx49Board(BoardClocks clocks = {}, TimeMode mode = TimeMode::Simulated) {
        KernelConfig cfg;
        cfg.clocks = clocks;
        cfg.mode = mode;
        kernel = Kernel::create(cfg);
        irc = std::make_unique<Tx49Irc>();
        timers = std::make_unique<Tx49Timers>(*kernel, *irc);
        map_registers(kTx49TimerBase, *timers);
        map_registers(kTx49IrcBase, *irc);
        sysglobal.sampletime = 1000;
        SysGlobal = &sysglobal;
        tmrmode[0] = tmrmode[1] = tmrmode[2] = 0;
        EXPECT_EQ(request_irq(kIrqSample, &Tx49Board::sample_irq, 0, "zrmosisr", this), 0);
    }

    ~Tx49Board() override {
        free_irq(kIrqSample, this);
        unmap_registers(*timers);
        unmap_registers(*irc);
        timers.reset();
        kernel.reset();
        SysGlobal = nullptr;
    }

    static IrqReturn sample_irq(int, void* dev) {
        auto* b = static_cast<Tx49Board*>(dev);
        b->samples.push_back(now_ns() / kUs);
        ioremap(kTx49TimerBase + kTimer1).write32(TISR, 0);
        if (b->on_sample) b->on_sample(b->samples.size());
        return IRQ_HANDLED;
    }

    std::unique_ptr<Kernel> kernel;
    std::unique_ptr<Tx49Irc> irc;
    std::unique_ptr<Tx49Timers> timers;
    zmu::wire::SysGlobal sysglobal{};
    std::vector<int64_t> samples;  // µs of every sample interrupt
    std::function<void(size_t n)> on_sample;
};

class Tx49At66MHz : public Tx49Board {
  protected:
    Tx49At66MHz() : Tx49Board({300000000, 66666666, 66666666}) {}
};

class Tx49RealTime : public Tx49Board {
  protected:
    Tx49RealTime() : Tx49Board({}, TimeMode::RealTime) {}
};

}  // namespace

// ---- The timer registers ----

TEST_F(Tx49Board, AnIntervalTimerMatchesCompareAOnceOrPeriodicallyWithZeroClear) {
    RegWindow t0 = ioremap(kTx49TimerBase);
    t0.write32(CPRA, 250);  // 10 µs at 25 MHz
    t0.write32(ITMR, ITMR_TIIE);
    t0.write32(TCR, TCR_TCE | TCR_CRE | MODE_INTERVAL);
    kernel->run_until(10 * kUs - 1);
    EXPECT_EQ(t0.read32(TISR), 0u);
    EXPECT_EQ(timers->counter(0), 249u);
    kernel->run_until(10 * kUs);
    EXPECT_EQ(t0.read32(TISR), TISR_TIIS);
    kernel->run_until(1 * kMs);
    EXPECT_EQ(timers->counter(0), 250u);  // one shot: the counter holds

    t0.write32(TISR, 0);
    t0.write32(TCR, TCR_CRE);  // stop; counter reset
    EXPECT_EQ(timers->counter(0), 0u);
    t0.write32(ITMR, ITMR_TIIE | ITMR_TZCE);
    t0.write32(TCR, TCR_TCE | TCR_CRE | MODE_INTERVAL);
    kernel->run_until(1 * kMs + 25 * kUs);
    EXPECT_EQ(t0.read32(TISR), TISR_TIIS);
    EXPECT_EQ(timers->counter(0), 125u);  // restarted at 1020 µs

    t0.write32(TCR, 0);  // stop without counter reset: the counter holds
    kernel->run_until(2 * kMs);
    EXPECT_EQ(timers->counter(0), 125u);
}

TEST_F(Tx49Board, StatusBitsClearOnlyWhereWrittenAsZero) {
    RegWindow t2 = ioremap(kTx49TimerBase + 2 * kTx49TimerStride);
    t2.write32(CPRA, 25);
    t2.write32(CPRB, 50);
    t2.write32(TCR, TCR_TCE | TCR_CRE | MODE_PULSE);
    kernel->run_until(2 * kUs);
    EXPECT_EQ(t2.read32(TISR), TISR_TPIAS | TISR_TPIBS);
    t2.write8(TISR, static_cast<uint8_t>(~TISR_TPIAS));
    EXPECT_EQ(t2.read32(TISR), TISR_TPIBS);
    t2.write16(TISR + 2, 0);  // the upper half holds no status bit
    EXPECT_EQ(t2.read32(TISR), TISR_TPIBS);
    t2.write32(TISR, 0);
    EXPECT_EQ(t2.read32(TISR), 0u);
    EXPECT_TRUE(samples.empty());  // timer 2 raises no line
}

TEST_F(Tx49Board, OnlyARoutedTimerOneRaisesTheSampleLine) {
    RegWindow t1 = ioremap(kTx49TimerBase + kTimer1);
    t1.write32(CPRA, 25);
    t1.write32(ITMR, ITMR_TIIE | ITMR_TZCE);
    t1.write32(TCR, TCR_TCE | TCR_CRE | MODE_INTERVAL);
    kernel->run_until(5 * kUs);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(t1.read32(TISR) & TISR_TIIS, TISR_TIIS);
    t1.write32(TISR, 0);
    TX49_SetupTimer1();
    EXPECT_EQ(irc->read32(IRC_TIMER1_WORD) & IRC_TIMER1_LEVEL, IRC_TIMER1_LEVEL);
    kernel->run_until(6 * kUs);
    EXPECT_EQ(samples, (std::vector<int64_t>{6}));
}

// ---- The driver ----

TEST(Tx49Counts, FollowTheBusClockInIntegerSteps) {
    struct Case {
        uint32_t imbus_hz;
        int us;
        uint32_t counts;
    } cases[] = {
        {50000000, 1000, 25000},  {50000000, 950, 23750}, {50000000, 10, 250},
        {66666666, 1000, 33333},  {66666666, 950, 31666}, {66666666, 100, 3333},
        {66666666, 5000, 166665}, {50000000, 0, 0},
    };
    for (const auto& c : cases) {
        KernelConfig cfg;
        cfg.clocks.imbus_hz = c.imbus_hz;
        auto k = Kernel::create(cfg);
        EXPECT_EQ(TX49_Counts(c.us), c.counts) << c.imbus_hz << " Hz, " << c.us << " µs";
    }
}

TEST_F(Tx49Board, SetTOProgramsTheSampleTimerAsTheCycleExpects) {
    struct Call {
        int64_t at_us;
        int us;  // SetTO argument
    };
    struct Case {
        const char* what;
        int sampletime;
        std::vector<Call> calls;        // from a context, at fixed times
        std::vector<int> from_handler;  // SetTO of the n-th sample handler
        int64_t until_us;
        std::vector<int64_t> expected;  // µs of the sample interrupts
    } cases[] = {
        {"periodic: once per sample time, 50 us before the end of each period",
         1000,
         {{0, 0}},
         {},
         3500,
         {950, 1950, 2950}},
        {"periodic with 500 us", 500, {{0, 0}}, {}, 1500, {450, 950, 1450}},
        {"SetTO(0) twice in a row programs the timer once",
         1000,
         {{0, 0}, {300, 0}},
         {},
         3500,
         {950, 1950, 2950}},
        {"SetTO(100) reprograms at every call", 1000, {{0, 100}, {50, 100}}, {}, 1000, {150}},
        {"a one-shot fires once", 1000, {{0, 10}}, {}, 5000, {10}},
        {"one-shot and periodic take turns",
         1000,
         {{0, 0}, {1200, 100}, {1400, 0}},
         {},
         3500,
         {950, 1300, 2350, 3350}},
        {"start-up: 10, then 500, 500, 500, 100 and 100 us, then periodic",
         1000,
         {{0, 10}},
         {500, 500, 500, 100, 100, 0, 0, 0},
         4000,
         {10, 510, 1010, 1510, 1610, 1710, 2660, 3660}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        samples.clear();
        tmrmode[1] = 0;
        sysglobal.sampletime = c.sampletime;
        RegWindow t1 = ioremap(kTx49TimerBase + kTimer1);
        t1.write32(TCR, TCR_CRE);  // stopped, as after the previous case
        t1.write32(TISR, 0);
        TX49_SetupTimer1();
        int64_t start = kernel->clock_ns() / kUs;
        on_sample = [&](size_t n) {
            if (n <= c.from_handler.size()) SetTO(c.from_handler[n - 1]);
        };
        Context& script = kernel->spawn("main", ContextKind::Main, [&] {
            for (const Call& call : c.calls) {
                sleep_until((start + call.at_us) * kUs);
                SetTO(call.us);
            }
        });
        kernel->run_until((start + c.until_us) * kUs);
        EXPECT_TRUE(kernel->run_until_done(script, kernel->clock_ns()));
        std::vector<int64_t> relative;
        for (int64_t t : samples) relative.push_back(t - start);
        EXPECT_EQ(relative, c.expected);
        TX49_StopTimer(1);
    }
}

TEST_F(Tx49Board, TenSimulatedSecondsOfSampleInterrupts) {
    TX49_SetupTimer1();
    SetTO(0);
    kernel->run_until(10000 * kMs);
    ASSERT_EQ(samples.size(), 10000u);
    EXPECT_EQ(samples.front(), 950);
    for (size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i] - samples[i - 1], 1000) << i;
    // Every device event wakes the board: the end of each period (compare B, which raises
    // nothing) is applied at the next look at the timer, so there is one event per sample.
    EXPECT_EQ(kernel->event_count(), 10000u);
}

// Timers 0 and 2 drive no line, and timer 1's matches without an enabled interrupt raise nothing:
// they take no device events, yet whoever reads the registers finds every match applied.
TEST_F(Tx49Board, MatchesThatRaiseNothingTakeNoEventsButShowInTheRegisters) {
    struct Case {
        const char* what;
        int timer;
        uint32_t mode, cpra, cprb, itmr, pgmr;
        uint32_t status;  // after 10.5 periods of 100 counts (4 µs at 25 MHz)
    };
    const Case cases[] = {
        {"timer 0 periodic interval", 0, MODE_INTERVAL, 100, 0, ITMR_TIIE | ITMR_TZCE, 0,
         TISR_TIIS},
        {"timer 2 pulse generator", 2, MODE_PULSE, 50, 100, 0, PGMR_TPIAE | PGMR_TPIBE,
         TISR_TPIAS | TISR_TPIBS},
        {"timer 1 pulse generator, no interrupt enabled", 1, MODE_PULSE, 50, 100, 0, 0,
         TISR_TPIAS | TISR_TPIBS},
        {"timer 1 interval one-shot, no interrupt enabled", 1, MODE_INTERVAL, 100, 0, 0, 0,
         TISR_TIIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegWindow w = ioremap(kTx49TimerBase + c.timer * kTx49TimerStride);
        const uint64_t events = kernel->event_count();
        w.write32(TCR, 0);
        w.write32(TISR, 0);
        w.write32(CPRA, c.cpra);
        w.write32(CPRB, c.cprb);
        w.write32(ITMR, c.itmr);
        w.write32(PGMR, c.pgmr);
        w.write32(TCR, TCR_TCE | TCR_CRE | c.mode);
        kernel->run_until(kernel->clock_ns() + 42 * kUs);
        EXPECT_EQ(kernel->event_count(), events);
        EXPECT_EQ(w.read32(TISR), c.status);
        w.write32(TCR, 0);
    }
    EXPECT_TRUE(samples.empty());
}

// In real time a match event can come late: here the board's event thread is kept busy for longer
// than a whole period, so compare A's event runs after the period's end (compare B), and a
// register write comes while both matches wait for their events. The counter does not wait for
// its events: the period still ends at B and the sample interrupts go on (a model that looked for
// the next match from the late event's or the write's time would skip B and stop the sample
// cycle until the counter wrapped, minutes later).
//
// The event thread is held until the test lets it go, and the write waits until a whole period
// and more has passed since the hold began, so both matches are overdue at the write however
// late any thread of a loaded machine runs.
TEST_F(Tx49RealTime, ALateMatchEventSkipsNoPeriod) {
    std::atomic<int> count{0};
    Completion five("five samples"), fifteen("fifteen samples"), twenty_five("25 samples");
    on_sample = [&](size_t) {
        const int n = ++count;
        if (n == 5) five.complete();
        if (n == 15) fifteen.complete();
        if (n == 25) twenty_five.complete();
    };
    const auto hog_events = [this](int64_t us) {
        kernel->post([us] {
            const int64_t end = now_ns() + us * kUs;
            while (now_ns() < end) {
            }
        });
    };
    std::atomic<int64_t> held_since{-1};
    std::atomic<bool> release{false};
    const auto hold_events = [&] {
        kernel->post([&] {
            held_since = now_ns();
            const int64_t give_up = now_ns() + 60000 * kMs;  // a broken test ends, not hangs
            while (!release.load() && now_ns() < give_up) {
            }
        });
    };
    TX49_SetupTimer1();
    SetTO(0);
    ASSERT_TRUE(five.wait_timeout(20000 * kMs)) << count.load() << " samples";
    hog_events(1100);
    ASSERT_TRUE(fifteen.wait_timeout(20000 * kMs)) << count.load() << " samples";

    hold_events();
    // Both matches of the period overdue: more than one period (1000 µs) since the hold began.
    while (held_since.load() < 0 || now_ns() < held_since.load() + 1100 * kUs)
        std::this_thread::yield();
    RegWindow t1 = ioremap(kTx49TimerBase + kTimer1);
    t1.write32(CPRB, t1.read32(CPRB));  // the same period, written while matches are overdue
    release = true;
    EXPECT_TRUE(twenty_five.wait_timeout(20000 * kMs)) << count.load() << " samples";
    TX49_StopTimer(1);
}

TEST_F(Tx49At66MHz, ThePeriodIsWhatTheCountsGive) {
    TX49_SetupTimer1();
    SetTO(0);
    kernel->run_until(5 * kMs);
    // 31666 counts at 33.333333 MHz, then periods of 33333 counts.
    EXPECT_EQ(samples, (std::vector<int64_t>{949, 1949, 2949, 3949, 4949}));
}

// The module keeps the timer windows from its start to its stop; the board after a stop may
// place other timer blocks at the same addresses.
TEST_F(Tx49Board, TheTimerWindowsAreTheAttachedBoardsUntilTheStop) {
    Tx49WindowsAttach();
    EXPECT_EQ(Tx49Timer(1).block(), timers.get());
    EXPECT_EQ(Tx49Timer(2).base(), 2 * kTimer1);
    Tx49WindowsDetach();
    unmap_registers(*timers);
    Tx49Timers next(*kernel, *irc);
    ASSERT_TRUE(map_registers(kTx49TimerBase, next));
    EXPECT_EQ(Tx49Timer(1).block(), &next);
    EXPECT_EQ(Tx49Timer(1).base(), kTimer1);
    Tx49WindowsAttach();
    EXPECT_EQ(Tx49Timer(0).block(), &next);
    Tx49WindowsDetach();
    unmap_registers(next);
    map_registers(kTx49TimerBase, *timers);
}

TEST_F(Tx49Board, InterruptActiveShowsAPendingSample) {
    TX49_SetupTimer1();
    disable_irq(kIrqSample);  // the handler does not run, so nothing clears the status
    SetTO(0);
    kernel->run_until(949 * kUs);
    EXPECT_EQ(InterruptActive(), 0);
    kernel->run_until(950 * kUs);
    EXPECT_EQ(InterruptActive(), 1);
    enable_irq(kIrqSample);
    kernel->run_until(951 * kUs);
    EXPECT_EQ(InterruptActive(), 0);
    EXPECT_EQ(samples, (std::vector<int64_t>{950}));
}

TEST_F(Tx49Board, SetTOResultsAndRegistersPerMode) {
    RegWindow t0 = ioremap(kTx49TimerBase);
    RegWindow t1 = ioremap(kTx49TimerBase + kTimer1);
    struct Case {
        int timer, mode, result;
    } cases[] = {{3, 1, -1}, {-1, 1, -1}, {2, 2, -1}, {3, 2, -1}, {0, 7, 0}, {1, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TX49_SetTO(c.timer, c.mode, 1, 1000), c.result) << c.timer << "/" << c.mode;
    }
    for (int t : {0, 1, 2}) EXPECT_EQ(tmrmode[t], 0);
    for (auto fn : {TX49_StopTimer, TX49_RestartStartTimer, TX49_StartTimer}) {
        EXPECT_EQ(fn(3), -1);
        EXPECT_EQ(fn(-1), -1);
    }

    ASSERT_EQ(TX49_SetTO(0, 2, 1, 1000), 0);
    EXPECT_EQ(t0.read32(TCR), TCR_TCE | TCR_CRE | MODE_PULSE);
    EXPECT_EQ(t0.read32(CPRA), 25000u);
    EXPECT_EQ(t0.read32(PGMR), PGMR_FFI | PGMR_TPIBE);
    EXPECT_EQ(t0.read32(ITMR), 0u);
    EXPECT_EQ(tmrmode[0], 2);

    ASSERT_EQ(TX49_SetTO(1, 2, 0, 2000), 0);
    EXPECT_EQ(t1.read32(CPRA), 48750u);
    EXPECT_EQ(t1.read32(CPRB), 50000u);
    EXPECT_EQ(t1.read32(PGMR), PGMR_FFI);
    ASSERT_EQ(TX49_SetTO(1, 1, 1, 100), 0);
    EXPECT_EQ(t1.read32(TCR), TCR_TCE | TCR_CRE | MODE_INTERVAL);
    EXPECT_EQ(t1.read32(CPRA), 2500u);
    EXPECT_EQ(t1.read32(ITMR), ITMR_TIIE);
    EXPECT_EQ(t1.read32(PGMR), 0u);
    EXPECT_EQ(tmrmode[1], 1);

    TX49_StartTimer(2);
    EXPECT_EQ(ioremap(kTx49TimerBase + 2 * kTx49TimerStride).read32(ITMR) & ITMR_TZCE, ITMR_TZCE);
    TX49_StopTimer(2);
    EXPECT_EQ(ioremap(kTx49TimerBase + 2 * kTx49TimerStride).read32(TCR) & (TCR_TCE | TCR_CRE),
              TCR_CRE);
}

// ---- The FPGA timers (sample watchdog) ----

TEST(FpgaTimers, SetTimeoutMipsTimerRestartsTheWatchdogAndClearsItsPendingBit) {
    using namespace zmu::simboard;
    uint64_t now = 0;
    std::vector<int> lines;
    BusClock clock([&] { return now; });
    Fpga fpga(clock, [&](int line) { lines.push_back(line); });
    fpga.set_nconfig(false);
    fpga.set_nconfig(true);
    now += 10 * kMs;
    for (uint8_t byte : make_bitstream(1, 0, 64)) {
        for (int bit = 0; bit < 8; ++bit) fpga.clock_bit((byte >> bit) & 1);
    }
    ASSERT_TRUE(fpga.configured());
    FlexTMR_0 = RegWindow(&fpga, kFpgaTimer0);
    FlexTMR_1 = RegWindow(&fpga, kFpgaTimer1);
    FlexTMR_2 = RegWindow(&fpga, kFpgaTimer2);

    SetTimeoutMipsTimer(3000);
    EXPECT_EQ(fpga.timer_count_written(0), 3000);
    now += 3100 * kUs;
    fpga.poll();
    EXPECT_EQ(lines, (std::vector<int>{kIrqWatchdog}));
    EXPECT_EQ(FlexTMR_0.read8(6) & 1, 1);
    SetTimeoutMipsTimer(1000);
    EXPECT_EQ(FlexTMR_0.read8(6) & 1, 0);
    EXPECT_EQ(fpga.timer_count_written(0), 1000);

    OPTC_TimerStart(1, 77);
    EXPECT_EQ(fpga.timer_count_written(1), 77);
    OPTC_TimerStart(9, 5);  // anything else selects timer 0
    EXPECT_EQ(fpga.timer_count_written(0), 5);
    OPTC_TimerStart(2, 40);
    OPTC_TimerStop(2);
    EXPECT_EQ(fpga.timer_count_written(2), 0);
    FlexTMR_0 = FlexTMR_1 = FlexTMR_2 = RegWindow();
}
