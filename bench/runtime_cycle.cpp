// Cost of one running sample: the sample interrupt's handler (IrqT1Handler: timer status,
// zrmos_rt_mutex, NDXRIrqHandler with every step of the running sample, the per-motor-type
// dispatch over 26 axes, statistics) on the simulated board with its devices and plant. The
// module is loaded and started as the board program does; then the board's own sample and
// watchdog interrupts are masked and a context of the sample's priority calls the handler
// back to back. Reported: mean (manual time) and the p50 and p99 of the single samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/interrupts.h"
#include "runtime/startup.h"
#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/zmuboard/simcard.h"

namespace {

std::vector<double> MeasureSamples(zmu::board::TimeMode mode, const char* axes, int samples) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.set("NumberAxis", axes);
    zmuboard::SimCard card(std::move(o));
    zmu::board::LogCapture quiet;  // start-up messages are not part of the figures
    zmu::board::Kernel& k = card.kernel();

    int loaded = -1;
    zmu::board::Context& insmod =
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); });
    k.run_until_done(insmod);
    std::vector<double> ns;
    if (loaded != 0) return ns;
    ns.reserve(samples);

    zmu::board::Context& bench = k.spawn(
        "bench", zmu::board::ContextKind::Sample,
        [&] {
            zmu::board::disable_irq(zmu::board::kIrqSample);
            zmu::board::disable_irq(zmu::board::kIrqWatchdog);
            for (int i = 0; i < samples; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                IrqT1Handler(zmu::board::kIrqSample, nullptr);
                const auto t1 = std::chrono::steady_clock::now();
                ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            }
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        },
        zmu::board::kDefaultPriority);
    k.run_until_done(bench);
    zmu::board::Context& rmmod =
        k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); });
    k.run_until_done(rmmod);
    return ns;
}

void SampleCycle(benchmark::State& state, zmu::board::TimeMode mode, const char* axes) {
    constexpr int kSamples = 20000;
    std::vector<double> ns = MeasureSamples(mode, axes, kSamples);
    if (ns.empty()) {
        state.SkipWithError("the run-time did not start");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["max_ns"] = ns.back();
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
// Simulated time: every board call is also a preemption point of the simulated scheduler.
BENCHMARK_CAPTURE(SampleCycle, sim_26_axes, zmu::board::TimeMode::Simulated, "26")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
