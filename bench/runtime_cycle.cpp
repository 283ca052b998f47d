// Cost of one running sample: the sample interrupt's handler (IrqT1Handler: timer status,
// zrmos_rt_mutex, NDXRIrqHandler with every step of the running sample, the per-motor-type
// dispatch over 26 axes, the drivers, statistics) on the simulated board with its devices and
// plant. The module is loaded and started as the board program does; then the board's own sample
// and watchdog interrupts are masked, the sample timer and the task timer stopped, and a context
// of the sample's priority calls the handler again and again.
//
// Every device access takes its bus time (the simulated board's 100 ns): a sample is timed until
// the bus has done its accesses, and the next starts 50 µs of board time later with an idle bus
// and serial-bus sequencer, as samples do that come at least 100 µs apart. Reported: mean
// (manual time) and the p50, p90 and p99 of the single samples. In real time a sample is also
// slowed by whatever interrupts its core (on a virtual machine the host's timer ticks, tens of µs
// about once a millisecond); that tail reaches p99 once a sample takes more than about a
// hundredth of the interval between two of them.
//
// The "all drivers" cases give the eight axes with channel hardware one type of each family of
// the motor-type table (incremental servo, SSI servo, BiSS-C servo, PWM servo, stepper with
// incremental feedback, analog input with PWM, analog input with D/A, stepper with SSI), both
// serial buses in use, the analog converter read every sample, and virtual axes 8 to 25. The
// absolute encoders clock at 4 MHz; the plant behind the channels sends their frames.
//
// The "jogging" cases close the loops of all 26 axes and jog each of them a long way before the
// measured samples, so that every axis moves through all of them (profile generator, position
// loop, outputs). Counters: moving_axes (axes whose desired position changed over the measured
// samples). The allocation case runs 10^6 such samples in simulated time with a counting
// operator new and reports the allocations made meanwhile (target: none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "runtime/interrupts.h"
#include "runtime/module.h"
#include "runtime/records.h"
#include "runtime/startup.h"
#include "runtime/tasktimer.h"
#include "runtime/timers.h"
#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/zmuboard/simcard.h"
#include "all_drivers_board.h"

// Counting allocator: every operator new of the process while `g_count_allocations` is set. The
// C allocator is reached through pointers, so that the compiler does not pair its calls with the
// operators it sees inlined here.
namespace {
std::atomic<bool> g_count_allocations{false};
std::atomic<long long> g_allocations{0};
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
}  // namespace

void* operator new(std::size_t n) {
    if (g_count_allocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = g_malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { g_free(p); }
void operator delete[](void* p) noexcept { g_free(p); }
void operator delete(void* p, std::size_t) noexcept { g_free(p); }
void operator delete[](void* p, std::size_t) noexcept { g_free(p); }

namespace {

void JogAllAxes() {
    mxi_mutex.lock();
    bench_board::JogAllAxesLocked();
    mxi_mutex.unlock();
}

struct Measured {
    std::vector<double> ns;  // compute time of each sample
    int moving_axes = 0;
    long long allocations = 0;
};

Measured MeasureSamples(zmu::board::TimeMode mode, const char* axes, int samples,
                        bool all_drivers = false, bool jogging = false, bool keep_times = true) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.set("NumberAxis", axes);
    if (all_drivers) bench_board::AllDrivers(o);
    zmuboard::SimCard card(std::move(o));
    if (all_drivers) bench_board::AllDriversPlant(card);
    zmu::board::LogCapture quiet;  // start-up messages are not part of the figures
    zmu::board::Kernel& k = card.kernel();

    int loaded = -1;
    zmu::board::Context& insmod =
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); });
    k.run_until_done(insmod);
    Measured m;
    std::vector<double>& ns = m.ns;
    if (loaded != 0) return m;
    ns.reserve(keep_times ? samples : 0);
    std::vector<double> dp_before(zmu::wire::kMaxAxes);
    if (jogging) {  // from the host's side of the mailbox lock, while the cycle runs
        zmu::board::Context& host =
            k.spawn("host", zmu::board::ContextKind::Main, [] { JogAllAxes(); });
        k.run_until_done(host);
    }

    zmu::board::Context& bench = k.spawn(
        "bench", zmu::board::ContextKind::Sample,
        [&] {
            zmu::board::disable_irq(zmu::board::kIrqSample);
            zmu::board::disable_irq(zmu::board::kIrqWatchdog);
            // The sample timer's expiries and the task timer's ticks would only come between the
            // measured samples (they are other contexts' work, on the same core).
            TX49_StopTimer(1);
            zmu_nc_hrtimer_stop();
            auto wait_for_bus = [&card] {
                if (const std::int64_t lead = card.bus_lead_ns(); lead > 0)
                    zmu::board::ndelay(static_cast<std::uint32_t>(lead));
            };
            if (jogging) {
                for (int i = 0; i < 100; ++i) {  // under way before the measured samples
                    wait_for_bus();
                    zmu::board::udelay(50);
                    IrqT1Handler(zmu::board::kIrqSample, nullptr);
                }
            }
            for (int a = 0; a < AxisCount(); ++a) dp_before[a] = GdC[a].dp;
            g_allocations = 0;
            g_count_allocations = !keep_times;
            for (int i = 0; i < samples; ++i) {
                wait_for_bus();
                zmu::board::udelay(50);
                const auto t0 = std::chrono::steady_clock::now();
                IrqT1Handler(zmu::board::kIrqSample, nullptr);
                wait_for_bus();
                const auto t1 = std::chrono::steady_clock::now();
                if (keep_times) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            }
            g_count_allocations = false;
            m.allocations = g_allocations;
            for (int a = 0; a < AxisCount(); ++a) m.moving_axes += GdC[a].dp != dp_before[a];
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        },
        zmu::board::kDefaultPriority);
    k.run_until_done(bench);
    zmu::board::Context& rmmod =
        k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); });
    k.run_until_done(rmmod);
    return m;
}

void SampleCycle(benchmark::State& state, zmu::board::TimeMode mode, const char* axes,
                 bool all_drivers = false, bool jogging = false) {
    constexpr int kSamples = 20000;
    Measured m = MeasureSamples(mode, axes, kSamples, all_drivers, jogging);
    std::vector<double>& ns = m.ns;
    if (ns.empty()) {
        state.SkipWithError("the run-time did not start");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p90_ns"] = ns[static_cast<std::size_t>(0.90 * (ns.size() - 1))];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["max_ns"] = ns.back();
    state.counters["target_p99_ns"] = 25000;
    if (jogging) state.counters["moving_axes"] = m.moving_axes;
}

// Heap allocations in the sample path: 10^6 samples with every axis jogging, in simulated time
// (the path is the same in both time modes; simulated time runs it faster).
void SampleCycleAllocations(benchmark::State& state, bool all_drivers) {
    constexpr int kSamples = 1000000;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Measured m = MeasureSamples(zmu::board::TimeMode::Simulated, "26", kSamples, all_drivers,
                                    true, false);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["samples"] = kSamples;
        state.counters["allocations"] = static_cast<double>(m.allocations);
        state.counters["target_allocations"] = 0;
        state.counters["moving_axes"] = m.moving_axes;
    }
}

// Real-time mode: board calls cost what they cost on the machine.
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes, zmu::board::TimeMode::RealTime, "26")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_3_axes, zmu::board::TimeMode::RealTime, "3")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_all_drivers, zmu::board::TimeMode::RealTime, "26", true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
// Every axis jogging (the all-drivers configuration: eight axes of every family on the plant and
// 18 virtual ones).
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_jogging, zmu::board::TimeMode::RealTime, "26", false, true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_all_drivers_jogging, zmu::board::TimeMode::RealTime, "26",
                  true, true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycleAllocations, sim_26_axes_all_drivers_jogging, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Simulated time: every board call is also a preemption point of the simulated scheduler.
BENCHMARK_CAPTURE(SampleCycle, sim_26_axes, zmu::board::TimeMode::Simulated, "26")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, sim_26_axes_all_drivers, zmu::board::TimeMode::Simulated, "26", true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
