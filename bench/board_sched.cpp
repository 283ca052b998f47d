// The board kernel's simulated time: what a context switch, a step of the
// virtual clock and a stretch of sample interrupts cost in wall time.
#include <benchmark/benchmark.h>

#include <functional>

#include "zmu/board/iomap.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/board/tx49.h"

using namespace zmu::board;

namespace {

constexpr int kBatch = 1000;

// Reports `count` events of the whole run as nanoseconds per event.
benchmark::Counter ns_per(double count) {
    return benchmark::Counter(count / 1e9,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Two contexts hand a token back and forth: every hand-over is a switch.
void BM_SimContextSwitch(benchmark::State& state) {
    KernelConfig cfg;
    cfg.cpu = static_cast<int>(state.range(0));
    auto k = Kernel::create(cfg);
    Semaphore go(0, "go"), ping(0, "ping"), pong(0, "pong");
    k->spawn(
        "echo", ContextKind::Other,
        [&] {
            for (;;) {
                ping.down();
                pong.up();
            }
        },
        20, true);
    k->spawn(
        "caller", ContextKind::Other,
        [&] {
            for (;;) {
                go.down();
                for (int i = 0; i < kBatch; ++i) {
                    ping.up();
                    pong.down();
                }
            }
        },
        10, true);
    k->run_until(0);
    uint64_t first = k->switch_count();
    for (auto _ : state) {
        go.up();
        k->run_until(0);
    }
    state.counters["ns_per_switch"] = ns_per(static_cast<double>(k->switch_count() - first));
}
// Argument: KernelConfig::kDefaultCpu (all contexts on one core) or kNoPinning.
BENCHMARK(BM_SimContextSwitch)
    ->Arg(KernelConfig::kDefaultCpu)
    ->Arg(KernelConfig::kNoPinning)
    ->UseRealTime();

// A device event that schedules its successor 1 µs later: each step moves
// the clock and runs one event, with no context involved.
void BM_SimClockStepEvent(benchmark::State& state) {
    auto k = Kernel::create({});
    std::function<void()> tick = [&] { k->schedule_event(k->clock_ns() + 1000, tick); };
    k->schedule_event(1000, tick);
    for (auto _ : state) k->run_until(k->clock_ns() + kBatch * 1000);
    state.counters["ns_per_step"] = ns_per(static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_SimClockStepEvent)->UseRealTime();

// A context that sleeps 1 µs at a time: each step is a timed wait that ends.
void BM_SimClockStepSleep(benchmark::State& state) {
    auto k = Kernel::create({});
    k->spawn(
        "sleeper", ContextKind::Other,
        [] {
            for (;;) sleep_until(now_ns() + 1000);
        },
        10, true);
    for (auto _ : state) k->run_until(k->clock_ns() + kBatch * 1000);
    state.counters["ns_per_step"] = ns_per(static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_SimClockStepSleep)->UseRealTime();

IrqReturn clear_sample(int, void* dev) {
    static_cast<RegWindow*>(dev)->write32(tx49::TISR, 0);
    return IRQ_HANDLED;
}

// The sample timer at 1000 µs for ten simulated seconds, with a handler that
// acknowledges each interrupt: 10000 interrupts per iteration.
void BM_SimTenSecondsOfSampleInterrupts(benchmark::State& state) {
    for (auto _ : state) {
        auto k = Kernel::create({});
        Tx49Irc irc;
        Tx49Timers timers(*k, irc);
        RegWindow t1(&timers, kTx49TimerStride);
        irc.write32(tx49::IRC_TIMER1_WORD, tx49::IRC_TIMER1_LEVEL);
        request_irq(kIrqSample, clear_sample, 0, "zrmosisr", &t1);
        t1.write32(tx49::CPRA, 23750);
        t1.write32(tx49::CPRB, 25000);
        t1.write32(tx49::PGMR, tx49::PGMR_TPIAE);
        t1.write32(tx49::TCR, tx49::TCR_TCE | tx49::TCR_CRE | tx49::MODE_PULSE);
        k->run_until(10000000000);
        free_irq(kIrqSample, &t1);
    }
    state.counters["ns_per_interrupt"] = ns_per(static_cast<double>(state.iterations()) * 10000);
}
BENCHMARK(BM_SimTenSecondsOfSampleInterrupts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
